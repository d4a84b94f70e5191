/*
 * Starts the real program as a child process and lets a test drive it through its X window and
 * judge it by its output. The options become one command line for the Child, which owns the
 * process and its output file; the window is looked up on first need and its id kept for later key
 * presses. The display-loss check builds on this: it takes the display away, waits for the exit,
 * then reads the exit code and the last logged line.
 */
#include "program.h"

#include "procfs.h"
#include "waiting.h"
#include "x11window.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The program (under its wrapper, if any) as a child of the test.
ChildOptions childOptions(const ProgramOptions& options)
{
    // The order matters: a wrapper {"valgrind"} with args {"x"} gives valgrind, the program, x.
    std::vector<std::string> argv = options.wrapper;
    argv.emplace_back(options.executable.empty() ? VEMTOR_BINARY : options.executable);
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    // The fields left out keep their defaults, so standard error goes into the output file too,
    // where logLines looks for SDL's messages.
    return {argv, options.workDir, options.setEnv, options.unsetEnv};
}

} // namespace

Program::Program(const ProgramOptions& options) : process(childOptions(options))
{
    // The last DISPLAY in the list wins, as it does in the child, where each setenv overwrites the
    // one before.
    for (const auto& [variable, value] : options.setEnv)
        if (variable == "DISPLAY")
            display = value;
}

unsigned long Program::waitForWindow(double seconds)
{
    // Only a window that was found is remembered; after a 0 the next call searches again.
    if (window == 0)
        window = findWindow(
            "Vemtor", seconds, [this] { return running(); }, display);
    return window;
}

void Program::key(const std::string& keys)
{
    if (window == 0)
        waitForWindow();
    sendKeys(window, keys, display);
}

void Program::holdKey(const std::string& key, double seconds)
{
    if (window == 0)
        waitForWindow();
    ::holdKey(window, key, seconds, display);
}

bool Program::hasExited()
{
    // Asked first, since this call may reap the process, and its id then no longer stands for it
    // in /proc.
    if (!running())
        return true;
    const char state = processState(pid());
    return state == 'Z' || state == 'X';
}

std::string Program::output() const
{
    return process.output();
}

std::vector<std::string> Program::logLines() const
{
    std::vector<std::string> lines;
    std::istringstream in(output());
    std::string line;
    const std::string prefix = "INFO: ";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

const DisplayLossCase displayLossCases[4] = {
    {"killed_while_drawing", SIGKILL, false},
    {"killed_while_paused", SIGKILL, true},
    {"terminated_while_drawing", SIGTERM, false},
    {"terminated_while_paused", SIGTERM, true},
};

void PrintTo(const DisplayLossCase& c, std::ostream* os)
{
    *os << c.name;
}

void expectEndsOnDisplayLoss(Program& program, const std::function<void()>& lose,
                             const std::string& displayName)
{
    constexpr double lossSeconds = 2.0; // the longest it may take to end
    constexpr int lostExit = 1;
    // Taken before the display goes, so the reported time includes what `lose` itself takes; the
    // two-second limit starts only once it has returned.
    const auto lost = std::chrono::steady_clock::now();
    lose();
    if (!eventually([&] { return program.hasExited(); }, lossSeconds)) {
        // Must come before the wait below, which kills the process at once and leaves nothing to
        // describe.
        const std::string state = describeProcess(program.pid());
        program.wait(0.0);
        FAIL() << "still running " << lossSeconds << " s after the display went away:\n"
               << state << program.output();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - lost;
    // Exited; the kernel may still be taking it down.
    constexpr double reapSeconds = 30.0;
    const int code = program.wait(reapSeconds);
    std::cout << "ended " << took.count() << " s after the display went away\n";
    EXPECT_EQ(code, lostExit) << program.output();
    const auto lines = program.logLines();
    // Ends the function on an empty log, as back() needs at least one line.
    ASSERT_FALSE(lines.empty()) << program.output();
    EXPECT_EQ(lines.back(), "Lost the connection to the display " + displayName)
        << program.output();
}

std::string modeLine(int width, int height)
{
    return "mode: " + std::to_string(width) + " x " + std::to_string(height);
}
