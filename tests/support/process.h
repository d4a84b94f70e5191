#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// How a test starts a process of its own.
struct ChildOptions {
    std::vector<std::string> argv;                                // argv[0] is looked up on PATH
    std::string workDir = {};                                     // empty: the test's own
    std::vector<std::pair<std::string, std::string>> setEnv = {}; // added to the environment
    std::vector<std::string> unsetEnv = {};                       // taken from the environment
    // A process group of its own, so that a kill reaches whatever it started.
    bool ownGroup = false;
    // The file its standard input reads: nothing of the test's own.
    std::string input = "/dev/null";
    // Standard error thrown away rather than mixed into the output, for a
    // test that reads the output as data (window ids, pixels).
    bool discardErrors = false;
};

// What `wait` and `runToEnd` give for a process that did not end in time.
constexpr int ranTooLong = -1000;

// A process a test started, with its standard output and standard error
// together in a file under the temporary folder. It dies with the test (a
// crash, a kill, a timeout), and one still running when the object goes is
// killed and reaped; with a group of its own, whatever is left of its group
// is killed then too.
class Child {
  public:
    explicit Child(const ChildOptions& options);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return process; }
    bool running();
    // The exit code (128 + the signal when one ended it), or ranTooLong when
    // it did not end in time: it is then killed.
    int wait(double seconds);
    // Sends the signal (to its group, when it has one of its own) and waits
    // for it to end, as wait does; one still running after `seconds` is killed.
    // The default is for a SIGKILL, which nothing outlives for long; a signal
    // that the process handles needs a time of the caller's.
    int end(int signal, double seconds = 5.0);
    // Everything it has written so far, also while it runs.
    std::string output() const;

  private:
    void kill();
    int code() const;

    pid_t process = -1;
    bool ownGroup = false;
    int status = 0;
    bool reaped = false;
    std::string outputFile;
};

struct RunResult {
    int status = 0;     // the exit code, as Child::wait gives it
    std::string output; // standard output and, unless discarded, standard error
};

// Runs a command, no shell between, to its end. It runs in a process group
// of its own, so that one still running after `seconds` is killed with every
// process it started.
RunResult runToEnd(ChildOptions options, double seconds);

// Called in a child a test forks: a test that dies (a crash, a kill, a
// timeout) takes the child with it instead of leaving it behind.
void dieWithParent(pid_t parent);
