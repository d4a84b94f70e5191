#include "program.h"

#include "waiting.h"
#include "x11window.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The program (under its wrapper, if any) as a child of the test.
ChildOptions childOptions(const ProgramOptions& options)
{
    std::vector<std::string> argv = options.wrapper;
    argv.emplace_back(options.executable.empty() ? VEMTOR_BINARY : options.executable);
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    return {argv, options.workDir, options.setEnv, options.unsetEnv};
}

} // namespace

Program::Program(const ProgramOptions& options) : process(childOptions(options))
{
    for (const auto& [variable, value] : options.setEnv)
        if (variable == "DISPLAY")
            display = value;
}

unsigned long Program::waitForWindow(double seconds)
{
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
    if (!running())
        return true;
    // The state is the field after the command's name, which is in brackets.
    std::ifstream stat("/proc/" + std::to_string(pid()) + "/stat");
    const std::string line{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    const size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() &&
           (line[end + 2] == 'Z' || line[end + 2] == 'X');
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

std::string copyOfTheProgram(const TempDir& dir)
{
    const fs::path copy = fs::path(dir.path()) / fs::path(VEMTOR_BINARY).filename();
    fs::copy_file(VEMTOR_BINARY, copy, fs::copy_options::overwrite_existing);
    return copy.string();
}

void endChild(pid_t& child, int signal)
{
    if (child <= 0)
        return;
    constexpr auto endTime = std::chrono::seconds(5);
    const auto deadline = std::chrono::steady_clock::now() + endTime;
    ::kill(child, signal);
    // Polled finely: tests time how soon the program notices the loss.
    while (waitpid(child, nullptr, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    child = -1;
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
    const auto lost = std::chrono::steady_clock::now();
    lose();
    if (!eventually([&] { return program.hasExited(); }, lossSeconds)) {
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
    ASSERT_FALSE(lines.empty()) << program.output();
    EXPECT_EQ(lines.back(), "Lost the connection to the display " + displayName)
        << program.output();
}

std::string describeProcess(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string text = runCommand("grep -E '^(State|Threads|SigIgn):' " + proc +
                                  "/status 2>/dev/null; echo \"waiting in: $(cat " + proc +
                                  "/wchan 2>/dev/null)\"");
    // Bounded: a debugger that cannot attach must not hold up the test.
    if (!runCommand("command -v gdb").empty())
        text += runCommand("timeout 30 gdb -batch -p " + std::to_string(pid) +
                           " -ex 'thread apply all bt' 2>/dev/null | grep -E '^(#|Thread)'");
    return text;
}

std::string runCommand(const std::string& command)
{
    std::string result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[256];
    size_t count = 0;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.append(buffer, count);
    pclose(pipe);
    return result;
}

std::vector<pid_t> ofThisTestRun(const std::vector<pid_t>& processes)
{
    const char* const run = std::getenv(testRunVariable);
    if (run == nullptr)
        return processes;
    const std::string mark = std::string(testRunVariable) + "=" + run;
    std::vector<pid_t> ours;
    for (const pid_t pid : processes) {
        std::ifstream environ("/proc/" + std::to_string(pid) + "/environ");
        std::string variable;
        while (std::getline(environ, variable, '\0'))
            if (variable == mark) {
                ours.push_back(pid);
                break;
            }
    }
    return ours;
}

std::vector<pid_t> processesRunning(const std::string& executable)
{
    std::vector<pid_t> found;
    std::error_code error;
    const fs::path target = fs::canonical(executable, error);
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code unreadable;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", unreadable);
        if (!unreadable && exe == target)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

std::string modeLine(int width, int height)
{
    return "mode: " + std::to_string(width) + " x " + std::to_string(height);
}
