#pragma once

#include "environment.h"
#include "pixels.h"
#include "process.h"
#include "tempdir.h"

#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// What a run of the real program is started with.
struct ProgramOptions {
    std::vector<std::string> args;
    std::string workDir;                                     // where it reads its shaders
    std::vector<std::pair<std::string, std::string>> setEnv; // added to the environment
    std::vector<std::string> unsetEnv;                       // taken from the environment
    std::vector<std::string> wrapper; // a command it runs under, such as valgrind
    // The program file, or a name looked up on the PATH it is given (as a
    // desktop entry's Exec is), such as the installed one or vemtor.exe under
    // Wine; empty: the Linux build's own.
    std::string executable = {};
};

// The real program on the test's X server, its stdout and stderr in a file.
// A DISPLAY in `setEnv` puts it, and the keys sent to it, on that server.
class Program {
  public:
    explicit Program(const ProgramOptions& options);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return process.pid(); }
    // The X window titled "Vemtor", once it is mapped; 0 when none shows in time.
    unsigned long waitForWindow(double seconds = 20.0);
    // Sends real key presses (XTEST) to the program's window, e.g. "Escape", "v", "Up".
    void key(const std::string& keys);
    // Presses the key and releases it only after `seconds`, as a hand that
    // rests on it, or a sender the machine keeps waiting, does.
    void holdKey(const std::string& key, double seconds);
    // The exit code, or -1000 when it did not end in time (it is then killed).
    int wait(double seconds = 20.0) { return process.wait(seconds); }
    bool running() { return process.running(); }
    // Whether it has called exit, reaped or not: a process whose address
    // space is large (the sanitizers reserve terabytes) can take seconds on a
    // busy machine for the kernel to take down after that, and only then can
    // it be reaped.
    bool hasExited();
    std::string output() const;
    // Every logged line of SDL_Log, without the "INFO: " prefix.
    std::vector<std::string> logLines() const;

  private:
    Child process; // killed, if it still runs, when the Program goes
    unsigned long window = 0;
    std::string display; // the X display it was given, empty for the test's own
};

// Takes the display away from under the running program (`lose`) and expects
// what a lost display must bring: the program ends within two seconds with
// exit code 1, its last line naming the display.
void expectEndsOnDisplayLoss(Program& program, const std::function<void()>& lose,
                             const std::string& displayName);

// How a display-loss test takes the display away: the signal that ends the X
// server or the compositor, and whether the program was paused before.
struct DisplayLossCase {
    const char* name;
    int signal;
    bool pausedFirst;
};

void PrintTo(const DisplayLossCase& c, std::ostream* os);

// Killed and terminated, each while drawing and while paused.
extern const DisplayLossCase displayLossCases[4];

// The first line the program logs: the size of the display's first mode.
std::string modeLine(int width, int height);
