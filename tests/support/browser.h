#pragma once

// The web build in a real browser for the end-to-end tests: a folder served
// over HTTP on 127.0.0.1, one of three browser engines started with a
// profile of its own, and the project's W3C WebDriver client
// (webdriver.py), which makes each test a page of its own, opens it, sends
// keys and touches, and saves screenshots and console lines to files. Pictures come back as
// `Image`s for the same probes as the desktop's; nothing is judged here.
#include "pixels.h"
#include "process.h"
#include "program.h"
#include "tempdir.h"
#include "xserver.h"
#include "zip.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The engines phones and laptops browse with, as Debian packages them:
// Chromium's Blink (WebDriver BiDi through chromedriver), Firefox ESR's
// Gecko (BiDi, spoken by Firefox itself) and WebKitGTK's MiniBrowser
// (classic WebDriver, the only protocol its driver speaks).
enum class Engine { Chromium, Firefox, WebKit };

const std::vector<Engine>& engines();
const char* nameOf(Engine engine);
void PrintTo(Engine engine, std::ostream* os);

// How a test's server answers besides as the project's own does.
struct Serving {
    // The Content-Type that vemtor.wasm is sent with; empty: the server's own.
    std::string wasmType = {};
    // Every answer for one of the page's files waits until each of them has
    // been asked for, or a bound has passed: a page that asks for one only
    // once another has come shows it in when its requests began.
    bool holdUntilAllAskedFor = false;
    // As a plain static host serves: Python's own handler, which sends
    // Last-Modified and nothing of caching.
    bool plainHost = false;

    bool usual() const { return wasmType.empty() && !holdUntilAllAskedFor && !plainHost; }
};

// A folder served on 127.0.0.1, on a port the system picked free. For an
// engine whose console is read through a hook in the page, the program's
// wasm is held back until the hook is in; with holdWasm in every engine,
// until the page asks for /console-hook-in.
class WebServer {
  public:
    WebServer(const std::string& folder, Engine engine, bool holdWasm = false,
              const Serving& serving = {});
    ~WebServer(); // ends the server

    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // The address of the folder's index.html; empty when the server did not start.
    const std::string& page() const { return address; }

  private:
    std::unique_ptr<Child> server;
    std::string address;
};

// A screen the page is shown on, as the browser emulates one: its size in
// CSS pixels (wider than high is a phone turned on its side), the device
// pixels to each, and whether it is a phone's browser, which lays the page
// out by its viewport meta tag.
struct Device {
    int width;
    int height;
    double ratio;
    bool mobile;
};

// How a page is loaded besides its address.
struct Loading {
    // Over a network this slow, with the browser's cache off; 0 a second:
    // the machine's own.
    double bytesPerSecond = 0.0;
    double latencyMs = 0.0;
    // A script run in every document before the program starts.
    std::string before = {};
    // The cache kept on over that network, for a second visit.
    bool cached = false;
};

// How the browser starts.
struct BrowserStart {
    // The desktop's device pixels to a CSS pixel.
    double pixelRatio = 1.0;
    bool webgl = true;
    // Its pages in the browser's own context rather than each in one of its
    // own: Chromium installs no page of a context made for it, which is off
    // the record. Such a browser is the test's alone.
    bool ownContext = false;

    // The usual start, which the tests of a program share a browser of.
    bool usual() const { return pixelRatio == 1.0 && webgl && !ownContext; }
};

// One engine's browser, started so, and the driver's one lasting session
// with it (webdriver.py): on a display of its own where it needs one, with a
// profile and a temporary folder of its own, and ended with every process
// of its own when the object goes, whatever happened. Every command runs in
// this session: an emulated device lasts only as long as the session that
// set it, and a session a command costs a process and a connection.
class BrowserSession {
  public:
    BrowserSession(Engine engine, const BrowserStart& start);
    ~BrowserSession();

    BrowserSession(const BrowserSession&) = delete;
    BrowserSession& operator=(const BrowserSession&) = delete;

    // Whether its session came up and is still there.
    bool running() const { return server != nullptr && server->running(); }
    // One command, as webdriver.py names them: true when the browser carried
    // it out. Anything else fails the test, with why.
    bool drive(const std::vector<std::string>& args);

  private:
    // Firefox's WebGL and WebKitGTK's window need an X display.
    std::unique_ptr<PrivateXServer> display;
    TempDir profile;
    TempDir files;
    // The driver, which started the browser in its process group, and the
    // pipe that it reads its commands from.
    std::unique_ptr<Child> server;
    std::string commandPipe;
    int commandsServed = 0;
};

// A page of the test's own in one engine's browser, in a browser context of
// its own (its own cache, storage and cookies; in WebKitGTK, whose driver
// has no such contexts, a browser of its own), closed with everything of it
// when the object goes, whatever happened. The Browsers of a test program
// that start the same engine the usual way share one browser, one after the
// other: a browser's start takes more CPU than most tests' pages. One
// started otherwise (another pixel ratio, no WebGL) has a browser of its
// own. A command the browser does not carry out (an unknown key, an
// expression that throws, no answer in time) fails the test at once, with
// its reason.
class Browser {
  public:
    explicit Browser(Engine engine, const BrowserStart& start = {});
    ~Browser();

    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Whether its page is there to drive.
    bool started() const { return opened; }
    // Navigates the page to the address; the console is recorded from the
    // page's start on.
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
    // The same in the screen's own pixels, which a zoomed page's shot is
    // not in every engine.
    Image deviceShot();
    // The JSON text of a page expression's value, of the promise's once it
    // settles when the value is one; empty when it failed.
    std::string evaluate(const std::string& expression);
    // Resizes the browser's window.
    void resize(int width, int height);
    // The JSON text of what a command of Chromium's DevTools protocol, given
    // its parameters as a JSON object, answers for the page; empty when it
    // failed, and in the engines that have no DevTools.
    std::string devtools(const std::string& method, const std::string& parameters = "{}");
    // The addresses of every page of the browser it is in, other tests'
    // too, as a JSON array.
    std::string pages();
    // Every console line so far, as "TYPE: TEXT" (log, error, exception, ...).
    std::vector<std::string> console() const;

  private:
    // A command of this page's.
    bool drive(const std::string& command, const std::vector<std::string>& args = {});
    // The canvas as a screenshot command of the driver's saves it.
    Image picture(const std::string& command);
    // What a command saved to a file of the test's, as it is.
    std::string saved(const std::string& command, const std::vector<std::string>& args);

    std::shared_ptr<BrowserSession> session;
    TempDir files;
    const std::string id;
    const std::string consoleFile;
    bool opened = false;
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
// The page's status line, as a JSON string; null while the page's own
// document is not there yet.
std::string pageText(Browser& browser);
