// The Makefile in a clone whose path has a space, with build folders whose
// names have one too: stand-ins for cmake, ctest, xvfb-run and the scripts
// the targets call record every argument and the variables the tests read,
// so that a path cut at its space, or a zip or a Wine prefix left in the
// build folder's CMake cache, shows without a build.
#include "process.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path sourceDir = fs::path(VEMTOR_ASSETS).parent_path();
constexpr double makeSeconds = 60.0; // a few stand-ins, over in a second

void writeExecutable(const fs::path& file, const std::string& text)
{
    std::ofstream(file) << text;
    fs::permissions(file, fs::perms::owner_all);
}

// Each call of a stand-in is one record, in a file of its own (a target runs
// some of them at once, and their lines must not interleave): "call NAME",
// the working directory, the variables the tests read, and one "arg" line
// an argument.
const std::string recorder = R"sh(#!/bin/bash
{
  echo "call ${0##*/}"
  echo "cwd $PWD"
  echo "windows-zip ${VEMTOR_WINDOWS_ZIP-unset}"
  echo "web-zip ${VEMTOR_WEB_ZIP-unset}"
  echo "wineprefix ${VEMTOR_WINEPREFIX-unset}"
  for arg; do echo "arg $arg"; done
} > "$(mktemp "$FAKE_CALLS/call.XXXXXX")"
)sh";

struct Call {
    std::string name, cwd, windowsZip, webZip, winePrefix;
    std::vector<std::string> args;
};

// Every call the stand-ins recorded in the folder, and all their records as
// one text for a failure's message.
std::vector<Call> calls(const fs::path& folder, std::string& text)
{
    std::vector<Call> found;
    for (const auto& record : fs::directory_iterator(folder))
        text += readFile(record.path().string());
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "call")
            found.push_back({value, {}, {}, {}, {}, {}});
        else if (found.empty())
            continue;
        else if (key == "cwd")
            found.back().cwd = value;
        else if (key == "windows-zip")
            found.back().windowsZip = value;
        else if (key == "web-zip")
            found.back().webZip = value;
        else if (key == "wineprefix")
            found.back().winePrefix = value;
        else if (key == "arg")
            found.back().args.push_back(value);
    }
    return found;
}

bool has(const std::vector<std::string>& args, const std::string& wanted)
{
    for (const auto& arg : args)
        if (arg == wanted)
            return true;
    return false;
}

struct MakeCase {
    std::string name;
    std::string target;
    std::string zipVariable; // what its ctest run of the Windows or web tests gets
    std::string label;       // that run's
    bool sanitized = false;  // configures the sanitizer build, not the native one
};

void PrintTo(const MakeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Makefile : public testing::TestWithParam<MakeCase> {};

TEST_P(Makefile, PathsWithSpacesArriveWholeAndZipsStayOutOfTheCache)
{
    const MakeCase& c = GetParam();
    const TempDir dir;
    const fs::path clone = fs::path(dir.path()) / "my clone";
    const fs::path bin = fs::path(dir.path()) / "bin";
    const fs::path log = fs::path(dir.path()) / "calls";
    fs::create_directories(log);
    fs::create_directories(clone / "scripts");
    fs::create_directories(bin);
    fs::copy(sourceDir / "Makefile", clone / "Makefile");
    fs::copy(sourceDir / "versions.env", clone / "versions.env");
    // The test targets' labels come from the platforms' list.
    fs::create_directories(clone / "tests");
    fs::copy(sourceDir / "tests" / "platforms.txt", clone / "tests" / "platforms.txt");

    for (const char* const tool : {"cmake", "ctest"})
        writeExecutable(bin / tool, recorder);
    // xvfb-run runs the command that follows its options.
    writeExecutable(bin / "xvfb-run", recorder + "shift 3\nexec \"$@\"\n");
    for (const char* const script :
         {"install-deps.sh", "windows-deps.sh", "web-deps.sh", "lighthouse-deps.sh", "wine-run.sh"})
        writeExecutable(clone / "scripts" / script, recorder);
    // The zip of the folder it is given, as the real one names it.
    writeExecutable(clone / "scripts" / "built-zip.sh",
                    recorder + "echo \"$(cd \"$1\" && pwd)/vemtor-$2.zip\"\n");
    const std::string buildDir = "native build";
    const std::string windowsDir = "windows build";
    const std::string webDir = "web build";
    const std::string asanDir = "asan build";
    for (const std::string& folder : {buildDir, windowsDir, webDir, asanDir})
        fs::create_directories(clone / folder);

    const char* const inherited = std::getenv("PATH");
    Child make(
        {{"make", "-C", clone.string(), c.target, "JOBS=1", "BUILD_DIR=" + buildDir,
          "ASAN_DIR=" + asanDir, "WINDOWS_DIR=" + windowsDir, "WEB_DIR=" + webDir},
         {},
         {{"PATH", bin.string() + ":" + (inherited != nullptr ? inherited : "/usr/bin:/bin")},
          {"FAKE_CALLS", log.string()}},
         {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "VEMTOR_WINDOWS_ZIP", "VEMTOR_WEB_ZIP",
          "VEMTOR_WINEPREFIX"}});
    const int code = make.wait(makeSeconds);
    ASSERT_EQ(code, 0) << make.output();

    std::string records;
    const std::vector<Call> made = calls(log, records);
    ASSERT_FALSE(made.empty()) << make.output();
    const std::string prefix = (clone / windowsDir / "wine").string();
    const std::string configures = c.sanitized ? asanDir : buildDir;
    bool configured = false;
    bool ranLabel = c.label.empty();
    for (const Call& call : made) {
        if (call.name == "cmake" && has(call.args, "-B")) {
            for (const auto& arg : call.args)
                EXPECT_TRUE(arg.rfind("-DVEMTOR_WINDOWS_ZIP", 0) != 0 &&
                            arg.rfind("-DVEMTOR_WEB_ZIP", 0) != 0 &&
                            arg.rfind("-DVEMTOR_TEST_WINEPREFIX", 0) != 0)
                    << "goes into the CMake cache: " << arg;
            configured = configured || has(call.args, configures);
        }
        if (call.name == "cmake" && has(call.args, "--build")) {
            EXPECT_TRUE(has(call.args, buildDir) || has(call.args, windowsDir) ||
                        has(call.args, webDir) || has(call.args, asanDir))
                << "a build folder cut at its space";
        }
        if (call.name == "wine-run.sh") {
            EXPECT_EQ(call.winePrefix, prefix);
        }
        // The suites of the Linux builds leave both to their own targets.
        if (call.name == "ctest" && c.label.empty()) {
            EXPECT_TRUE(has(call.args, "-LE") && has(call.args, "windows|web"));
        }
        if (call.name == "ctest" && has(call.args, c.label) && !c.label.empty()) {
            ranLabel = true;
            EXPECT_EQ(call.cwd, (clone / buildDir).string());
            const std::string zip =
                c.zipVariable == "VEMTOR_WINDOWS_ZIP" ? call.windowsZip : call.webZip;
            const std::string kind = c.zipVariable == "VEMTOR_WINDOWS_ZIP" ? "win64" : "web";
            const std::string folder = kind == "win64" ? windowsDir : webDir;
            EXPECT_EQ(zip, (clone / folder / ("vemtor-" + kind + ".zip")).string());
            if (kind == "win64") {
                EXPECT_EQ(call.winePrefix, prefix);
            }
        }
    }
    EXPECT_TRUE(configured) << "no configure of " << configures << ":\n" << records;
    EXPECT_TRUE(ranLabel) << "no ctest run of label " << c.label << ":\n" << records;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, Makefile,
    testing::Values(MakeCase{"test", "test", "", ""},
                    MakeCase{"test_windows", "test-windows", "VEMTOR_WINDOWS_ZIP", "windows"},
                    MakeCase{"test_web", "test-web", "VEMTOR_WEB_ZIP", "web"},
                    MakeCase{"test_asan", "test-asan", "", "", true}),
    [](const testing::TestParamInfo<MakeCase>& info) { return info.param.name; });

} // namespace
