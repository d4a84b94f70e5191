// make test-windows and make test-web test the zip their build folder made,
// as scripts/built-zip.sh names it from the version in the folder's CMake
// cache, and never a zip of another version left beside it, however new.
// A folder without its zip, or never configured, fails with a line saying so.
#include "program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string sourceDir = std::string(VEMTOR_ASSETS) + "/..";
constexpr double runSeconds = 10.0; // beyond this the script is ended
const std::string otherVersion = "99.0.0";

struct ZipCase {
    const char* name;
    const char* kind;   // as the script takes it
    const char* folder; // the build folder's name
    bool configured;    // the folder has a CMake cache
    bool built;         // the zip of the cache's version is there
};

void PrintTo(const ZipCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string zipName(const std::string& version, const std::string& kind)
{
    return "vemtor-" + version + "-" + kind + ".zip";
}

class BuiltZip : public ::testing::TestWithParam<ZipCase> {};

TEST_P(BuiltZip, IsTheOneOfTheVersionBuilt)
{
    const ZipCase& c = GetParam();
    const TempDir dir;
    const fs::path build = fs::path(dir.path()) / c.folder;
    fs::create_directory(build);
    const std::string folder = c.folder;
    if (c.configured)
        dir.write(folder + "/CMakeCache.txt", "CMAKE_PROJECT_NAME:STATIC=Vemtor\n"
                                              "CMAKE_PROJECT_VERSION:STATIC=" VEMTOR_VERSION "\n");
    const std::string built = zipName(VEMTOR_VERSION, c.kind);
    if (c.built)
        dir.write(folder + "/" + built, "PK");
    // A zip of another version, made after the one built.
    const std::string other = zipName(otherVersion, c.kind);
    dir.write(folder + "/" + other, "PK");
    fs::last_write_time(build / other, fs::last_write_time(build / other) + std::chrono::hours(1));

    Child script({{"bash", sourceDir + "/scripts/built-zip.sh", build.string(), c.kind}});
    const int code = script.wait(runSeconds);
    const std::string output = script.output();
    if (c.configured && c.built) {
        EXPECT_EQ(code, 0) << output;
        EXPECT_EQ(output, (build / built).string() + "\n");
    } else {
        EXPECT_EQ(code, 1) << output;
        // One line, which says what is missing.
        const std::string says = c.configured ? "no " + built : "was not configured";
        EXPECT_EQ(output.rfind("built-zip: ", 0), 0u) << output;
        EXPECT_NE(output.find(says), std::string::npos) << output;
        EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, BuiltZip,
    ::testing::Values(ZipCase{"windows", "win64", "build-windows", true, true},
                      ZipCase{"web", "web", "build-web", true, true},
                      ZipCase{"in_a_folder_with_a_space", "win64", "build windows", true, true},
                      ZipCase{"windows_not_built", "win64", "build-windows", true, false},
                      ZipCase{"web_not_built", "web", "build-web", true, false},
                      ZipCase{"not_configured", "win64", "build-windows", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
