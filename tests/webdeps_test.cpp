// scripts/web-deps.sh ended by its id while a step of its build still runs,
// as a parent's timeout ends it: it stops the step and removes its work
// folder, so that nothing half-built stays in the cache. Fakes on the PATH
// stand in for emcc, for apt (which scripts/debian-source.sh runs) and for
// cmake, so that neither a network nor a compiler is needed: the fake cmake
// holds until the test has ended the script, then writes into its build
// folder, as a configure that nobody stopped goes on doing.
//
// And two runs at once (CI builds the dependencies beside its first steps,
// then the web build asks for them): the second waits for the first, and
// builds only once the first has gone without a prefix.
#include "procfs.h"
#include "program.h"
#include "tempdir.h"
#include "waiting.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string sourceDir = std::string(VEMTOR_ASSETS) + "/..";
constexpr double startSeconds = 30.0; // for the script to reach its build
constexpr double endSeconds = 10.0;   // for the script, and the fake, to end

void writeExecutable(const fs::path& file, const std::string& text)
{
    std::ofstream(file) << text;
    fs::permissions(file, fs::perms::owner_all);
}

std::string firstLineOf(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Gone, or a zombie that nobody has reaped yet: either way it writes no more.
bool ended(pid_t pid)
{
    const char state = processState(pid);
    return state == '\0' || state == 'Z';
}

// The folder that `apt-get source` makes of the pinned SDL2: the Debian
// version without its revision.
std::string sourceFolder()
{
    const std::string version = VEMTOR_SDL2_DEBIAN_VERSION;
    return "libsdl2-" + version.substr(0, version.rfind('-'));
}

// Kills the fake, by its id, if the script left it running.
struct FakeEnd {
    pid_t pid = -1;
    ~FakeEnd()
    {
        if (pid > 0 && !ended(pid))
            ::kill(pid, SIGKILL);
    }
};

// A folder with the fakes, a cache and a temporary folder; each run it starts
// tells the fake cmake where to say that it runs.
class FakedDeps {
  public:
    FakedDeps()
    {
        fs::create_directories(bin);
        fs::create_directories(root / "tmp");
        std::ofstream(root / "keyring.gpg") << "";
        writeExecutable(bin / "emcc", R"(#!/bin/sh
[ "$1" = -dumpversion ] && echo )" VEMTOR_EMCC_VERSION R"(
)");
        // `apt-get source` unpacks into its working directory.
        writeExecutable(bin / "apt-get", R"(#!/bin/sh
for arg; do
  [ "$arg" = source ] && mkdir "$FAKE_SOURCE_FOLDER"
done
exit 0
)");
        // It says that it runs (its id, written whole), holds until the test
        // says go (a bounded wait of its own), writes into its build folder
        // and fails.
        writeExecutable(bin / "cmake", R"(#!/bin/sh
build=
while [ $# -gt 0 ]; do
  [ "$1" = -B ] && build=$2
  shift
done
echo $$ > "$FAKE_CMAKE_STARTED.new" && mv "$FAKE_CMAKE_STARTED.new" "$FAKE_CMAKE_STARTED"
tries=0
while [ ! -e "$FAKE_CMAKE_GO" ] && [ $tries -lt 600 ]; do
  sleep 0.05
  tries=$((tries + 1))
done
mkdir -p "$build" && echo late > "$build/late"
exit 1
)");
    }

    // scripts/web-deps.sh on the fakes; its cmake writes its id to `started`.
    std::unique_ptr<Child> start(const fs::path& started) const
    {
        const char* const inherited = std::getenv("PATH");
        const std::string path = inherited != nullptr ? inherited : "/usr/bin:/bin";
        return std::make_unique<Child>(
            ChildOptions{{"bash", sourceDir + "/scripts/web-deps.sh"},
                         {},
                         {{"PATH", bin.string() + ":" + path},
                          {"XDG_CACHE_HOME", cache.string()},
                          {"TMPDIR", (root / "tmp").string()},
                          {"DEBIAN_SOURCE_KEYRING", (root / "keyring.gpg").string()},
                          {"JOBS", "1"},
                          {"FAKE_SOURCE_FOLDER", sourceFolder()},
                          {"FAKE_CMAKE_STARTED", started.string()},
                          {"FAKE_CMAKE_GO", go.string()}}});
    }

    // Waits, bounded, for the run's cmake to start; its id, or -1.
    static pid_t buildOf(Child& script, const fs::path& started)
    {
        if (!eventually([&] { return fs::exists(started) || !script.running(); }, startSeconds))
            return -1;
        return fs::exists(started) ? std::stoi(firstLineOf(started)) : -1;
    }

    // Lets every fake cmake go on.
    void letGo() const { std::ofstream(go) << ""; }

    const TempDir dir;
    const fs::path root = dir.path();
    const fs::path bin = root / "bin";
    const fs::path cache = root / "cache";
    const fs::path go = root / "go";
};

TEST(WebDeps, EndedWhileItsBuildRunsItLeavesNoWorkFolderInTheCache)
{
    const FakedDeps deps;
    const fs::path started = deps.root / "cmake.pid";
    const std::unique_ptr<Child> script = deps.start(started);
    FakeEnd fake{FakedDeps::buildOf(*script, started)};
    ASSERT_GT(fake.pid, 0) << "the build did not start:\n" << script->output();

    ::kill(script->pid(), SIGTERM);
    EXPECT_NE(script->wait(endSeconds), ranTooLong) << "the script did not end:\n"
                                                    << script->output();
    deps.letGo();
    EXPECT_TRUE(eventually([&] { return ended(fake.pid); }, endSeconds))
        << "the fake cmake still runs";

    EXPECT_EQ(listing(deps.cache / "vemtor/web-deps"), "") << script->output();
}

TEST(WebDeps, ASecondRunWaitsWhileTheFirstBuildsAndBuildsOnceItHasGone)
{
    constexpr double waitedSeconds = 1.0; // the second's cmake would start in milliseconds
    const FakedDeps deps;
    const fs::path firstStarted = deps.root / "first.pid";
    const fs::path secondStarted = deps.root / "second.pid";
    const std::unique_ptr<Child> first = deps.start(firstStarted);
    FakeEnd firstBuild{FakedDeps::buildOf(*first, firstStarted)};
    ASSERT_GT(firstBuild.pid, 0) << "the first build did not start:\n" << first->output();

    const std::unique_ptr<Child> second = deps.start(secondStarted);
    EXPECT_TRUE(holdsThroughout([&] { return !fs::exists(secondStarted) && second->running(); },
                                waitedSeconds))
        << "the second run did not wait for the first:\n"
        << second->output();

    ::kill(first->pid(), SIGTERM);
    EXPECT_NE(first->wait(endSeconds), ranTooLong) << first->output();
    FakeEnd secondBuild{FakedDeps::buildOf(*second, secondStarted)};
    EXPECT_GT(secondBuild.pid, 0) << "the second run did not build once the first had gone:\n"
                                  << second->output();

    ::kill(second->pid(), SIGTERM);
    EXPECT_NE(second->wait(endSeconds), ranTooLong) << second->output();
    deps.letGo();
    EXPECT_TRUE(
        eventually([&] { return ended(firstBuild.pid) && ended(secondBuild.pid); }, endSeconds))
        << "a fake cmake still runs";
}

} // namespace
