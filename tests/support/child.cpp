/*
 * Forks a command, gathers its output in a temporary file and turns its end into one number. After
 * the fork, the child half prepares itself and execs, while the parent half keeps the process id
 * and the file's name. running(), wait() and kill() share status and reaped: once reaped is set
 * the id is not used again, since the system may give it to another process.
 */
#include "child.h"

#include "tempdir.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

void dieWithParent(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The request above covers only a later death, so a parent lost between the fork and that call
    // is caught by its changed id.
    if (getppid() != parent)
        _exit(127);
}

namespace {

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
    // Blocked signals stay blocked across exec too, so the mask is emptied.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    close(output);
    if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0)
        _exit(127);
    // Unsetting comes first, so a variable in both lists ends up set.
    for (const auto& variable : options.unsetEnv)
        unsetenv(variable.c_str());
    for (const auto& [variable, value] : options.setEnv)
        setenv(variable.c_str(), value.c_str(), 1);
    execCommand(options.argv);
}

} // namespace

EnvironmentVariableSet::EnvironmentVariableSet(std::string variable, const std::string& value)
    : name(std::move(variable))
{
    if (const char* const old = std::getenv(name.c_str()))
        previous = old;
    setenv(name.c_str(), value.c_str(), 1);
}

EnvironmentVariableSet::~EnvironmentVariableSet()
{
    if (previous)
        setenv(name.c_str(), previous->c_str(), 1);
    else
        unsetenv(name.c_str());
}

void execCommand(std::vector<std::string> argv)
{
    std::vector<char*> raw;
    for (auto& arg : argv)
        raw.push_back(arg.data());
    // execvp finds the end of the arguments by this null pointer, and returns only on failure.
    raw.push_back(nullptr);
    execvp(raw[0], raw.data());
    _exit(127);
}

Child::Child(const ChildOptions& options) : ownGroup(options.ownGroup)
{
    if (options.argv.empty())
        throw std::invalid_argument("no command to start");
    char name[] = "/tmp/vemtor-output-XXXXXX";
    const int fd = mkstemp(name);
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
    std::remove(outputFile.c_str());
}

void Child::kill()
{
    // A negative id means the whole group. The child makes that group itself after the fork, so an
    // early kill may find none; the second call reaches the process either way.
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

int Child::wait(double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill();
            // No real end gives this: exit codes are 0 to 255.
            return -1000;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child ended by SIGKILL, signal 9, gives 137.
    return 128 + WTERMSIG(status);
}

std::string Child::output() const
{
    return readFile(outputFile);
}
