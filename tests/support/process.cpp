#include "process.h"

#include "tempdir.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Fine enough for the tests that time how soon a program notices its
// display going, whose clock runs while its server is reaped.
constexpr auto pollEvery = std::chrono::milliseconds(2);

// In the forked child: makes `file` its descriptor `fd`, or ends the child.
void openAs(const std::string& file, int flags, int fd)
{
    const int opened = open(file.c_str(), flags);
    if (opened < 0 || dup2(opened, fd) < 0)
        _exit(127);
    close(opened);
}

// In the forked child, last: runs the command (argv[0] looked up on PATH) in
// its place, or ends the child with exit code 127.
[[noreturn]] void execCommand(std::vector<std::string> argv)
{
    std::vector<char*> raw;
    for (auto& arg : argv)
        raw.push_back(arg.data());
    raw.push_back(nullptr);
    execvp(raw[0], raw.data());
    _exit(127);
}

// In the forked child: everything up to the exec, which does not return.
[[noreturn]] void execChild(const ChildOptions& options, const int output)
{
    if (options.ownGroup)
        setpgid(0, 0);
    // A shell without job control starts background tests with SIGINT
    // ignored, and an ignored signal stays ignored across exec; give the
    // child the defaults a terminal would, so that it sees the signal (and
    // whatever it ignores, it ignores of its own accord).
    for (const int signal : {SIGINT, SIGTERM, SIGPIPE})
        std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    openAs(options.input, O_RDONLY, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    if (options.discardErrors)
        openAs("/dev/null", O_WRONLY, STDERR_FILENO);
    else
        dup2(output, STDERR_FILENO);
    close(output);
    if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0)
        _exit(127);
    for (const auto& variable : options.unsetEnv)
        unsetenv(variable.c_str());
    for (const auto& [variable, value] : options.setEnv)
        setenv(variable.c_str(), value.c_str(), 1);
    execCommand(options.argv);
}

} // namespace

void dieWithParent(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
}

Child::Child(const ChildOptions& options) : ownGroup(options.ownGroup)
{
    if (options.argv.empty())
        throw std::invalid_argument("no command to start");
    std::string name = (std::filesystem::path(temporaryFolder()) / "vemtor-output-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    outputFile = name;
    const pid_t parent = getpid();
    process = fork();
    if (process == 0) {
        dieWithParent(parent);
        execChild(options, fd);
    }
    close(fd);
    if (process < 0) {
        std::remove(outputFile.c_str());
        throw std::runtime_error("fork failed");
    }
}

Child::~Child()
{
    if (!reaped && process > 0)
        kill();
    // What it started and left running, which it may not have waited for.
    if (ownGroup && process > 0)
        ::kill(-process, SIGKILL);
    std::remove(outputFile.c_str());
}

void Child::kill()
{
    if (ownGroup)
        ::kill(-process, SIGKILL);
    ::kill(process, SIGKILL);
    waitpid(process, &status, 0);
    reaped = true;
}

bool Child::running()
{
    if (reaped || process <= 0)
        return false;
    if (waitpid(process, &status, WNOHANG) == process)
        reaped = true;
    return !reaped;
}

int Child::code() const
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

int Child::wait(double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill();
            return ranTooLong;
        }
        std::this_thread::sleep_for(pollEvery);
    }
    return code();
}

int Child::end(int signal, double seconds)
{
    if (running())
        ::kill(ownGroup ? -process : process, signal);
    return wait(seconds);
}

std::string Child::output() const
{
    return readFile(outputFile);
}

RunResult runToEnd(ChildOptions options, double seconds)
{
    options.ownGroup = true;
    Child command(options);
    const int status = command.wait(seconds);
    return {status, command.output()};
}
