#pragma once

#include "child.h"
#include "pixels.h"
#include "tempdir.h"
#include "testscreen.h"

#include <sys/types.h>

#include <functional>
#include <optional>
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

// The real program under the test X server, its stdout and stderr in a file.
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
    std::string xdotool; // the command, on that display
};

// An X server of a test's own, which the test may kill under its clients.
class PrivateXServer {
  public:
    // The display number: the lowest free one, as the tests' servers take it.
    static constexpr int lowestFree = -1;

    // display() is empty when it did not start (also when the display number
    // asked for is taken). With an authorization file it admits only clients
    // that bring one of the file's cookies.
    explicit PrivateXServer(const std::string& screen = "1024x768x24",
                            const std::string& authFile = {}, int number = lowestFree);
    ~PrivateXServer(); // kills it if it still runs
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return name; }
    // Sends the signal and reaps the server.
    void kill(int signal);

  private:
    pid_t server = -1;
    std::string name;
};

// Puts this test, and every program it starts, on an X server of their own
// while it lives, and then back on the display the test had. A test that
// shows the program for long (the soak, the storms, memcheck) then needs no
// lock on the shared screen, and runs beside the tests that hold it.
class OwnXServer {
  public:
    // Its screen as PrivateXServer takes it; a test whose windows are larger
    // than the shared screen's asks for a larger one.
    explicit OwnXServer(const std::string& screen = "1024x768x24");
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    // Empty when the server did not start; the test is then where it was.
    const std::string& display() const { return server.display(); }

  private:
    PrivateXServer server;
    std::optional<EnvironmentVariableSet> displaySet;
    std::optional<EnvironmentVariableSet> screenSet;
};

// A copy of the program's file in the folder, for a test to run in place of
// the build's: the other tests' checks that no process of the program is left
// look for the build's file, and must not count one that runs beside them.
std::string copyOfTheProgram(const TempDir& dir);

// Sends the signal to a child of the test and reaps it; one that has not
// ended a few seconds later is killed. The id is then -1.
void endChild(pid_t& child, int signal);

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

// Polls until the condition holds or `seconds` have passed; true when it held.
bool eventually(const std::function<bool()>& condition, double seconds);

// What a process is doing, for a test that found it running when it should
// have ended: its state, where it waits, and each thread's stack (gdb).
std::string describeProcess(pid_t pid);

// Turns the X server's key auto-repeat off (the test's own server, or the one
// named). A key is down from its press to its release, and a busy machine can
// keep the sender, or the server, waiting past the repeat delay in between:
// the server then repeats the key, and one press sent arrives as several.
// Tests send presses and count what they did; a repeat is never what a test
// meant. The setting holds for the server's lifetime.
void keepKeysFromRepeating(const std::string& display = {});

// Runs a shell command and returns its standard output.
std::string runCommand(const std::string& command);

// The whole root window of the X server (or of the one named), read with XGetImage.
Image screenshot(const std::string& display = {});
// The size of an X window as the server has it.
std::pair<int, int> windowSize(unsigned long window);
// The size of the X screen.
std::pair<int, int> screenSize();
// Asks the window to close as a window manager does: a WM_PROTOCOLS client
// message carrying WM_DELETE_WINDOW. Unlike `xdotool windowclose`, the window
// is not destroyed, so the program has to act on the request itself.
void requestClose(unsigned long window);
// Whether the window lets a window manager resize it: its size hints do not
// pin the maximum size to the minimum, as they do for a fixed window. (Without
// a window manager, as under the test server, xdotool resizes any window.)
bool offersResizing(unsigned long window);
// Whether the window takes part in WM_DELETE_WINDOW (lists it in WM_PROTOCOLS).
bool acceptsDeleteWindow(unsigned long window);
// Every live process whose executable is this file (zombies have none).
std::vector<pid_t> processesRunning(const std::string& executable);
