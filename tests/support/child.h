#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Sets a variable of this process's environment while it lives, then gives
// back the value it had, or unsets it again.
class EnvironmentVariableSet {
  public:
    EnvironmentVariableSet(std::string name, const std::string& value);
    ~EnvironmentVariableSet();
    EnvironmentVariableSet(const EnvironmentVariableSet&) = delete;
    EnvironmentVariableSet& operator=(const EnvironmentVariableSet&) = delete;

  private:
    std::string name;
    std::optional<std::string> previous;
};

// How a test starts a process of its own.
struct ChildOptions {
    std::vector<std::string> argv;                                // argv[0] is looked up on PATH
    std::string workDir = {};                                     // empty: the test's own
    std::vector<std::pair<std::string, std::string>> setEnv = {}; // added to the environment
    std::vector<std::string> unsetEnv = {};                       // taken from the environment
    // A process group of its own, so that a kill reaches whatever it started.
    bool ownGroup = false;
};

// A process a test started, with its standard output and standard error
// together in a file. It dies with the test (a crash, a kill, a timeout), and
// one still running when the object goes is killed (its group with it, when
// it has one) and reaped.
class Child {
  public:
    explicit Child(const ChildOptions& options);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return process; }
    bool running();
    // The exit code (128 + the signal when one ended it), or -1000 when it
    // did not end in time: it is then killed.
    int wait(double seconds);
    std::string output() const;

  private:
    void kill();

    pid_t process = -1;
    bool ownGroup = false;
    int status = 0;
    bool reaped = false;
    std::string outputFile;
};

// Called in a child a test forks: a test that dies (a crash, a kill, a
// timeout) takes the child with it instead of leaving it behind.
void dieWithParent(pid_t parent);

// Called in a child a test forks, last: runs the command (argv[0] looked up
// on PATH) in its place, or ends the child with exit code 127.
[[noreturn]] void execCommand(std::vector<std::string> argv);
