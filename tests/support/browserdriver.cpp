#include "browserdriver.h"

#include "waiting.h"

#include "maketarget.h"
#include "pixels.h"
#include "program.h"
#include "tempdir.h"
#include "testbounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Animation frames after the end in which no frame may be drawn: half a
// second at the browser's 60 a second.
constexpr int framesAfterTheEnd = 30;
// The page's text after Escape, with the link that starts it again.
const std::string endedLine = "\"Vemtor has ended. Start it again\"";
// The browser's note of each file the server does not have: its status and
// its address.
const std::string notFound = "error: 404 ";
// The page's `screen`, whose size the program logs first, whatever the size
// of the browser's window: headless Chromium's and Firefox's own, and for
// WebKitGTK the X display's (xserver.h's default).
std::pair<int, int> screenOf(Engine engine)
{
    switch (engine) {
    case Engine::Chromium: return {800, 600};
    case Engine::Firefox: return {1366, 768};
    case Engine::WebKit: return {1024, 768};
    }
    return {0, 0};
}

// Counts the frames the program draws from the page's first script on: each
// clears the canvas once. Before the page's own scripts, so that it counts
// the first frame too, and on the prototype, so that no context is made for
// it (one made first would be the program's, with the browser's defaults).
const char* const clearCounter = R"(
(() => {
  window.clearsCounted = 0;
  if (typeof WebGL2RenderingContext === 'undefined')
    return;
  const clear = WebGL2RenderingContext.prototype.clear;
  WebGL2RenderingContext.prototype.clear = function (mask) {
    window.clearsCounted++;
    return clear.call(this, mask);
  };
})())";

// Keeps, of the program's last frames, when each was drawn and the way its
// camera looks: the first matrix a frame sets after its clear is the
// camera's (projection times view), whose first row is the view's right
// vector, level in the orbit view.
const char* const cameraRecorder = R"(
(() => {
  window.framesSeen = [];
  if (typeof WebGL2RenderingContext === 'undefined')
    return;
  const kept = 240;
  const proto = WebGL2RenderingContext.prototype;
  const clear = proto.clear;
  const uniform = proto.uniformMatrix4fv;
  let cleared = false;
  proto.clear = function (mask) {
    cleared = true;
    return clear.call(this, mask);
  };
  proto.uniformMatrix4fv = function (location, transpose, data, offset, ...rest) {
    if (cleared) {
      cleared = false;
      const at = offset === undefined ? 0 : offset;
      framesSeen.push([performance.now(), Math.atan2(data[at + 8], data[at])]);
      if (framesSeen.length > kept)
        framesSeen.shift();
    }
    return uniform.call(this, location, transpose, data, offset, ...rest);
  };
})())";

// Counts the page's own animation-frame and timer callbacks as they run, as
// the clear counter is put in: a page that waits for its events runs none.
const char* const callbackCounter = R"(
(() => {
  window.callbacksRun = 0;
  const counted = (schedule) => function (callback, ...rest) {
    if (typeof callback !== 'function')
      return schedule.call(window, callback, ...rest);
    return schedule.call(window, function (...args) {
      window.callbacksRun++;
      return callback.apply(this, args);
    }, ...rest);
  };
  window.requestAnimationFrame = counted(window.requestAnimationFrame);
  window.setTimeout = counted(window.setTimeout);
  window.setInterval = counted(window.setInterval);
})())";

// A part of the query string: every byte but URLs' unreserved characters
// becomes %XX, so that "&" and spaces stay inside the argument.
std::string urlEncoded(const std::string& text)
{
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            encoded += escaped;
        }
    }
    return encoded;
}

// The query string of a command line: no arguments, no query.
std::string queryOf(const std::vector<std::string>& args)
{
    std::string query;
    for (const auto& arg : args)
        query += (query.empty() ? "?" : "&") + urlEncoded(arg);
    return query;
}

// "[a,b]" of JSON as two numbers; {-1, -1} when it is not that.
std::pair<float, float> pairOf(const std::string& json)
{
    float a = -1.0f;
    float b = -1.0f;
    if (std::sscanf(json.c_str(), "[%f,%f]", &a, &b) != 2)
        return {-1.0f, -1.0f};
    return {a, b};
}

} // namespace

std::string clearsOverFrames(int frames)
{
    return "new Promise((resolve) => { const before = clearsCounted; let frames = 0;"
           " const next = () => { if (++frames === " +
           std::to_string(frames) +
           ") resolve([before, clearsCounted]); else requestAnimationFrame(next); };"
           " requestAnimationFrame(next); })";
}

std::string firstTurnAfterThePause()
{
    return R"((() => {
  const f = framesSeen;
  if (f.length < 3)
    return -1;
  let gap = 1;
  for (let i = 2; i < f.length; i++)
    if (f[i][0] - f[i - 1][0] > f[gap][0] - f[gap - 1][0])
      gap = i;
  const turned = (i, j) => {
    const d = f[j][1] - f[i][1];
    return Math.atan2(Math.sin(d), Math.cos(d));
  };
  const from = Math.max(0, gap - 31);
  if (from === gap - 1)
    return -1;
  const pace = turned(from, gap - 1) / (f[gap - 1][0] - f[from][0]);
  return turned(gap - 1, gap) / (f[gap][0] - f[gap - 1][0]) / pace;
})())";
}

std::string webZip()
{
    return fromMakeTarget("VEMTOR_WEB_ZIP");
}

std::string webZipMissing()
{
    return fromMakeTargetMissing("VEMTOR_WEB_ZIP", "make test-web");
}

// Of what only a page may be asked for, Chromium's driver can do all: it
// speaks its DevTools besides WebDriver; the others' speak WebDriver alone.
std::string BrowserDriver::lacks(Ability ability) const
{
    const bool chromium = engine == Engine::Chromium;
    const bool webkit = engine == Engine::WebKit;
    // Why a driver cannot press the keys that the browser itself acts on.
    const auto browsersKeys = [chromium](const std::string& what) {
        return chromium ? std::string()
                        : "WebDriver's key actions reach the page alone, not the browser's " +
                              what + " (Chromium's keys go through its DevTools)";
    };
    switch (ability) {
    case Ability::PhoneScreen:
        return webkit ? "WebKitGTK emulates no device: its window is at least 447 pixels wide "
                        "and its pixel ratio is GDK_SCALE's"
                      : "";
    case Ability::SlowNetwork:
        return chromium ? ""
                        : "no network throttling in WebDriver: only Chromium's DevTools have it";
    case Ability::FileNotFound:
        return webkit ? "classic WebDriver has no network events: no note of a file not there" : "";
    case Ability::ReloadKeys: return browsersKeys("shortcuts");
    case Ability::HeldFile:
        return webkit ? "WebKitGTK's console hook has the server let the wasm through as soon as "
                        "the page begins"
                      : "";
    case Ability::WheelScrolling:
        return webkit ? "WebKitGTK's driver carries out wheel actions without a wheel event" : "";
    case Ability::BrowserZoom: return browsersKeys("zoom");
    case Ability::RatioChange:
        return webkit ? "WebKitGTK's pixel ratio is GDK_SCALE's, a whole number given at its start"
                      : "";
    case Ability::RatioChangeTold:
        return chromium ? "DevTools' emulated ratio changes no resolution query: a page sees the "
                          "new ratio only at its next frame"
                        : lacks(Ability::RatioChange);
    case Ability::NarrowestWindow:
        return webkit ? ""
                      : "its window can be as narrow as asked, and its page is laid out in whole "
                        "pixels (WebKitGTK's at least 447 wide is 446.98 pixels wide)";
    case Ability::Touch:
        return webkit ? "WebKitGTK's driver turns touch actions into mouse events: no touch (the "
                        "keys that do the same, p, Up and Down, run in its Scene rows)"
                      : "";
    case Ability::CloseRequest: return "a page gets no close request it could answer";
    case Ability::Signals: return "a page gets no signals";
    case Ability::Environment: return "a page has no environment";
    case Ability::ExitCode: return "a page has no exit code";
    case Ability::CpuTime:
        return "a page's CPU time is its browser's, shared with the browser's own";
    case Ability::FrameCount: return {};
    case Ability::Resize:
        return "a windowed canvas keeps its " + std::to_string(windowedWidth) + "x" +
               std::to_string(windowedHeight) +
               " whatever the browser window's size (the full-page one follows it: e2e_web_test)";
    }
    return "an unknown ability";
}

void BrowserDriver::open(const Launch& launch, const PageShow& show)
{
    // The page before goes first, before its folder and its server: a
    // WebKitGTK page is a browser of its own.
    browser.reset();
    opened = false;
    shown = false;
    folder = std::make_unique<UnpackedWebZip>(zip);
    if (folder->folder().empty()) {
        ADD_FAILURE() << "no index.html in " << zip;
        return;
    }
    if (show.changeFiles)
        show.changeFiles(folder->folder());

    const fs::path served = folder->folder();
    missingFiles = writeShaderFiles(served.string(), launch);
    server = std::make_unique<WebServer>(served.string(), engine, show.holdWasm, show.serving);
    if (server->page().empty()) {
        ADD_FAILURE() << "the web server did not start";
        return;
    }
    BrowserStart browserStart = show.browser;
    browserStart.webgl = browserStart.webgl && !launch.withoutOpenGL33;
    browser = std::make_unique<Browser>(engine, browserStart);
    if (!browser->started())
        return;
    if (show.device)
        browser->emulate(*show.device);
    query = show.query ? *show.query : queryOf(launch.args);
    Loading loading = show.loading;
    loading.before = std::string(clearCounter) + ";\n" + callbackCounter + ";\n" + cameraRecorder +
                     ";\n" + loading.before;
    browser->open(server->page() + query, loading);
    // An empty query is no search of the location's.
    const std::string search = query == "?" ? std::string() : query;
    const std::string isOpen =
        "document.getElementById('canvas') !== null && location.search === '" + search + "'";
    opened = eventually([&] { return browser->evaluate(isOpen) == "true"; }, startSeconds);
    EXPECT_TRUE(opened) << "the page with the query \"" << query << "\" did not open";
}

// The canvas shows once the program has drawn its first frame.
bool BrowserDriver::waitForWindow()
{
    shown = opened && eventually([&] { return browser->evaluate("clearsCounted > 0") == "true"; },
                                 startSeconds);
    return shown;
}

bool BrowserDriver::drawsSomeFrames()
{
    constexpr long someFrames = 10;
    const long from = std::atol(browser->evaluate("clearsCounted").c_str());
    return eventually(
        [&] { return std::atol(browser->evaluate("clearsCounted").c_str()) >= from + someFrames; },
        settleSeconds);
}

Image BrowserDriver::picture()
{
    return shown ? browser->shot() : Image{};
}

float BrowserDriver::tolerance() const
{
    return screenshotTolerance;
}

// Full screen on a page is the browser window's inside.
std::pair<int, int> BrowserDriver::screenSize()
{
    const auto [width, height] = pairOf(browser->evaluate(
        "[Math.round(innerWidth * devicePixelRatio), Math.round(innerHeight * devicePixelRatio)]"));
    return {static_cast<int>(width), static_cast<int>(height)};
}

std::string BrowserDriver::modeLine()
{
    const auto [width, height] = screenOf(engine);
    return ::modeLine(width, height);
}

std::vector<std::string> BrowserDriver::noOpenGL33Lines()
{
    // SDL's, when the browser gives it no WebGL2 context; GLEW's, when it
    // gives one that GLEW cannot use.
    return {"Couldn't set GL mode: ", "Couldn't configure GLEW: "};
}

void BrowserDriver::press(const std::string& keys)
{
    browser->keys(words(keys));
}

void BrowserDriver::hold(const std::string& key, double seconds)
{
    browser->hold(key, seconds);
}

std::string BrowserDriver::canvasBox(const std::string& parts)
{
    return browser->evaluate(
        "(() => { const r = document.getElementById('canvas').getBoundingClientRect();"
        " return [" +
        parts + "]; })()");
}

std::pair<float, float> BrowserDriver::onThePage(float x, float y)
{
    return pairOf(canvasBox("r.left + " + std::to_string(x) + " * r.width, r.top + " +
                            std::to_string(y) + " * r.height"));
}

void BrowserDriver::touch(const std::vector<std::pair<float, float>>& fingers)
{
    std::vector<std::pair<float, float>> points;
    for (const auto& [x, y] : fingers)
        points.push_back(onThePage(x, y));
    browser->touch(points);
}

void BrowserDriver::drag(float x, float y, float dy, int motions)
{
    const auto [fromX, fromY] = onThePage(x, y);
    const float step = onThePage(x, y + dy).second - fromY;
    browser->drag(fromX, fromY, step, motions);
}

void BrowserDriver::resize(int width, int height)
{
    browser->resize(width, height);
}

// Never asked for: lacks() declares both, and the scenarios skip before.
void BrowserDriver::requestClose() {}

void BrowserDriver::signal(int) {}

// Read between two scripts of the driver's, so that no callback of its own
// is counted.
Idling BrowserDriver::idle(double seconds)
{
    const char* const counts = "[callbacksRun, clearsCounted]";
    const auto [callbacks, clears] = pairOf(browser->evaluate(counts));
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto [callbacksAfter, clearsAfter] = pairOf(browser->evaluate(counts));
    Idling idling;
    idling.what = "the page";
    idling.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    idling.wakeUps = std::lround(callbacksAfter - callbacks);
    idling.frames = std::lround(clearsAfter - clears);
    return idling;
}

bool BrowserDriver::ended()
{
    const std::string text = pageText(*browser);
    return text == endedLine || text.rfind("\"INFO: ", 0) == 0;
}

std::optional<int> BrowserDriver::waitForEnd()
{
    if (!opened || !eventually([&] { return ended(); }, quitSeconds))
        return std::nullopt;
    return 0;
}

bool BrowserDriver::running()
{
    return opened && !ended();
}

std::string BrowserDriver::output()
{
    std::string text;
    if (browser)
        for (const auto& line : browser->console())
            text += line + "\n";
    return text;
}

std::vector<std::string> BrowserDriver::logLines()
{
    return browser ? programLines(browser->console()) : std::vector<std::string>{};
}

// A page that has ended draws no frame more, in the frames the browser
// goes on animating; and its console has heard of no trouble.
void BrowserDriver::expectNothingLeft()
{
    if (shown) {
        EXPECT_EQ(pageText(*browser), endedLine);
        EXPECT_NE(browser->evaluate("clearsCounted"), "0") << "no frame was counted";
    }
    const auto [before, after] = pairOf(browser->evaluate(clearsOverFrames(framesAfterTheEnd)));
    EXPECT_EQ(before, after) << "a frame was drawn after the end";
    EXPECT_TRUE(troubles().empty()) << describe();
}

// The windowed canvas has the program's size on the page; the full one fills
// the browser's window from its corner. Either way, by the time it shows,
// the program has written the mode line alone, and the console no trouble.
void BrowserDriver::expectWindowKind(bool windowed)
{
    if (windowed) {
        EXPECT_EQ(canvasBox("r.width, r.height"),
                  "[" + std::to_string(windowedWidth) + "," + std::to_string(windowedHeight) + "]")
            << "the windowed canvas on the page";
    } else {
        EXPECT_EQ(canvasBox("r.left, r.top, r.width, r.height"),
                  browser->evaluate("[0, 0, innerWidth, innerHeight]"))
            << "the full canvas on the page";
    }
    EXPECT_EQ(logLines(), std::vector<std::string>{modeLine()}) << describe();
    EXPECT_TRUE(troubles().empty()) << describe();
}

// The page shows the line that stopped the start, as SDL wrote it.
void BrowserDriver::expectStartupFailureShown(const std::string& line)
{
    EXPECT_EQ(pageText(*browser), "\"INFO: " + line + "\"");
    EXPECT_TRUE(troubles().empty()) << describe();
}

// The page's status line lies over the canvas's bottom where the browser's
// window ends with the canvas, as it does when the canvas fills it.
int BrowserDriver::rowsUnderItsWords()
{
    return std::stoi(browser->evaluate(R"(
      (() => { const status = document.getElementById('status');
               if (status.offsetHeight === 0)
                 return 0;
               const words = status.getBoundingClientRect();
               const canvas = document.getElementById('canvas').getBoundingClientRect();
               const top = Math.max(words.top, canvas.top);
               return Math.max(0, Math.ceil((canvas.bottom - top) * devicePixelRatio)); })())"));
}

std::vector<std::string> BrowserDriver::troubles()
{
    std::vector<std::string> found = ::troubles(browser->console());
    const int notes = lacks(Ability::FileNotFound).empty() ? missingFiles : 0;
    for (int i = 0; i < notes; ++i) {
        const auto note = std::find_if(found.begin(), found.end(), [](const std::string& line) {
            return line.rfind(notFound, 0) == 0;
        });
        EXPECT_NE(note, found.end()) << "the browser did not note a file that is not there";
        if (note != found.end())
            found.erase(note);
    }
    return found;
}

std::string BrowserDriver::describe()
{
    if (!browser)
        return "no browser started";
    // Only the page has the status line: the blank one before it has none.
    const std::string said = opened ? "the page says " + pageText(*browser) : "no page opened";
    return said + "; its console:\n" + consoleText(browser->console());
}
