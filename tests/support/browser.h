#pragma once

// The web build in a real browser for the end-to-end tests: a folder served
// over HTTP on 127.0.0.1, Debian's Chromium started headless with a profile
// of its own, and the project's DevTools driver (webdriver.py), which makes
// each test a page of its own in a browser context of its own, opens
// the page, sends keys and touches, and saves screenshots and console lines
// to files. Pictures come back as `Image`s for the same probes as the
// desktop's; nothing is judged here.
#include "pixels.h"
#include "process.h"
#include "program.h"
#include "tempdir.h"
#include "zip.h"

#include <memory>
#include <string>
#include <vector>

// A folder served on 127.0.0.1, on a port the system picked free.
class WebServer {
  public:
    explicit WebServer(const std::string& folder);
    ~WebServer(); // ends the server

    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // The address of the folder's index.html; empty when the server did not start.
    const std::string& page() const { return address; }

  private:
    std::unique_ptr<Child> server;
    std::string address;
};

// A screen the page is shown on, as DevTools emulates one: its size in CSS
// pixels (wider than high is a phone turned on its side), the device pixels
// to each, and whether it is a phone's browser, which lays the page out by
// its viewport meta tag.
struct Device {
    int width;
    int height;
    double ratio;
    bool mobile;
};

// How a page is loaded besides its address.
struct Loading {
    // Over a network this slow, as DevTools emulates one, with the browser's
    // cache off; 0 a second: the machine's own.
    double bytesPerSecond = 0.0;
    double latencyMs = 0.0;
    // A script run in every document before the page's own scripts.
    std::string before = {};
};

// Debian's Chromium, headless, on a DevTools port of its own, with a
// profile and a temporary folder of its own: ended with every process of
// its own, and its folders removed, when the object goes.
class Chromium {
  public:
    // Command-line switches besides the tests' own, such as --disable-webgl.
    explicit Chromium(const std::vector<std::string>& switches);
    ~Chromium();

    Chromium(const Chromium&) = delete;
    Chromium& operator=(const Chromium&) = delete;

    // Empty when it did not come up.
    const std::string& port() const { return devtoolsPort; }
    bool running() { return process->running(); }

  private:
    TempDir profile;
    TempDir files;
    std::unique_ptr<Child> process;
    std::string devtoolsPort;
};

// A page of the test's own in headless Chromium, in a browser context of its
// own (its own cache, storage and cookies), closed with everything of it
// when the object goes, whatever happened. The Browsers of a test program
// that ask for no switches share one Chromium, one after the other: a start
// of Chromium takes more CPU (some 1.7 s) than most tests' pages. One with
// switches has a Chromium of its own. A command the browser does not carry
// out (an unknown key, an expression that throws, no answer in time) fails
// the test at once, with its reason.
class Browser {
  public:
    // More command-line switches, such as --disable-webgl.
    explicit Browser(const std::vector<std::string>& switches = {});
    ~Browser();

    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Whether its page is there to drive.
    bool started() const { return !target.empty(); }
    // Navigates the page to the address; the console is recorded from then on.
    void open(const std::string& address, const Loading& loading = {});
    // Shows the page as on this device from then on, also across navigations,
    // until the next device.
    void emulate(const Device& device);
    // Presses and releases each key in turn, e.g. {"Up", "Up", "v", "Ctrl+r"}.
    void keys(const std::vector<std::string>& names);
    // Presses the key and releases it only after `seconds`, as a hand that
    // rests on it, or a sender the machine keeps waiting, does; no repeats
    // come in between.
    void hold(const std::string& name, double seconds);
    // Fingers touch these points of the page at once, then lift.
    void touch(const std::vector<std::pair<float, float>>& points);
    // A finger goes down at (x, y), moves `steps` times by `dy`, and lifts.
    void drag(float x, float y, float dy, int steps);
    // The mouse wheel turns by `dy` pixels (down the page when positive) at (x, y).
    void wheel(float x, float y, float dy);
    // The canvas as the page shows it; empty when there was none.
    Image shot();
    // The JSON text of a page expression's value, of the promise's once it
    // settles when the value is one; empty when it failed.
    std::string evaluate(const std::string& expression);
    // Resizes the browser's window.
    void resize(int width, int height);
    // The addresses of every page of the Chromium it is in, other tests'
    // too, as a JSON array.
    std::string pages();
    // Every console line so far, as "TYPE: TEXT" (log, error, exception, ...).
    std::vector<std::string> console() const;

  private:
    // Every command runs in the driver's one lasting session: an emulated
    // device lasts only as long as the session that set it, a screenshot of
    // another session's drops its pixel ratio, and a session a command costs
    // a process and a connection.
    bool drive(const std::vector<std::string>& args);
    void startServing();

    std::shared_ptr<Chromium> chromium;
    TempDir files;
    std::unique_ptr<Child> recorder;
    // The driver's lasting session, the pipe that it reads its commands
    // from, and the id of the page it made.
    std::unique_ptr<Child> server;
    std::string commandPipe;
    int commandsServed = 0;
    std::string target;
    std::string consoleFile;
    int shots = 0;
};

// The unpacked zip of `make web` in a folder of its own, which a test may change.
class UnpackedWebZip {
  public:
    explicit UnpackedWebZip(const std::string& zip);

    // Empty when the zip holds no index.html.
    const std::string& folder() const { return dir; }

  private:
    UnpackedZip unpacked;
    std::string dir;
};

// What the page says and shows.

// The console's lines for a failure message, one a line.
std::string consoleText(const std::vector<std::string>& console);
// The console's log lines as the program wrote them on standard error, the
// blank ones (the program's formats end with a newline of their own) left out.
std::vector<std::string> programLines(const std::vector<std::string>& console);
// What the console holds besides log lines: errors, warnings, exceptions.
std::vector<std::string> troubles(const std::vector<std::string>& console);
// The page's status line, as a JSON string.
std::string pageText(Browser& browser);
