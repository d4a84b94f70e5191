// scripts/stress-tests.sh starts a CPU load and, for each run, an X server
// and CTest in process groups of their own; none of them may outlive it,
// however it ends: by itself, stopped with a signal it traps, or killed with
// its process group (as CTest's timeout or a test ends it), when no trap
// runs. It runs once here, on one core beside one busy loop, on a build
// folder of the test's own whose one test passes at once or waits to be
// ended. Every process it started carries a variable of the test's own in
// its environment, which is how the test finds what is left.
#include "process.h"
#include "procfs.h"
#include "program.h"
#include "waiting.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/types.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string sourceDir = std::string(VEMTOR_ASSETS) + "/..";
constexpr double startSeconds = 20.0; // how long its run may take to be under way
constexpr double endSeconds = 30.0;   // how long it may take to end
constexpr double goneSeconds = 5.0;   // how long what it started may take to go
// The waiting test ends by itself this long after, should all else fail.
constexpr int waitingTestSeconds = 60;

struct EndCase {
    const char* name;
    int signal;      // 0: the run ends by itself
    bool wholeGroup; // sent to the script's process group, not the script alone
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

// The first core this test may run on, as taskset takes it.
std::string aCoreOfOurs()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof(cores), &cores) == 0)
        for (int core = 0; core < CPU_SETSIZE; ++core)
            if (CPU_ISSET(core, &cores))
                return std::to_string(core);
    return "0";
}

std::string described(const std::vector<pid_t>& pids)
{
    std::string text;
    for (const pid_t pid : pids)
        text += "  " + std::to_string(pid) + " " + processName(pid) + "\n";
    return text;
}

class StressTests : public ::testing::TestWithParam<EndCase> {};

TEST_P(StressTests, LeaveNoProcessBehind)
{
    const EndCase& c = GetParam();
    const TempDir dir;
    const std::string mark = "VEMTOR_STRESS_TEST_OF=" + dir.path();
    const auto left = [&] { return processesWithEnvironment(mark); };
    // The run's one test, under a time limit of its own.
    const std::string command =
        c.signal == 0 ? "true" : "sleep " + std::to_string(waitingTestSeconds);
    dir.write("CTestTestfile.cmake", "add_test(one " + command +
                                         ")\n"
                                         "set_tests_properties(one PROPERTIES TIMEOUT " +
                                         std::to_string(waitingTestSeconds) + ")\n");
    Child stress({{"bash", sourceDir + "/scripts/stress-tests.sh", "-n", "1", "-c", aCoreOfOurs(),
                   "-l", "1", "-o", dir.path() + "/logs", dir.path()},
                  {},
                  {{mark.substr(0, mark.find('=')), dir.path()}},
                  {},
                  true});
    if (c.signal != 0) {
        ASSERT_TRUE(
            eventually([&] { return !processesNamed(left(), {"sleep"}).empty(); }, startSeconds))
            << "its run's test never ran\n"
            << stress.output();
        ::kill(c.wholeGroup ? -stress.pid() : stress.pid(), c.signal);
    }
    const int code = stress.wait(endSeconds);
    ASSERT_NE(code, ranTooLong) << "still running after " << endSeconds << " s\n"
                                << stress.output();
    if (c.signal == 0) {
        EXPECT_EQ(code, 0) << stress.output();
    }

    const bool gone = eventually([&] { return left().empty(); }, goneSeconds);
    const std::vector<pid_t> remaining = left();
    EXPECT_TRUE(gone) << "still running " << goneSeconds << " s after it ended:\n"
                      << described(remaining) << stress.output();
    // What a failure left is ended here, so that it does not load the
    // machine: TERM first, on which the X server removes its lock file.
    for (const int signal : {SIGTERM, SIGKILL}) {
        for (const pid_t pid : left())
            ::kill(pid, signal);
        if (eventually([&] { return left().empty(); }, goneSeconds))
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, StressTests,
                         ::testing::Values(EndCase{"by_itself", 0, false},
                                           EndCase{"by_term", SIGTERM, false},
                                           EndCase{"killed_with_its_group", SIGKILL, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
