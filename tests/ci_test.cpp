// What CI checks besides the suites: that the zips and the Wine prefix
// stayed out of build/'s CMake cache, the check run on caches made up for it.
#include "process.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

const std::string sourceDir = std::string(VEMTOR_ASSETS) + "/..";
// Every command here is over in well under a second; one that hangs is ended.
constexpr double commandSeconds = 30.0;

// A cache as a configure of build/ leaves it, with entries whose names come
// near those the check looks for: none of them may count.
const std::string cleanCache = "# This is the CMakeCache file.\n"
                               "//Path to the zip, given by make test-windows alone\n"
                               "VEMTOR_SANITIZE:BOOL=OFF\n"
                               "VEMTOR_WINDOWS_ZIPS:STRING=1\n"
                               "XVEMTOR_WEB_ZIP:FILEPATH=/elsewhere/vemtor-web.zip\n"
                               "CMAKE_BUILD_TYPE:STRING=RelWithDebInfo\n";

struct CacheCase {
    const char* name;
    const char* entry; // the line added to the clean cache; none for the clean one
};

void PrintTo(const CacheCase& c, std::ostream* os)
{
    *os << c.name;
}

RunResult checkCache(const std::string& cache)
{
    return runToEnd({{"bash", sourceDir + "/scripts/no-zips-in-cache.sh", cache}}, commandSeconds);
}

class LeftInTheCache : public ::testing::TestWithParam<CacheCase> {};

// Each of the three, whatever its type, fails the check, which shows the
// line; a clean cache passes without a word.
TEST_P(LeftInTheCache, FailsTheCheckNamingItsLine)
{
    const CacheCase& c = GetParam();
    const TempDir dir;
    const std::string entry = c.entry;
    dir.write("CMakeCache.txt", cleanCache + (entry.empty() ? "" : entry + "\n"));
    const RunResult result = checkCache(dir.path() + "/CMakeCache.txt");
    if (entry.empty()) {
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.output, "");
        return;
    }
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(entry + "\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("left the lines above"), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, LeftInTheCache,
    ::testing::Values(CacheCase{"none", ""},
                      CacheCase{"windows_zip", "VEMTOR_WINDOWS_ZIP:FILEPATH=/b/vemtor-win64.zip"},
                      CacheCase{"web_zip", "VEMTOR_WEB_ZIP:FILEPATH=/b/vemtor-web.zip"},
                      CacheCase{"wine_prefix", "VEMTOR_TEST_WINEPREFIX:PATH=/b/wine"},
                      CacheCase{"untyped", "VEMTOR_WEB_ZIP=/b/vemtor-web.zip"},
                      CacheCase{"empty_value", "VEMTOR_WINDOWS_ZIP:FILEPATH="}),
    [](const auto& info) { return std::string(info.param.name); });

// A cache that is not there proves nothing: the check fails, saying so.
TEST(MissingCache, FailsTheCheck)
{
    const TempDir dir;
    const RunResult result = checkCache(dir.path() + "/CMakeCache.txt");
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_NE(result.output.find("cannot read"), std::string::npos) << result.output;
}

} // namespace
