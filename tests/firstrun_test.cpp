// What a first `make run` installs and configures, against what the test
// commands do: the install script's groups run with stand-ins for dpkg-query
// and apt-get (nothing is installed), and the project configured the way
// `make run` and `make test` do it, with GoogleTest hidden from CMake.
#include "process.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string sourceDir = std::string(VEMTOR_ASSETS) + "/..";
// Every command of these tests is over in seconds; one that hangs is ended.
constexpr double commandSeconds = 120.0;

// Every group's packages, as `install-deps.sh` must ask apt-get for them on a
// machine that has none: a package left out of a group is missed only where
// it happens not to be installed, which this machine, with every group
// installed, never shows.
const std::string buildPackages = "build-essential cmake pkg-config libsdl2-dev libglew-dev "
                                  "libglm-dev libgl1-mesa-dev libwayland-dev imagemagick "
                                  "libgl1-mesa-dri libdecor-0-plugin-1-cairo xvfb xauth xdotool";
const std::string packagePackages = "dpkg-dev file";
const std::string lintPackages =
    "clang-format-" VEMTOR_LLVM_MAJOR " shellcheck pyflakes3 pycodestyle";
// The test group brings the lint's checkers too: the suite runs them.
const std::string testTools =
    "libgtest-dev googletest "
    "clang-" VEMTOR_LLVM_MAJOR " libclang-rt-" VEMTOR_LLVM_MAJOR "-dev "
    "libc++-" VEMTOR_LLVM_MAJOR "-dev libc++abi-" VEMTOR_LLVM_MAJOR "-dev "
    "weston apitrace valgrind desktop-file-utils appstream lintian "
    "gpg python3 python3-websocket";
const std::string windowsPackages = "cmake make ninja-build g++-mingw-w64-x86-64-posix "
                                    "imagemagick icoutils dpkg-dev debian-archive-keyring "
                                    "libglm-dev googletest wine wine64 libgl1 libgl1-mesa-dri "
                                    "xvfb xauth";
const std::string webPackages = "cmake make ninja-build emscripten dpkg-dev "
                                "debian-archive-keyring libglm-dev chromium chromium-driver "
                                "firefox-esr webkit2gtk-driver python3 python3-websocket "
                                "imagemagick brotli zopfli";

// A folder of stand-ins put first on PATH: dpkg-query reports every package
// missing (or, with `installed`, present), apt-get writes its arguments to a
// file, sudo runs its command; and, when a body is given, cmake is that
// shell script.
class StandIns {
  public:
    explicit StandIns(bool installed, const std::string& cmake = {})
    {
        script("dpkg-query", installed ? "printf 'install ok installed'" : "exit 1");
        script("apt-get", "echo \"$*\" >> '" + log() + "'");
        script("sudo", "exec \"$@\"");
        if (!cmake.empty())
            script("cmake", cmake);
    }
    // The command with the stand-ins first on its PATH.
    ChildOptions first(std::vector<std::string> argv) const
    {
        const char* const searched = std::getenv("PATH");
        return {std::move(argv),
                {},
                {{"PATH", dir.path() + (searched ? std::string(":") + searched : "")}}};
    }
    std::string log() const { return dir.path() + "/apt-get.log"; }
    // The packages of the `apt-get install` call, none when there was none.
    std::vector<std::string> installed() const
    {
        std::ifstream in(log());
        std::string line;
        std::vector<std::string> packages;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word != "install")
                continue;
            while (words >> word)
                if (word[0] != '-')
                    packages.push_back(word);
        }
        return packages;
    }

  private:
    void script(const std::string& name, const std::string& body) const
    {
        dir.write(name, "#!/bin/sh\n" + body + "\n");
        chmod((dir.path() + "/" + name).c_str(), 0755);
    }
    TempDir dir;
};

// make with these arguments in the source tree, with the stand-ins first on
// its PATH. A make started by a test under `make test` must not join that
// make's jobs, nor take an install's folders from the caller's environment.
RunResult freshMake(const StandIns& standIns, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"make", "-s", "-C", sourceDir};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions make = standIns.first(argv);
    make.unsetEnv = {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "DESTDIR", "PREFIX"};
    return runToEnd(make, commandSeconds);
}

// The install script with these arguments, the stand-ins first on its PATH.
RunResult installDeps(const StandIns& standIns, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"bash", sourceDir + "/scripts/install-deps.sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runToEnd(standIns.first(argv), commandSeconds);
}

// The lines of a file that begin so, each with its newline.
std::string linesStartingWith(const std::string& file, const std::string& start)
{
    std::istringstream in(readFile(file));
    std::string found;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(start, 0) == 0)
            found += line + "\n";
    return found;
}

std::string joinedWords(const std::vector<std::string>& words)
{
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// Expects apt-get to have been asked for exactly these packages, naming
// those it was not asked for and those it was asked for besides.
void expectInstalled(const StandIns& standIns, const std::vector<std::string>& expected)
{
    const std::set<std::string> asked = [&] {
        const std::vector<std::string> packages = standIns.installed();
        return std::set<std::string>(packages.begin(), packages.end());
    }();
    const std::set<std::string> wanted(expected.begin(), expected.end());
    for (const auto& package : wanted)
        EXPECT_EQ(asked.count(package), 1u) << package << " is not installed";
    for (const auto& package : asked)
        EXPECT_EQ(wanted.count(package), 1u) << package << " is installed besides";
}

struct GroupCase {
    const char* group;
    std::vector<std::string> packages;
};

void PrintTo(const GroupCase& c, std::ostream* os)
{
    *os << c.group;
}

// Each group brings what its step takes: `run` what building, running and
// the no-display picture take, `package` and `test` that and more, the
// others only what their own builds and tests need.
const GroupCase runGroup = {"run", words(buildPackages)};
const GroupCase testGroup = {
    "test", words(buildPackages + " " + packagePackages + " " + testTools + " " + lintPackages)};
const std::vector<GroupCase> groups = {
    runGroup,
    {"package", words(buildPackages + " " + packagePackages)},
    testGroup,
    {"windows", words(windowsPackages)},
    {"web", words(webPackages)},
    {"lint", words(lintPackages)},
};

std::string groupName(const ::testing::TestParamInfo<GroupCase>& info)
{
    return info.param.group;
}

class DepsGroup : public ::testing::TestWithParam<GroupCase> {};

TEST_P(DepsGroup, InstallsExactlyItsPackages)
{
    const GroupCase& c = GetParam();
    const StandIns standIns(false);
    const RunResult result = installDeps(standIns, {c.group});
    ASSERT_EQ(result.status, 0) << result.output;

    expectInstalled(standIns, c.packages);
}

INSTANTIATE_TEST_SUITE_P(Groups, DepsGroup, ::testing::ValuesIn(groups), groupName);

class MakeCommand : public ::testing::TestWithParam<GroupCase> {};

// `make run` and `make test` install the group of their name, seen through
// the install script's apt-get; their configure (a cmake that fails) then
// ends them before anything is built.
TEST_P(MakeCommand, InstallsTheGroupOfItsName)
{
    const GroupCase& c = GetParam();
    const StandIns standIns(false, "echo \"cmake $*\"; exit 1");
    const TempDir build;
    const RunResult result = freshMake(standIns, {c.group, "BUILD_DIR=" + build.path() + "/build"});
    EXPECT_NE(result.output.find("cmake -S . -B " + build.path() + "/build"), std::string::npos)
        << "it did not go on to configure:\n"
        << result.output;

    expectInstalled(standIns, c.packages);
}

INSTANTIATE_TEST_SUITE_P(Groups, MakeCommand, ::testing::Values(runGroup, testGroup), groupName);

// A group the script does not know, or none, is a mistake: it says so and
// installs nothing.
TEST(DepsGroup, RefusesAnUnknownGroupOrNone)
{
    const std::vector<std::vector<std::string>> mistakes = {{}, {"nosuch"}, {"run", "nosuch"}};
    for (const auto& args : mistakes) {
        const std::string named = "'" + joinedWords(args) + "'";
        const StandIns standIns(false);
        const RunResult result = installDeps(standIns, args);
        EXPECT_EQ(result.status, 2) << named << ": " << result.output;
        EXPECT_NE(result.output.find("usage: "), std::string::npos) << result.output;
        EXPECT_TRUE(standIns.installed().empty()) << named << " installed packages";
    }
}

// `make run` configures a new build folder without GoogleTest, the test
// suite off; the configure of `make test` stops, naming GoogleTest.
TEST(FirstRun, ConfiguresWithoutGoogleTestWhileTheTestsNeedIt)
{
    const StandIns standIns(true);
    const TempDir build;
    const std::string hidden = "CMAKE_ARGS=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON";

    const RunResult run =
        freshMake(standIns, {"configure-run", "BUILD_DIR=" + build.path() + "/run", hidden});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string cache =
        linesStartingWith(build.path() + "/run/CMakeCache.txt", "BUILD_TESTING:");
    EXPECT_EQ(cache, "BUILD_TESTING:BOOL=OFF\n");

    const RunResult test =
        freshMake(standIns, {"configure", "BUILD_DIR=" + build.path() + "/test", hidden});
    EXPECT_NE(test.status, 0) << test.output;
    EXPECT_NE(test.output.find("(find_package)"), std::string::npos) << test.output;
    EXPECT_NE(test.output.find("GTest"), std::string::npos) << test.output;
    EXPECT_TRUE(standIns.installed().empty()) << "packages installed although all are present";
}

// `make install DESTDIR=... PREFIX=...` stages this build's install under
// DESTDIR, with the menu entry naming the prefix alone. Configuring and
// building are passed over (a cmake that runs only `--install` for real):
// the suite's build folder is built already.
TEST(MakeInstall, StagesUnderDestdirWhatBelongsInThePrefix)
{
    const std::string cmake = runToEnd({{"sh", "-c", "command -v cmake"}}, commandSeconds).output;
    ASSERT_FALSE(cmake.empty()) << "no cmake on PATH";
    const StandIns standIns(true, "[ \"$1\" = --install ] || exit 0\nexec '" +
                                      cmake.substr(0, cmake.find('\n')) + "' \"$@\"");
    const TempDir dir;
    const std::string prefix = dir.path() + "/prefix";
    const std::string stage = dir.path() + "/stage";
    const RunResult result =
        freshMake(standIns, {"install", std::string("BUILD_DIR=") + VEMTOR_BUILD_DIR,
                             "PREFIX=" + prefix, "DESTDIR=" + stage});
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string& output = result.output;

    struct stat info {};
    EXPECT_EQ(stat((stage + prefix + "/bin/vemtor").c_str(), &info), 0)
        << "no program under DESTDIR:\n"
        << output;
    EXPECT_NE(stat(prefix.c_str(), &info), 0) << "installed into the prefix itself";
    const std::string entry =
        readFile(stage + prefix + "/share/applications/" VEMTOR_APP_ID ".desktop");
    EXPECT_NE(entry.find("\nPath=" + prefix + "/share/vemtor\n"), std::string::npos) << entry;
}

} // namespace
