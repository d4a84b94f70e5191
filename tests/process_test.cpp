// The tests' own way of starting processes: where a child's output goes,
// that a command held to a time ends with everything it started, and that
// what a death test's child makes goes with the test.
#include "environment.h"
#include "process.h"
#include "procfs.h"
#include "program.h"
#include "tempdir.h"
#include "testbounds.h"
#include "waiting.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

// A run given a TMPDIR of its own keeps its output files there, and they go
// with their Child.
TEST(Child, KeepsItsOutputUnderTmpdir)
{
    const TempDir folder;
    const EnvironmentVariableSet temporary("TMPDIR", folder.path());
    {
        Child child({{"sh", "-c", "echo written"}});
        EXPECT_EQ(child.wait(quitSeconds), 0) << child.output();
        EXPECT_EQ(child.output(), "written\n");
        const std::string files = listing(folder.path());
        EXPECT_EQ(files.rfind(folder.path() + "/vemtor-output-", 0), 0u) << files;
        EXPECT_EQ(words(files).size(), 1u) << files;
    }
    EXPECT_EQ(listing(folder.path()), "") << "the output file outlived its Child";
}

// A death test's child in the "threadsafe" style runs the test again from
// its start and dies without running a destructor: a folder it made stays,
// unless it was made in the test's own temporary folder.
TEST(OwnTemporaryFolder, TakesWhatADeathTestsChildMadeWithIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TempDir outer;
    const EnvironmentVariableSet temporary("TMPDIR", outer.path());
    {
        const OwnTemporaryFolder childrensFolders;
        EXPECT_DEATH(
            {
                const TempDir made;
                made.write("file", "left behind");
                std::abort();
            },
            "");
    }
    EXPECT_EQ(listing(outer.path()), "") << "a death test's child left these";
}

// Standard input is nothing of the test's, and standard error can be left
// out of output that is read as data.
TEST(Child, ReadsNothingAndCanLeaveItsErrorsOut)
{
    ChildOptions options{{"sh", "-c", "echo out; echo error >&2; cat"}};
    options.discardErrors = true;
    const RunResult result = runToEnd(options, quitSeconds);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "out\n");
}

// One that runs past its time is killed, and so is what it started.
TEST(RunToEnd, EndsACommandThatRunsTooLongWithWhatItStarted)
{
    constexpr double tooShort = 0.5;
    const RunResult result = runToEnd({{"sh", "-c", "sleep 600 & echo $!; wait"}}, tooShort);
    EXPECT_EQ(result.status, ranTooLong) << result.output;
    const pid_t started = std::stoi(result.output);
    EXPECT_TRUE(eventually([&] { return kill(started, 0) != 0; }, quitSeconds))
        << "what it started still runs: " << describeProcess(started);
}

} // namespace
