// What CI checks besides the suites, and what it leaves: the check that the
// zips and the Wine prefix stayed out of build/'s CMake cache, run on caches
// made up for it, and CI's own temporary folder, which goes with the run
// however it ends. CI itself runs with a stand-in make on its PATH, so that
// nothing is built.
#include "process.h"
#include "tempdir.h"
#include "waiting.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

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

// The picture a failed probe would have saved, as CI's stand-in make leaves it.
const std::string keptPicture = "vemtor-picture-7.ppm";

// CI's make replaced: it notes the temporary folder it was given (in a file
// beside it), leaves there a file as a test's output would and a picture as
// a failed probe would (in a test's folder of its own), and then fails or
// waits to be ended.
std::string standInMake(bool wait)
{
    const std::string end = wait ? "exec tail -f /dev/null\n" : "exit 3\n";
    return "#!/bin/sh\n"
           "echo output > \"$TMPDIR/vemtor-output-left\"\n"
           "mkdir \"$TMPDIR/vemtor-test\"\n"
           "echo P6 > \"$TMPDIR/vemtor-test/" +
           keptPicture +
           "\"\n"
           "echo \"$TMPDIR\" > \"$0.part\" && mv \"$0.part\" \"$0.tmpdir\"\n" +
           end;
}

// CI, started with that make first on its PATH and a TMPDIR of the test's own.
class CiRun {
  public:
    explicit CiRun(bool wait)
    {
        standIns.write("make", standInMake(wait));
        chmod((standIns.path() + "/make").c_str(), 0755);
    }
    ChildOptions options() const
    {
        const char* const searched = std::getenv("PATH");
        return {{"bash", sourceDir + "/.ci/run"},
                {},
                {{"PATH", standIns.path() + (searched ? std::string(":") + searched : "")},
                 {"TMPDIR", outer.path()}},
                {"MAKEFLAGS", "MFLAGS", "MAKELEVEL"}};
    }
    // The temporary folder make was given, once it has noted it.
    std::string given() const
    {
        const std::string line = readFile(standIns.path() + "/make.tmpdir");
        return line.substr(0, line.find('\n'));
    }
    // Expects the caller's temporary folder to hold nothing but the picture,
    // in a folder of its own that the run's output names.
    void expectOnlyThePictureKept(const std::string& output) const
    {
        const std::string left = listing(outer.path());
        const std::vector<std::string> paths = words(left);
        ASSERT_EQ(paths.size(), 2u) << "the run left these:\n" << left;
        const std::string kept = paths[0].size() < paths[1].size() ? paths[0] : paths[1];
        EXPECT_EQ(kept.rfind(outer.path() + "/vemtor-ci-pictures.", 0), 0u) << left;
        EXPECT_NE(left.find(kept + "/" + keptPicture + "\n"), std::string::npos) << left;
        EXPECT_NE(output.find("kept in " + kept), std::string::npos) << output;
    }
    const TempDir outer; // the TMPDIR CI is started with

  private:
    const TempDir standIns;
};

// The run's temporary files are under a folder of its own inside the
// caller's, which goes with the run when a step fails, but for the
// pictures of failed probes, which are what the failure leaves to look at.
TEST(CiTemporaryFolder, GoesWithARunThatFails)
{
    const CiRun ci(false);
    const RunResult result = runToEnd(ci.options(), commandSeconds);
    EXPECT_EQ(result.status, 3) << result.output;
    const std::string given = ci.given();
    EXPECT_EQ(given.rfind(ci.outer.path() + "/vemtor-ci.", 0), 0u)
        << "make ran with TMPDIR '" << given << "'";
    ci.expectOnlyThePictureKept(result.output);
}

// And when the run is ended midway, as a Ctrl-C at the terminal ends it.
TEST(CiTemporaryFolder, GoesWithARunThatIsEnded)
{
    const CiRun ci(true);
    ChildOptions options = ci.options();
    options.ownGroup = true;
    Child run(options);
    ASSERT_TRUE(eventually([&] { return !ci.given().empty() || !run.running(); }, commandSeconds));
    ASSERT_FALSE(ci.given().empty()) << "the run ended before its make:\n" << run.output();
    EXPECT_NE(run.end(SIGINT, commandSeconds), ranTooLong) << run.output();
    ci.expectOnlyThePictureKept(run.output());
}

} // namespace
