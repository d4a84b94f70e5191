#pragma once

// A driver runs the real program on one platform and lets a scenario look at
// it and act on it as a person there would: it starts the program, takes
// pictures of its window (or canvas), presses keys, touches, asks the window
// to close, and waits for the end. The scenarios are written once against
// this, and each runs with every driver.
#include "pixels.h"
#include "platforms.h"

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// What a run starts with.
struct Launch {
    // The command line after the program's name (on the web, the query string's parts).
    std::vector<std::string> args;
    // Shader files that differ from the program's own: a name mapped to the
    // text the run finds, or to nothing for a file that is not there.
    std::map<std::string, std::optional<std::string>> shaderFiles = {};
    // Variables added to the program's environment (desktop drivers only).
    std::vector<std::pair<std::string, std::string>> setEnv = {};
    // Started where OpenGL 3.3 (WebGL 2 on the web) is not to be had.
    bool withoutOpenGL33 = false;
};

// Gives a folder that holds the program's shader pair the launch's own
// shader files: each text written, each missing file taken away (a name not
// there fails the test: the launch would not be what it says). The number
// taken away.
int writeShaderFiles(const std::string& folder, const Launch& launch);

// Things a scenario may need that not every platform offers; a driver that
// lacks one says why, and the scenario is skipped with that reason.
enum class Ability {
    // What only a page may need, asked by the tests of what only a page has.
    PhoneScreen,    // a phone's screen: 390 CSS pixels wide, 3 device pixels to each
    SlowNetwork,    // a network throttled to a rate
    FileNotFound,   // a console note of each file the server does not have
    ReloadKeys,     // the browser's F5 and Ctrl+R reload the page
    WheelScrolling, // the wheel over the page scrolls it
    HeldFile,       // a server that holds the page's wasm back until told
    // The browser's own zoom (Ctrl+plus), which changes the pixel ratio.
    BrowserZoom,
    // The pixel ratio changed with the page's size kept, and the page told
    // of it unasked (a resolution query's change).
    RatioChange,
    RatioChangeTold,
    // A window at its narrowest that lays the page out a fraction of a pixel short.
    NarrowestWindow,

    Touch,        // fingers on the picture
    CloseRequest, // a window manager's (or the system's) request to close
    Signals,      // SIGINT and SIGTERM from outside
    Environment,  // variables of the program's environment
    ExitCode,     // the process's exit code
    Resize,       // a window resized from outside
    CpuTime,      // the run's own CPU time, apart from everything else's
    FrameCount,   // the frames the run presents, an unchanged one too
};

// What a run did over some seconds in which nothing was asked of it.
struct Idling {
    std::string what;     // what was watched: "the program", "the page", ...
    double seconds = 0.0; // how long it was watched
    // How often it woke: the voluntary context switches of its processes
    // (each time one slept, and so woke up again); on a page, the
    // animation-frame and timer callbacks of its own that ran.
    long wakeUps = 0;
    // At most this many wake-ups a second come to a run that waits for its
    // events: what the platform sends it unasked.
    double mostWakeUpsASecond = 0.0;
    long frames = -1;       // frames presented; -1 where the driver lacks FrameCount
    long cpuTicks = -1;     // its CPU time, in clock ticks; -1 where it lacks CpuTime
    long spinnerTicks = -1; // a process's spinning on a core over the same seconds
};

// The keys a scenario presses, space-separated in one string, by their names
// in the table of keys (web/keys.txt): "Escape", "v", "p", "Up", "Down".
class Driver {
  public:
    virtual ~Driver() = default;

    // Empty when the driver can do it; otherwise why it cannot.
    virtual std::string lacks(Ability ability) const = 0;

    // Starts the program; a scenario that expects a window then waits for it.
    virtual void start(const Launch& launch) = 0;
    // Waits, bounded, for the program's window (or canvas) to be shown;
    // false when it did not come, with describe() saying why.
    virtual bool waitForWindow() = 0;
    // What the window shows now, in its pixels; empty while there is none.
    virtual Image picture() = 0;
    // The colour tolerance of a probe on those pictures.
    virtual float tolerance() const = 0;
    // The size a full-screen window covers, in pixels.
    virtual std::pair<int, int> screenSize() = 0;
    // The mode line the program logs first on this display.
    virtual std::string modeLine() = 0;
    // How the line of a start without OpenGL 3.3 may begin here.
    virtual std::vector<std::string> noOpenGL33Lines() = 0;

    virtual void press(const std::string& keys) = 0;
    // Presses the key and releases it only after `seconds`.
    virtual void hold(const std::string& key, double seconds) = 0;
    // Fingers down at once and up again, each at a place given as a
    // fraction of the picture's width and height.
    virtual void touch(const std::vector<std::pair<float, float>>& fingers) = 0;
    // One finger down at (x, y), moved by dy (fractions, as above) in that
    // many motion events, and up.
    virtual void drag(float x, float y, float dy, int motions) = 0;
    // Gives the window this size in pixels, as a person dragging its edge would.
    virtual void resize(int width, int height) = 0;
    virtual void requestClose() = 0;
    virtual void signal(int number) = 0;
    // Watches the run for `seconds` (a span measured, not a wait), asking
    // nothing of it.
    virtual Idling idle(double seconds) = 0;

    // Waits, bounded, for the program to end: its exit code (0 where the
    // platform shows only that it ended), or nothing when it did not end.
    virtual std::optional<int> waitForEnd() = 0;
    // Whether the program is still there and running.
    virtual bool running() = 0;
    // Everything the run wrote, as it wrote it (on the web, the console).
    virtual std::string output() = 0;
    // The program's log lines as it wrote them, without SDL's "INFO: ".
    virtual std::vector<std::string> logLines() = 0;
    // Expects that nothing of the run is left (processes, frames).
    virtual void expectNothingLeft() = 0;
    // What the platform shows of a window of this kind besides its size
    // (its place, whether it can be resized, ...), expected of the one shown.
    virtual void expectWindowKind(bool windowed) = 0;
    // Expects what the platform shows a person of a failed start besides
    // its log (the page's text, ...).
    virtual void expectStartupFailureShown(const std::string& line) = 0;
    // The rows at the bottom of the picture that the platform covers with
    // words of its own about the run (a page's status line); none on a
    // desktop.
    virtual int rowsUnderItsWords() { return 0; }
    // What the run wrote and how it stands, for a failure message.
    virtual std::string describe() = 0;
};

// The platforms a scenario runs on, in the order of tests/platforms.txt,
// their one list. The web build runs in each browser engine as a platform
// of its own.
enum class Platform {
#define VEMTOR_PLATFORM_VALUE(name, everyScenarioSanitized) name,
    VEMTOR_PLATFORMS(VEMTOR_PLATFORM_VALUE)
#undef VEMTOR_PLATFORM_VALUE
};

// What of the program's code a scenario reaches.
enum class Reach {
    // What differs by platform: its display, window, input and pictures.
    PlatformCode,
    // Only what every platform runs alike: how a run ends, fails to start or
    // reads its first argument. The sanitizer build runs such scenarios only
    // where platforms.txt says so, as elsewhere they would add only time.
    SharedCode,
};

// The platforms a scenario of that reach runs on in this build.
std::vector<Platform> platformsFor(Reach reach);

// The driver of a platform; nothing (and the reason in `why`) when the
// platform cannot be driven here, for instance without the build it tests.
std::unique_ptr<Driver> makeDriver(Platform platform, std::string& why);

const char* nameOf(Platform platform);
void PrintTo(Platform platform, std::ostream* os);
