// The browser build as a person gets it: the zip of `make web` unpacked and
// served from 127.0.0.1, the page opened in each of the three browser
// engines (Chromium, Firefox, WebKitGTK), real keys and real touches sent
// through WebDriver. The same pixel probes as the desktop's tests judge the
// canvas; the console is read as the desktop's standard error is. What a
// person does on every platform (the views, the keys, touch, the end, the
// window asked for, the shader files, no WebGL) is the scenarios' (their
// rows of each engine, through browserdriver.h); here is what only a page
// has. What an engine's driver cannot do is a skip that says why.
#include "browser.h"
#include "browserdriver.h"
#include "driver.h"
#include "pixels.h"
#include "process.h"
#include "procfs.h"
#include "program.h"
#include "scenario.h"
#include "sceneexpectations.h"
#include "testbounds.h"
#include "waiting.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace sceneview;

// Each test has a page of its own, which the driver of the engine its row
// names shows (browserdriver.h): the zip unpacked into a folder of its own,
// served, and opened in that engine's browser; all of it ends with the
// test, whatever happened. Without the zip every test fails, saying why.
class WebPageBase : public ScenarioRun, public ::testing::Test {
  protected:
    virtual Engine engine() const = 0;

    void SetUp() override
    {
        const std::string zip = webZip();
        ASSERT_FALSE(zip.empty()) << webZipMissing();
        driver = std::make_unique<BrowserDriver>(zip, engine());
    }

    BrowserDriver& web() { return static_cast<BrowserDriver&>(*driver); }
    // The page's browser, once open() has passed.
    Browser& browser() { return web().page(); }

    // Opens the page with the launch's query string, shown so; a page
    // before it goes first.
    void open(const Launch& launch = {}, const PageShow& show = {})
    {
        web().open(launch, show);
        ASSERT_TRUE(web().pageOpened()) << web().describe();
    }

    // Opens the page and waits for the scene's first frames.
    void openScene(const Launch& launch = {}, const PageShow& show = {})
    {
        ASSERT_NO_FATAL_FAILURE(open(launch, show));
        ASSERT_NO_FATAL_FAILURE(waitForScene());
    }

    // Waits for frames of the scene, after a start or a reload.
    void waitForScene()
    {
        ASSERT_NO_FATAL_FAILURE(waitForShow());
        web().drawsSomeFrames();
    }

    // Keys and touches; what they bring is waited for by whoever looks.
    void press(const std::string& keys) { driver->press(keys); }
    void tap() { driver->touch({{0.5f, 0.5f}}); }
    // The canvas's centre in the page's own (CSS) pixels.
    std::pair<float, float> centre()
    {
        float x = 0.0f;
        float y = 0.0f;
        std::sscanf(browser()
                        .evaluate("(() => { const r = document.getElementById('canvas')"
                                  ".getBoundingClientRect();"
                                  " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                        .c_str(),
                    "[%f,%f]", &x, &y);
        return {x, y};
    }
    // The canvas's backing store, "[width,height]" in pixels.
    std::string canvasPixels()
    {
        return browser().evaluate("(() => { const c = document.getElementById('canvas'); return "
                                  "[c.width, c.height]; })()");
    }
    std::string pageText() { return ::pageText(browser()); }
    std::vector<std::string> console() { return browser().console(); }
};

class WebPage : public WebPageBase, public ::testing::WithParamInterface<Engine> {
  protected:
    Engine engine() const override { return GetParam(); }
};

// A table of cases run in each engine, every case a struct with a name.
template <typename Case>
class WebRows : public WebPageBase, public ::testing::WithParamInterface<std::tuple<Engine, Case>> {
  protected:
    Engine engine() const override { return std::get<0>(this->GetParam()); }
    const Case& row() const { return std::get<1>(this->GetParam()); }

  public:
    // A row's test name: the engine's, then the case's.
    static std::string rowName(const ::testing::TestParamInfo<std::tuple<Engine, Case>>& info)
    {
        return std::string(nameOf(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    }
};

// ---------------------------------------------------------------------------
// Start.

// Whether the page, vemtor.js and vemtor.wasm came in under half their
// bytes, and the content coding the server answers vemtor.js with.
const char* const cameCompressed = R"(
(async () => {
  const entries = [performance.getEntriesByType('navigation')[0]].concat(
    ['vemtor.js', 'vemtor.wasm'].map((name) => performance.getEntriesByType('resource')
      .find((entry) => entry.name.endsWith('/' + name))));
  const head = await fetch('vemtor.js', {method: 'HEAD'});
  return {
    coding: head.headers.get('content-encoding'),
    compressed: entries.map((entry) => !!entry && entry.encodedBodySize > 0 &&
                                       2 * entry.encodedBodySize < entry.decodedBodySize)
  };
})())";

TEST_P(WebPage, StartsOnWebGL2WithTheModeLineAloneAndNoError)
{
    ASSERT_NO_FATAL_FAILURE(openScene());
    EXPECT_NE(browser()
                  .evaluate(R"(
      (() => { const gl = document.getElementById('canvas').getContext('webgl2');
               return gl ? gl.getParameter(gl.VERSION) : 'no WebGL2 context'; })())")
                  .find("WebGL 2.0"),
              std::string::npos);
    const std::string screen = browser().evaluate("screen.width + ' x ' + screen.height");
    const std::vector<std::string> lines = programLines(console());
    ASSERT_EQ(lines.size(), 1u) << consoleText(console());
    EXPECT_EQ("\"" + lines[0] + "\"",
              "\"" + std::string("mode: ") + screen.substr(1, screen.size() - 2) + "\"");
    EXPECT_TRUE(troubles(console()).empty()) << consoleText(console());
    // A scene that draws leaves the page without words.
    EXPECT_EQ(pageText(), "\"\"");
    // The page's files came compressed, as the Resource Timing sizes show,
    // in the form the engine takes: brotli in Chromium, which asks for it
    // of 127.0.0.1 too.
    const std::string delivered = browser().evaluate(cameCompressed);
    EXPECT_NE(delivered.find(R"("compressed":[true,true,true])"), std::string::npos) << delivered;
    const bool brotli = delivered.find(R"("coding":"br")") != std::string::npos;
    EXPECT_TRUE(brotli || (GetParam() != Engine::Chromium &&
                           delivered.find(R"("coding":"gzip")") != std::string::npos))
        << delivered;
}

// A test that is killed (a CTest timeout kills it) ends nothing of its own:
// its browser and the browser's driver must go all the same, or they would
// draw on with no one to end them. The test runs itself again as the test
// to be killed, which starts the browser and waits; every process of it
// carries the mark of that run. In Chromium alone: the driver ends every
// engine's browser the same way, and Firefox's and WebKitGTK's need an X
// server of their own, which a killed test leaves behind in /tmp.
constexpr const char* killedRunVariable = "VEMTOR_KILLED_WEB_TEST";

class KilledTest : public ::testing::TestWithParam<Engine> {};

TEST_P(KilledTest, ItsBrowserGoesWithIt)
{
    const Engine engine = GetParam();
    if (std::getenv(killedRunVariable) != nullptr) {
        const BrowserSession session(engine, BrowserStart{});
        std::cout << (session.running() ? "up" : "down") << std::endl;
        ::pause(); // until it is killed
        return;
    }
    const ::testing::TestInfo* const info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    const std::string mark = std::string(killedRunVariable) + "=" + std::to_string(::getpid());
    // A temporary folder of its own, which goes with the test: the killed
    // test removes nothing.
    const TempDir files;
    Child killed({{"/proc/self/exe", "--gtest_filter=" + name},
                  {},
                  {{killedRunVariable, std::to_string(::getpid())}, {"TMPDIR", files.path()}}});
    // A browser session's start, which takes twice a page's (browser.cpp).
    constexpr double browserStartSeconds = 2 * startSeconds;
    ASSERT_TRUE(eventually([&] { return killed.output().find("up\n") != std::string::npos; },
                           browserStartSeconds))
        << nameOf(engine) << " did not come up:\n"
        << killed.output();
    // The browser's processes carry the mark too, besides the test's own:
    // the check below would find nothing to miss otherwise.
    ASSERT_GT(processesWithEnvironment(mark).size(), 1u);
    killed.end(SIGKILL);
    const std::vector<pid_t> left = processesLeftWithEnvironment(mark, settleSeconds);
    EXPECT_TRUE(left.empty()) << left.size()
                              << " processes of the killed test's browser are left, the first "
                              << describeProcess(left.front());
    for (const pid_t pid : left)
        ::kill(pid, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(In, KilledTest, ::testing::Values(Engine::Chromium),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// The tests of a process share one browser: a page must find nothing of the
// one before it, neither its storage nor its emulated device, and the one
// before must have gone, or it would draw on beside every later test.
TEST_P(WebPage, APageFindsNothingOfTheOneBeforeAndThatOneHasGone)
{
    const bool phones = web().lacks(Ability::PhoneScreen).empty();
    const Device phone{390, 844, 3.0, true};
    // The page laid out at the phone's width, as its media queries see it:
    // a phone's browser may zoom a windowed page out to show its canvas
    // whole, and its innerWidth is then the canvas's.
    const std::string atThePhonesWidth =
        "matchMedia('(width: " + std::to_string(phone.width) + "px)').matches";
    PageShow onAPhone;
    if (phones)
        onAPhone.device = phone;
    ASSERT_NO_FATAL_FAILURE(open({{"-w", "first"}}, onAPhone));
    EXPECT_EQ(browser().evaluate("localStorage.setItem('left', 'behind') ?? 'set'"), "\"set\"");
    if (phones) {
        ASSERT_EQ(browser().evaluate(atThePhonesWidth), "true");
    }

    // The page before goes first.
    ASSERT_NO_FATAL_FAILURE(open({{"-w", "second"}}));
    EXPECT_EQ(browser().evaluate("localStorage.getItem('left')"), "null");
    EXPECT_EQ(browser().evaluate("devicePixelRatio"), "1");
    EXPECT_EQ(browser().evaluate(atThePhonesWidth), "false");
    const std::string pages = browser().pages();
    EXPECT_NE(pages.find("second"), std::string::npos) << pages;
    EXPECT_EQ(pages.find("first"), std::string::npos) << pages;
}

// ---------------------------------------------------------------------------
// Loading.

// The status line while the page loads, as the page's JSON gives it.
const std::string loadingLine = R"("Vemtor is loading\u2026")";

// A network on which the page's files take a second or so to come.
constexpr double slowBytesPerSecond = 400000.0;
constexpr double slowLatencyMs = 100.0;

// Watches the load from inside the page, before its own scripts run: the
// status line, and whether it is laid out to be seen, once the page has been
// read (before vemtor.js runs) and when the program begins its first frame
// (its first clear); and the line in the animation frame after that one,
// once the first frame shows.
const char* const loadingWatch = R"(
(() => {
  const line = () => {
    const status = document.getElementById('status');
    return [status.textContent, status.offsetHeight > 0];
  };
  window.loadingSeen = {shares: []};
  // The share of the files that the loading line's bar shows, each time it
  // changes, and the bar once the page has been read.
  const bar = () => {
    const loaded = document.getElementById('loaded');
    return loaded ? [loaded.value, loaded.max] : null;
  };
  new MutationObserver(() => {
    const shown = bar();
    if (shown && !('atFirstFrame' in loadingSeen))
      loadingSeen.shares.push(shown[0] / shown[1]);
  }).observe(document, {subtree: true, attributes: true, attributeFilter: ['value', 'max']});
  document.addEventListener('readystatechange', () => {
    if (document.readyState === 'interactive') {
      loadingSeen.onceRead = line();
      loadingSeen.barOnceRead = bar();
    }
  });
  const clear = WebGL2RenderingContext.prototype.clear;
  WebGL2RenderingContext.prototype.clear = function (mask) {
    if (!('atFirstFrame' in loadingSeen)) {
      loadingSeen.atFirstFrame = line();
      loadingSeen.barAtFirstFrame = bar();
      requestAnimationFrame(() => { loadingSeen.afterFirstFrame = line(); });
    }
    return clear.call(this, mask);
  };
})())";

// How the page's files were asked for: the wasm once, and before the js had
// come, the shader files before the wasm had come.
const char* const requestOrder = R"(
(() => {
  const of = (name) => performance.getEntriesByType('resource')
                                  .filter((entry) => entry.name.endsWith('/' + name));
  const js = of('vemtor.js')[0];
  const wasm = of('vemtor.wasm');
  const shaders = ['vertex.glsl', 'frag.glsl'].map((name) => of(name)[0]);
  return {
    wasmRequests: wasm.length,
    wasmAskedForBeforeTheJsCame: wasm[0].startTime < js.responseEnd,
    shadersAskedForBeforeTheWasmCame:
      shaders.every((shader) => shader.startTime < wasm[0].responseEnd)
  };
})())";

// How the loading line's share grew before the first frame: the changes that
// showed a share between none and all, whether it never went back, and
// whether it showed all of it at the first frame.
const char* const shareGrowth = R"(
(() => {
  const shares = loadingSeen.shares;
  const between = shares.filter((share) => share > 0 && share < 1);
  const [came, expected] = loadingSeen.barAtFirstFrame ?? [0, 0];
  return {
    sharesBetween: new Set(between).size,
    neverWentBack: shares.every((share, i) => i === 0 || share >= shares[i - 1]),
    allAtTheFirstFrame: came === expected && came > 0
  };
})())";

// The bar grows as the files come, from none at the first paint to all by
// the first frame, in several steps: one step at the end would say nothing
// of how much has come.
constexpr int fewestSharesSeen = 5;

TEST_P(WebPage, OnASlowNetworkThePageSaysItLoadsUntilTheFirstFrameAndAsksForEveryFileAtOnce)
{
    SKIP_UNLESS_ABLE(Ability::SlowNetwork);
    PageShow slowly;
    slowly.loading = {slowBytesPerSecond, slowLatencyMs, loadingWatch};
    ASSERT_NO_FATAL_FAILURE(open({}, slowly));
    ASSERT_TRUE(eventually(
        [&] {
            // Not before the page's document, which the watch comes with.
            return browser().evaluate("typeof loadingSeen === 'object' && "
                                      "'afterFirstFrame' in loadingSeen") == "true";
        },
        startSeconds))
        << "no frame was drawn\n"
        << consoleText(console());
    const std::string shown = "[" + loadingLine + ",true]";
    EXPECT_EQ(browser().evaluate("loadingSeen.onceRead"), shown);
    EXPECT_EQ(browser().evaluate("loadingSeen.atFirstFrame"), shown);
    EXPECT_EQ(browser().evaluate("loadingSeen.afterFirstFrame"), R"(["",false])");
    EXPECT_EQ(browser().evaluate("(([came, expected]) => came < expected)"
                                 "(loadingSeen.barOnceRead ?? [1, 1])"),
              "true")
        << "once read, the bar shows " << browser().evaluate("loadingSeen.barOnceRead");
    const std::string growth = browser().evaluate(shareGrowth);
    int between = 0;
    std::sscanf(growth.c_str(), "{\"sharesBetween\":%d", &between);
    EXPECT_GE(between, fewestSharesSeen) << growth;
    EXPECT_NE(growth.find(R"("neverWentBack":true,"allAtTheFirstFrame":true)"), std::string::npos)
        << growth << "; the shares: " << browser().evaluate("loadingSeen.shares");
    EXPECT_EQ(browser().evaluate(requestOrder),
              R"({"wasmRequests":1,"wasmAskedForBeforeTheJsCame":true,)"
              R"("shadersAskedForBeforeTheWasmCame":true})");
    ASSERT_NO_FATAL_FAILURE(waitForScene());
    EXPECT_TRUE(troubles(console()).empty()) << consoleText(console());
}

// Whether each of the page's files was asked for before any of them had
// come, and how often the wasm was.
const char* const requestsAtOnce = R"(
(() => {
  const entries = performance.getEntriesByType('resource');
  const of = (name) => entries.filter((entry) => entry.name.endsWith('/' + name));
  const files = ['vemtor.js', 'vemtor.wasm', 'vertex.glsl', 'frag.glsl'].map((n) => of(n)[0]);
  if (files.some((entry) => entry === undefined))
    return 'not every file has a resource timing entry';
  return {
    wasmRequests: of('vemtor.wasm').length,
    everyFileAskedForBeforeAnyCame: Math.max(...files.map((entry) => entry.startTime)) <
                                    Math.min(...files.map((entry) => entry.responseEnd))
  };
})())";

// A server that holds back its answers for the page's files until it has
// been asked for every one: a page that asked for one file only once another
// had come would show it in when its requests began (and would wait for the
// server's bound). The same server sends the wasm as a file of no known
// type, as many a static host does: the page compiles it from the one
// response once it is whole.
TEST_P(WebPage, EveryFileIsAskedForAtOnceAndAWasmOfAnotherTypeStillRuns)
{
    PageShow held;
    held.serving.holdUntilAllAskedFor = true;
    held.serving.wasmType = "application/octet-stream";
    ASSERT_NO_FATAL_FAILURE(open({}, held));
    ASSERT_TRUE(eventually(
        [&] {
            return browser().evaluate("clearsCounted > 0") == "true" ||
                   pageText().rfind("\"Vemtor stopped", 0) == 0;
        },
        startSeconds))
        << "no frame was drawn\n"
        << consoleText(console());
    ASSERT_EQ(pageText(), "\"\"") << consoleText(console());
    EXPECT_EQ(browser().evaluate(requestsAtOnce),
              R"({"wasmRequests":1,"everyFileAskedForBeforeAnyCame":true})");
    ASSERT_NO_FATAL_FAILURE(waitForScene());
    expectOrbitView(shot(), tolerance());
}

// The page's own: the seconds without a byte after which it says that the
// network is slow or gone.
constexpr double stallSeconds = 10.0;

// The wasm held back by the server: the page says, after its seconds, that
// nothing comes; once the wasm is let through, the words go and the scene
// draws. In one engine alone, Chromium, since it waits the page's seconds:
// the page's code is the same in every engine, and every other test there
// loads through its counted bodies.
class WebPageOnce : public WebPage {};

TEST_P(WebPageOnce, WhenNothingComesForAWhileThePageSaysTheNetworkIsSlowOrGone)
{
    SKIP_UNLESS_ABLE(Ability::HeldFile);
    PageShow withheld;
    withheld.holdWasm = true;
    ASSERT_NO_FATAL_FAILURE(open({}, withheld));
    std::string text;
    ASSERT_TRUE(eventually(
        [&] {
            text = pageText();
            return text.find("the network is slow or gone") != std::string::npos;
        },
        stallSeconds + settleSeconds))
        << "the page says " << text;
    EXPECT_EQ(text.rfind(loadingLine.substr(0, loadingLine.size() - 1), 0), 0u) << text;
    EXPECT_EQ(browser().evaluate("(b => b.value < b.max)(document.getElementById('loaded'))"),
              "true");
    browser().evaluate("fetch('/console-hook-in').then(() => 'let through')");
    ASSERT_NO_FATAL_FAILURE(waitForScene());
    EXPECT_EQ(pageText(), "\"\"");
    EXPECT_TRUE(troubles(console()).empty()) << consoleText(console());
}

INSTANTIATE_TEST_SUITE_P(In, WebPageOnce, ::testing::Values(Engine::Chromium),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// ---------------------------------------------------------------------------
// For every visitor (the web audit, tests/support/lighthouse.py, scores the
// same page as a whole).

// What the page offers a visitor besides the picture: zoom left to the
// visitor while fingers on the canvas stay the program's, the browser's own
// parts drawn dark, a description for search engines, words for a browser
// without scripts, and a canvas that a screen reader can name and describe
// with every key and touch that drives it.
const char* const forEveryVisitor = R"(
(() => {
  const canvas = document.getElementById('canvas');
  const description = (canvas.getAttribute('aria-describedby') || '').split(' ')
    .map((id) => document.getElementById(id)?.textContent ?? '').join(' ');
  const viewport = document.querySelector('meta[name=viewport]')?.content ?? '';
  return {
    zoomable: !/user-scalable\s*=\s*(no|0)|maximum-scale/.test(viewport),
    fingersOnTheCanvasAreTheProgramsOwn: getComputedStyle(canvas).touchAction === 'none',
    colorScheme: getComputedStyle(document.documentElement).colorScheme,
    described: (document.querySelector('meta[name=description]')?.content ?? '').length > 0,
    withoutScripts: [...document.querySelectorAll('noscript')]
      .some((words) => /needs JavaScript/.test(words.textContent)),
    canvasRole: canvas.getAttribute('role'),
    canvasNamed: (canvas.getAttribute('aria-label') ?? '').length > 0,
    keysUnsaid: ['Up', 'Down', 'V', 'P', 'Escape', 'touch', 'dragged']
      .filter((key) => !description.includes(key))
  };
})())";

TEST_P(WebPage, EveryVisitorCanZoomReadAndBeToldWhatTheCanvasIs)
{
    ASSERT_NO_FATAL_FAILURE(open({{"-w"}}));
    EXPECT_EQ(browser().evaluate(forEveryVisitor),
              R"({"zoomable":true,"fingersOnTheCanvasAreTheProgramsOwn":true,)"
              R"("colorScheme":"dark","described":true,"withoutScripts":true,)"
              R"("canvasRole":"img","canvasNamed":true,"keysUnsaid":[]})");
}

// ---------------------------------------------------------------------------
// Size.

// The query string is the command line: parts split at "&", URL-decoded,
// and only the first looked at, as argv[1] is on the desktop. The scenarios'
// WindowChoice runs the command lines of every platform as queries; these
// are the queries that only a page is given.
struct QueryCase {
    const char* name;
    const char* query;
    bool windowed;
};

void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.name;
}

class WebQuery : public WebRows<QueryCase> {};

TEST_P(WebQuery, WindowedOnlyWhenTheFirstPartBeginsWithDashW)
{
    PageShow asQueried;
    asQueried.query = row().query;
    ASSERT_NO_FATAL_FAILURE(openScene({}, asQueried));
    const Image image = shot();
    const std::string page = browser().evaluate("[innerWidth, innerHeight]");
    if (row().windowed) {
        EXPECT_EQ(image.width, windowedWidth);
        EXPECT_EQ(image.height, windowedHeight);
    } else {
        EXPECT_EQ("[" + std::to_string(image.width) + "," + std::to_string(image.height) + "]",
                  page);
    }
    expectOrbitView(image, tolerance());
}

INSTANTIATE_TEST_SUITE_P(
    Queries, WebQuery,
    ::testing::Combine(::testing::ValuesIn(engines()),
                       // Each part is decoded on its own: a later one that
                       // is not a valid escape leaves the first's -w standing.
                       ::testing::Values(QueryCase{"url_encoded", "?%2Dw", true},
                                         QueryCase{"a_later_part_badly_escaped", "?%2Dw&%ZZ",
                                                   true})),
    WebQuery::rowName);

TEST_P(WebPage, WithoutTheQueryTheCanvasFollowsTheBrowserWindow)
{
    ASSERT_NO_FATAL_FAILURE(openScene());
    press("v");
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{700, 900}, {1100, 500}}) {
        const std::string before = browser().evaluate("[innerWidth, innerHeight]");
        driver->resize(width, height);
        std::string inner;
        ASSERT_TRUE(eventually(
            [&] {
                inner = browser().evaluate("[innerWidth, innerHeight]");
                return inner != before;
            },
            settleSeconds))
            << "the window stayed " << before;
        Image image;
        ASSERT_TRUE(eventually(
            [&] {
                image = shot();
                return "[" + std::to_string(image.width) + "," + std::to_string(image.height) +
                           "]" ==
                       inner;
            },
            settleSeconds))
            << "the canvas is " << image.width << "x" << image.height << ", the page " << inner;
        expectRing(ringSettledAt(shots(), topViewHeight, tolerance()), topViewHeight, tolerance());
    }
    // Paused, a resize wakes the page to show the held picture at the new
    // size; back at the old one it is the very picture held, nothing having
    // advanced (in the top view only the sails move with time).
    press("p");
    Image held;
    ASSERT_TRUE(comesToHoldStill(shots(), held)) << "'p' did not pause";
    const std::string heldSize = browser().evaluate("[innerWidth, innerHeight]");
    driver->resize(700, 900);
    const Image resized = shotOnceItHolds(shots(), [&](const Image& image) {
        return image.height > image.width && ringLiesAt(image, topViewHeight, tolerance());
    });
    EXPECT_TRUE(resized.height > resized.width && ringLiesAt(resized, topViewHeight, tolerance()))
        << "resized while paused, the canvas shows no ring: " << savePicture(resized);
    driver->resize(1100, 500);
    const Image back = shotOnceItHolds(
        shots(), [&](const Image& image) { return differingPixels(held, image) == 0; });
    EXPECT_EQ(differingPixels(held, back), 0)
        << "back at " << heldSize << " the picture is not the one held: " << savePicture(back);
}

// ---------------------------------------------------------------------------
// Screens of high density: the picture is drawn in the screen's own pixels,
// which the screenshots are taken in.

// A phone as DevTools emulates one, upright and turned on its side.
const Device phone{390, 844, 3.0, true};
const Device turnedPhone{844, 390, 3.0, true};

std::string pixelSize(const Image& image)
{
    return "[" + std::to_string(image.width) + "," + std::to_string(image.height) + "]";
}

int pixelsNotOfTheScene(const Image& image, float tolerance)
{
    int count = image.width * image.height;
    for (const Rgb& colour : palette())
        count -= pixelsOf(image, colour, tolerance);
    return count;
}

// A phone, upright and then turned while paused. A picture upscaled from
// fewer pixels would blur every edge into colours the scene does not have.
// The browser clears a canvas it resizes, and the page shows the held
// picture again at the new size; in the top view only the sails move with
// time, so the picture turned back upright is the very one held when
// nothing advanced.
TEST_P(WebPage, APhoneGetsEveryPixelOfItsScreenUprightAndTurned)
{
    SKIP_UNLESS_ABLE(Ability::PhoneScreen);
    SKIP_UNLESS_ABLE(Ability::Touch);
    PageShow onAPhone;
    onAPhone.device = phone;
    ASSERT_NO_FATAL_FAILURE(openScene({}, onAPhone));
    // The viewport meta tag lays the page out at the phone's width, not at a desktop's.
    EXPECT_EQ(browser().evaluate("[innerWidth, innerHeight]"), "[390,844]");
    EXPECT_EQ(canvasPixels(), "[1170,2532]");
    const Image orbit = shot();
    ASSERT_EQ(pixelSize(orbit), "[1170,2532]");
    EXPECT_TRUE(onlySceneColours(orbit, tolerance()))
        << pixelsNotOfTheScene(orbit, tolerance()) << " of " << orbit.width * orbit.height
        << " pixels; the picture: " << savePicture(orbit);

    // The top view's ring where the camera puts it, first of all, and a
    // finger moving the eye as on any screen.
    press("v");
    expectUpAndDownMoveTheRing(
        shots(), [&](const std::string& keys) { dragThenTap(*driver, keys); }, tolerance());

    tap();
    Image held;
    ASSERT_TRUE(comesToHoldStill(shots(), held)) << "a tap did not pause";
    browser().emulate(turnedPhone);
    // A picture of the old size stretched to the new one, before the page
    // has followed, is no picture of the scene turned.
    const Image turned = shotOnceItHolds(shots(), [&](const Image& image) {
        return pixelSize(image) == "[2532,1170]" && ringLiesAt(image, topViewHeight, tolerance());
    });
    EXPECT_EQ(canvasPixels(), "[2532,1170]");
    ASSERT_EQ(pixelSize(turned), "[2532,1170]");
    constexpr Rgb black{0.0f, 0.0f, 0.0f};
    EXPECT_GT(pixelsOf(turned, ground, tolerance()), 0)
        << pixelsOf(turned, black, tolerance()) << " of " << turned.width * turned.height
        << " pixels are black";
    expectTopView(turned, tolerance());
    expectRing(turned, topViewHeight, tolerance());

    browser().emulate(phone);
    const Image upright = shotOnceItHolds(
        shots(), [&](const Image& image) { return differingPixels(held, image) == 0; });
    EXPECT_EQ(differingPixels(held, upright), 0)
        << "turned back upright the picture is not the one held: " << savePicture(upright);
}

// A desktop browser at 200 %: the canvas filling its window, where the
// page's style sheet sizes it, and windowed, where SDL does.
TEST_P(WebPage, AtTwoPixelsAPointTheCanvasHasTwiceItsSizeInPixels)
{
    PageShow atTwice;
    atTwice.browser.pixelRatio = 2.0;
    const std::string twiceTheCss =
        "(() => { const r = document.getElementById('canvas').getBoundingClientRect();"
        " return [2 * r.width, 2 * r.height]; })()";
    ASSERT_NO_FATAL_FAILURE(openScene({}, atTwice));
    const std::string filled = browser().evaluate(twiceTheCss);
    EXPECT_EQ(canvasPixels(), filled);
    press("v");
    const Image top = ringSettledAt(shots(), topViewHeight, tolerance());
    EXPECT_EQ(pixelSize(top), filled);
    expectRing(top, topViewHeight, tolerance());

    ASSERT_NO_FATAL_FAILURE(openScene({{"-w"}}, atTwice));
    EXPECT_EQ(canvasPixels(), "[" + std::to_string(2 * windowedWidth) + "," +
                                  std::to_string(2 * windowedHeight) + "]");
    EXPECT_EQ(browser().evaluate(twiceTheCss), canvasPixels());
}

// ---------------------------------------------------------------------------
// Every pixel of the screen, at every ratio: the canvas's backing store is
// its size in the screen's pixels, also where its CSS size times the ratio
// is no whole number (most phones, most zoom levels), and after a change of
// the ratio that no resize brings. One pixel short, the browser stretches the
// picture over the screen's pixels, and every edge blends into colours the
// scene does not have.

// What is done to the page before a look at it.
enum class PixelChange {
    None,    // the page as it opened
    Emulate, // shown on another screen (size, ratio or both)
    ZoomIn,  // the browser's next zoom level (Ctrl+plus)
    Resize,  // the browser's window resized
    // 'p', and the picture held still, where the page is told of a change
    // of its ratio unasked (a paused page's loop may wait for that)
    PauseWhereRatiosAreTold,
};

struct PixelStep {
    PixelChange change;
    Device device; // the screen, for Emulate; the window's size, for Resize
};

struct PixelCase {
    const char* name;
    std::vector<Ability> needs;
    std::optional<Device> screen;              // emulated from the start
    std::optional<std::pair<int, int>> window; // the browser's window, from the start
    std::vector<PixelStep> steps;
};

void PrintTo(const PixelCase& c, std::ostream* os)
{
    *os << c.name;
}

class WebPixels : public WebRows<PixelCase> {
  protected:
    void change(const PixelStep& step)
    {
        switch (step.change) {
        case PixelChange::None: break;
        case PixelChange::Emulate: browser().emulate(step.device); break;
        case PixelChange::ZoomIn: press("Ctrl+equal"); break;
        case PixelChange::Resize: driver->resize(step.device.width, step.device.height); break;
        case PixelChange::PauseWhereRatiosAreTold: {
            if (!web().lacks(Ability::RatioChangeTold).empty())
                break;
            press("p");
            Image held;
            ASSERT_TRUE(comesToHoldStill(shots(), held)) << "p did not pause";
            break;
        }
        }
    }

    // The canvas laid on the screen's pixels, as the page's layout puts it
    // there: its CSS box times the ratio, each side rounded, since it lies at
    // the page's origin. "[width,height]".
    std::string devicePixels()
    {
        return browser().evaluate(
            "(() => { const r = document.getElementById('canvas').getBoundingClientRect();"
            " return [Math.round(r.width * devicePixelRatio),"
            " Math.round(r.height * devicePixelRatio)]; })()");
    }
    // The size of a picture of the canvas in the screen's pixels. Firefox's
    // screenshots are cut to the CSS box times the ratio rounded down.
    std::string pictureOfIt()
    {
        if (engine() != Engine::Firefox)
            return devicePixels();
        return browser().evaluate(
            "(() => { const r = document.getElementById('canvas').getBoundingClientRect();"
            " return [Math.floor(r.width * devicePixelRatio),"
            " Math.floor(r.height * devicePixelRatio)]; })()");
    }
};

int coloursIn(const Image& image)
{
    std::set<std::tuple<int, int, int>> colours;
    constexpr float levels = 255.0f;
    for (const Rgb& pixel : image.pixels)
        colours.insert({static_cast<int>(std::lround(pixel.r * levels)),
                        static_cast<int>(std::lround(pixel.g * levels)),
                        static_cast<int>(std::lround(pixel.b * levels))});
    return static_cast<int>(colours.size());
}

// In the top view, where the ring shows that the scene is fitted to the
// canvas's pixels, each change is judged once the page has followed it: the
// backing store is the canvas's size in the screen's pixels, and so is the
// picture, which holds only the scene's colours. The figures of each look
// are written out, for the record of what a change did.
TEST_P(WebPixels, TheCanvasHasAPixelOnEachOfTheScreensWithOnlyTheScenesColours)
{
    const PixelCase& c = row();
    for (const Ability ability : c.needs)
        SKIP_UNLESS_ABLE(ability);
    PageShow shown;
    shown.device = c.screen;
    ASSERT_NO_FATAL_FAILURE(openScene({}, shown));
    if (c.window) {
        const std::string before = browser().evaluate("[innerWidth, innerHeight]");
        driver->resize(c.window->first, c.window->second);
        ASSERT_TRUE(
            eventually([&] { return browser().evaluate("[innerWidth, innerHeight]") != before; },
                       settleSeconds))
            << "the window stayed " << before;
    }
    press("v");
    ASSERT_TRUE(
        ringLiesAt(ringSettledAt(shots(), topViewHeight, tolerance()), topViewHeight, tolerance()))
        << "v did not give the top view";
    for (size_t i = 0; i < c.steps.size(); ++i) {
        ASSERT_NO_FATAL_FAILURE(change(c.steps[i]));
        if (c.steps[i].change == PixelChange::PauseWhereRatiosAreTold)
            continue;
        std::string expected;
        std::string backing;
        Image picture;
        const bool followed = eventually(
            [&] {
                expected = devicePixels();
                backing = canvasPixels();
                picture = browser().deviceShot();
                return backing == expected && pixelSize(picture) == pictureOfIt() &&
                       ringLiesAt(picture, topViewHeight, tolerance());
            },
            settleSeconds);
        const int blended = pixelsNotOfTheScene(picture, tolerance());
        const std::string look =
            std::string(c.name) + " step " + std::to_string(i) + " at " +
            browser().evaluate("devicePixelRatio") + ": backing " + backing + " on " + expected +
            ", picture " + pixelSize(picture) + ", " + std::to_string(blended) + " of " +
            std::to_string(picture.width * picture.height) + " pixels blended, " +
            std::to_string(coloursIn(picture)) + " colours";
        std::cout << "device pixels: " << nameOf(engine()) << " " << look << std::endl;
        EXPECT_TRUE(followed) << look << "; the picture: " << savePicture(picture);
        EXPECT_EQ(blended, 0) << look << "; the picture: " << savePicture(picture);
        expectRing(picture, topViewHeight, tolerance());
    }
}

// Ratios whose products with a phone's or a window's CSS size are no whole
// numbers: 412 x 915 at 2.625 is 1081.5 x 2401.875 pixels, a window of
// 1001 x 677 at 110 % is 910 CSS pixels wide. Ratios changed with no resize
// (a window taken to another screen): the last while paused where the page is
// told of the change unasked, so that the picture held is shown again at the
// new size.
const std::vector<PixelCase>& pixelCases()
{
    static const std::vector<PixelCase> cases = {
        {"phones_at_2_625_and_2_75",
         {Ability::PhoneScreen},
         Device{412, 915, 2.625, true},
         {},
         {{PixelChange::None, {}}, {PixelChange::Emulate, Device{393, 851, 2.75, true}}}},
        {"a_1001x677_window_zoomed_to_110_and_125_percent",
         {Ability::BrowserZoom},
         {},
         std::pair<int, int>{1001, 677},
         {{PixelChange::ZoomIn, {}}, {PixelChange::ZoomIn, {}}}},
        {"ratio_1_then_2_then_1_5_at_one_size",
         {Ability::RatioChange},
         Device{1000, 700, 1.0, false},
         {},
         {{PixelChange::Emulate, Device{1000, 700, 2.0, false}},
          {PixelChange::PauseWhereRatiosAreTold, {}},
          {PixelChange::Emulate, Device{1000, 700, 1.5, false}}}},
        {"the_narrowest_window",
         {Ability::NarrowestWindow},
         {},
         {},
         {{PixelChange::Resize, Device{300, 600, 1.0, false}}}},
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ratios, WebPixels,
                         ::testing::Combine(::testing::ValuesIn(engines()),
                                            ::testing::ValuesIn(pixelCases())),
                         WebPixels::rowName);

// ---------------------------------------------------------------------------
// The browser's own: its keys, its scrolling, its graphics.

std::string scrolled(Browser& browser)
{
    return browser.evaluate("[scrollX, scrollY]");
}

// Whether the canvas's bottom lies inside the browser's window, scrollbars
// left out.
bool canvasBottomShows(Browser& browser)
{
    return browser.evaluate("document.getElementById('canvas').getBoundingClientRect().bottom <= "
                            "document.documentElement.clientHeight") == "true";
}

// The program takes only its own keys: the browser's shortcuts work on the
// page, and the program's keys still reach it.
TEST_P(WebPage, TheBrowsersReloadKeysStayTheBrowsers)
{
    SKIP_UNLESS_ABLE(Ability::ReloadKeys);
    ASSERT_NO_FATAL_FAILURE(openScene());
    for (const std::string reload : {"F5", "Ctrl+r"}) {
        browser().evaluate("window.beforeTheKey = true");
        press(reload);
        EXPECT_TRUE(
            eventually([&] { return browser().evaluate("typeof beforeTheKey") == "\"undefined\""; },
                       settleSeconds))
            << reload << " did not reload the page";
        ASSERT_NO_FATAL_FAILURE(waitForScene());
    }
}

// Ctrl+p would print, Ctrl+v paste: where the driver's keys reach the
// browser's own shortcuts (Chromium's), this listener, on before the page's
// own, keeps the browser from them. It stops nothing, so the page's filter
// and SDL's handlers get every key as they would.
const char* const noBrowserShortcuts = R"(
addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.altKey || event.metaKey)
    event.preventDefault();
}, true);)";

TEST_P(WebPage, TheBrowsersKeysStayTheBrowsers)
{
    PageShow shortcutsKept;
    shortcutsKept.loading.before = noBrowserShortcuts;
    ASSERT_NO_FATAL_FAILURE(openScene({}, shortcutsKept));
    // Tab moves the focus on to the next thing that takes it.
    browser().evaluate(
        "document.body.insertAdjacentHTML('beforeend', '<a href=\"#\" id=\"next\">next</a>')");
    press("Tab");
    EXPECT_TRUE(
        eventually([&] { return browser().evaluate("document.activeElement.id") == "\"next\""; },
                   settleSeconds))
        << "Tab left the focus on " << browser().evaluate("document.activeElement.tagName");

    press("v");
    expectTopView(ringSettledAt(shots(), topViewHeight, tolerance()), tolerance());
    constexpr float twoSteps = 1.0f;
    press("Up Up");
    EXPECT_TRUE(ringLiesAt(ringSettledAt(shots(), topViewHeight + twoSteps, tolerance()),
                           topViewHeight + twoSteps, tolerance()))
        << "Up did not raise the eye";
    press("Down Down");
    EXPECT_TRUE(
        ringLiesAt(ringSettledAt(shots(), topViewHeight, tolerance()), topViewHeight, tolerance()))
        << "Down did not lower the eye";

    // The program's keys with Ctrl, Alt or Meta held are shortcuts, never
    // the program's: the view, the pause and the eye stay as they were. The
    // plain Up after them is the program's, and once it shows, so would
    // everything before it.
    press("Ctrl+v Alt+v Meta+v Ctrl+p Ctrl+Up Up");
    constexpr float oneStep = 0.5f;
    EXPECT_TRUE(ringLiesAt(ringSettledAt(shots(), topViewHeight + oneStep, tolerance()),
                           topViewHeight + oneStep, tolerance()))
        << "a key with a modifier moved the eye or switched the view";
    EXPECT_TRUE(web().drawsSomeFrames()) << "a key with a modifier paused the scene";
    press("Down v");
    const Image orbit = shotOnceItHolds(shots(), [&](const Image& image) {
        return near(image.at(image.width / 2, 0), background, tolerance());
    });
    expectOrbitView(orbit, tolerance());
}

// A full-page canvas never scrolls, also on a page that something has made
// taller than the window (an element of its own, a browser extension's):
// neither End nor the wheel moves it. A scroll that End or the wheel starts
// shows within a frame or two, far within the time watched.
TEST_P(WebPage, AFullPageCanvasStaysPutOnAPageTallerThanTheWindow)
{
    constexpr double noScrollSeconds = 1.0;
    ASSERT_NO_FATAL_FAILURE(openScene());
    browser().evaluate("document.body.insertAdjacentHTML('beforeend',"
                       " '<div style=\"height: 300vh\"></div>')");
    ASSERT_EQ(browser().evaluate("document.documentElement.scrollHeight > innerHeight"), "true");
    press("End");
    if (web().lacks(Ability::WheelScrolling).empty()) {
        const auto [x, y] = centre();
        browser().wheel(x, y, 100.0f);
    }
    EXPECT_TRUE(holdsThroughout([&] { return scrolled(browser()) == "[0,0]"; }, noScrollSeconds))
        << "the page scrolled to " << scrolled(browser());
}

// A windowed canvas in a browser window lower than it can be scrolled to:
// by the page, by the wheel over the canvas and by the End key. Left and
// Right, which the program does not read, do not scroll the page sideways.
TEST_P(WebPage, WindowedInALowBrowserWindowTheRestOfTheCanvasCanBeScrolledTo)
{
    SKIP_UNLESS_ABLE(Ability::WheelScrolling);
    ASSERT_NO_FATAL_FAILURE(openScene({{"-w"}}));
    // Held still, since nothing here needs it to move: a drawing page takes
    // the cores a busy machine lacks.
    press("p");
    const std::string before = browser().evaluate("innerHeight");
    driver->resize(700, 500);
    ASSERT_TRUE(
        eventually([&] { return browser().evaluate("innerHeight") != before; }, settleSeconds))
        << "the window stayed " << before << " high";
    EXPECT_EQ(browser().evaluate("document.documentElement.scrollHeight > innerHeight"), "true");
    ASSERT_FALSE(canvasBottomShows(browser()));

    browser().evaluate("scrollTo(0, document.documentElement.scrollHeight)");
    EXPECT_TRUE(eventually([&] { return canvasBottomShows(browser()); }, settleSeconds))
        << "scrollTo left the page at " << scrolled(browser());

    browser().evaluate("scrollTo(0, 0)");
    const auto [x, y] = centre();
    browser().wheel(x, y / 2.0f, 100.0f);
    EXPECT_TRUE(eventually([&] { return scrolled(browser()) != "[0,0]"; }, settleSeconds))
        << "the wheel over the canvas did not scroll the page";

    browser().evaluate("scrollTo(0, 0)");
    // Right goes first: once End has scrolled, it would have too.
    press("Right End");
    EXPECT_TRUE(eventually([&] { return canvasBottomShows(browser()); }, settleSeconds))
        << "End left the page at " << scrolled(browser());
    EXPECT_EQ(browser().evaluate("scrollX"), "0") << "Right scrolled the page";
}

// While the browser has taken the WebGL context the page says so; given
// back, the program starts again (the page reloads itself, with its query)
// and draws and moves without a hand on the reload button.
TEST_P(WebPage, ALostContextIsSaidOnThePageAndThePageStartsAgainWhenItComesBack)
{
    ASSERT_NO_FATAL_FAILURE(openScene({{"-w"}}));
    const std::string said = pageText();
    // Woken from a pause, the first frame advances by the whole time paused.
    press("p");
    Image held;
    ASSERT_TRUE(comesToHoldStill(shots(), held)) << "'p' did not pause";
    const std::string drawn = browser().evaluate("clearsCounted");
    press("p");
    EXPECT_TRUE(
        eventually([&] { return browser().evaluate("clearsCounted") != drawn; }, settleSeconds))
        << "'p' after the pause drew nothing";
    const double turned = std::atof(browser().evaluate(firstTurnAfterThePause()).c_str());
    constexpr double wholePause = 1.0;
    constexpr double timingShare = 0.1;
    EXPECT_NEAR(turned, wholePause, timingShare)
        << "the first frame after the pause turned the orbit by that share of the time paused";
    // Lost while paused, when a key would otherwise wake the loop to draw.
    press("p");
    ASSERT_TRUE(comesToHoldStill(shots(), held)) << "'p' did not pause";
    browser().evaluate(R"(
      (() => { const gl = document.getElementById('canvas').getContext('webgl2');
               window.contextLoss = gl.getExtension('WEBGL_lose_context');
               contextLoss.loseContext(); })())");
    EXPECT_TRUE(eventually(
        [&] {
            const std::string text = pageText();
            return text != said && !text.empty() && text != "\"\"";
        },
        settleSeconds))
        << "the page says nothing of the lost context: " << pageText();
    // Until the context comes back the program waits, not ended, and the
    // page keeps saying why; 'p', which would let the scene move, draws
    // nothing on the lost context.
    const std::string lost = pageText();
    press("p");
    constexpr int someFrames = 30;
    EXPECT_EQ(browser().evaluate(clearsOverFrames(someFrames) + ".then(([a, b]) => b - a)"), "0")
        << "frames were drawn on the lost context";
    EXPECT_TRUE(driver->running()) << "the program ended: " << pageText();
    EXPECT_EQ(pageText(), lost) << consoleText(console());

    browser().evaluate("contextLoss.restoreContext()");
    ASSERT_TRUE(eventually(
        [&] { return browser().evaluate("typeof contextLoss") == "\"undefined\""; }, settleSeconds))
        << "the page did not start again\n"
        << consoleText(console());
    ASSERT_NO_FATAL_FAILURE(waitForScene());
    const Image image = shot();
    EXPECT_EQ(pixelSize(image),
              "[" + std::to_string(windowedWidth) + "," + std::to_string(windowedHeight) + "]");
    expectOrbitView(image, tolerance());
    EXPECT_TRUE(eventually(
        [&] { return differingPixels(image, shot()) > image.width * image.height / 100; },
        settleSeconds))
        << "the scene does not move";
    EXPECT_EQ(pageText(), "\"\"");

    // Lost while it draws, the loop stops as it does paused.
    browser().evaluate(R"(
      (() => { const gl = document.getElementById('canvas').getContext('webgl2');
               window.contextLoss = gl.getExtension('WEBGL_lose_context');
               contextLoss.loseContext(); })())");
    EXPECT_TRUE(eventually([&] { return pageText() == lost; }, settleSeconds))
        << "the page says nothing of a context lost while drawing: " << pageText();
    EXPECT_EQ(browser().evaluate(clearsOverFrames(someFrames) + ".then(([a, b]) => b - a)"), "0")
        << "frames were drawn on a context lost while drawing";
    EXPECT_TRUE(troubles(console()).empty()) << consoleText(console());
}

// ---------------------------------------------------------------------------
// Files.

// A shader file of 12 MiB, far more than the memory the page starts with and
// within the 16 MiB the program reads: the memory grows, and the scene shows.
TEST_P(WebPage, AShaderFileOf12MiBStillDrawsTheScene)
{
    PageShow largeFrag;
    largeFrag.changeFiles = [](const std::string& folder) {
        const fs::path frag = fs::path(folder) / "frag.glsl";
        std::string text = readFile(frag.string());
        constexpr size_t size = size_t{12} * 1024 * 1024;
        const std::string comment = "// " + std::string(76, '-') + "\n";
        while (text.size() + comment.size() <= size)
            text += comment;
        text.append(size - text.size(), '\n');
        std::ofstream(frag, std::ios::binary) << text;
    };
    ASSERT_NO_FATAL_FAILURE(open({}, largeFrag));
    // A program that cannot grow its memory aborts, and the page says so:
    // the browser's own pictures, before the driver's wait for a frame.
    ASSERT_TRUE(eventually(
        [&] {
            return pixelsOf(browser().shot(), ground, tolerance()) > 0 ||
                   pageText().rfind("\"Vemtor stopped", 0) == 0;
        },
        startSeconds))
        << "no frame showed the ground\n"
        << consoleText(console());
    ASSERT_EQ(pageText(), "\"\"");
    ASSERT_NO_FATAL_FAILURE(waitForShow());
    EXPECT_TRUE(web().drawsSomeFrames()) << "the page stopped drawing";
    expectOrbitView(shot(), tolerance());
}

// ---------------------------------------------------------------------------
// The end.

// After Escape the page offers to start the program again; the link, a
// finger's tap on it, brings the page back with its query, its command
// line, and the program draws its scene again. The address has a fragment
// too, which a link to it would only scroll to.
TEST_P(WebPage, AfterEscapeALinkStartsItAgainWithTheSameQuery)
{
    ASSERT_NO_FATAL_FAILURE(openScene({{"-w", "again"}}));
    const std::string query = browser().evaluate("location.search");
    browser().evaluate("location.hash = 'end'");
    press("Escape");
    const std::string ended = "\"Vemtor has ended. Start it again\"";
    ASSERT_TRUE(eventually([&] { return pageText() == ended; }, quitSeconds))
        << "the page says " << pageText();
    browser().evaluate("window.beforeTheLink = true");
    float x = 0.0f;
    float y = 0.0f;
    std::sscanf(browser()
                    .evaluate("(() => { const r = document.querySelector('#status a')"
                              ".getBoundingClientRect();"
                              " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                    .c_str(),
                "[%f,%f]", &x, &y);
    browser().touch({{x, y}});
    ASSERT_TRUE(
        eventually([&] { return browser().evaluate("typeof beforeTheLink") == "\"undefined\""; },
                   settleSeconds))
        << "the link did not start the page again; it says " << pageText();
    ASSERT_NO_FATAL_FAILURE(waitForScene());
    EXPECT_EQ(browser().evaluate("location.search"), query);
    const Image image = shot();
    EXPECT_EQ(pixelSize(image),
              "[" + std::to_string(windowedWidth) + "," + std::to_string(windowedHeight) + "]");
    expectOrbitView(image, tolerance());
    EXPECT_EQ(pageText(), "\"\"");
}

// ---------------------------------------------------------------------------
// Shader files that make no valid program: the program runs and draws only
// the background, and the page says so, with the program's first failure
// line, while the console keeps every line as the program wrote it.

// A fragment shader of more than the program reads: one byte over 16 MiB.
std::string overTheLimit()
{
    constexpr size_t limit = size_t{16} * 1024 * 1024;
    return std::string(limit + 1, '\n');
}

// Bytes of no text, a NUL among them, as a file that is not a shader is.
std::string binary()
{
    std::string bytes;
    for (int round = 0; round < 4; ++round)
        for (int byte = 255; byte >= 0; --byte)
            bytes += static_cast<char>(byte);
    return bytes;
}

// A fragment shader that no compiler takes, whose error line names a word
// longer than the page's line.
std::string notCompiling()
{
    return "#version 300 es\nprecision mediump float;\nvoid main() { " + std::string(150, 'w') +
           " GLSL }\n";
}

struct BadShaderCase {
    const char* name;
    const char* file;
    std::optional<std::string> text; // nothing: the server does not have it
    const char* logged;              // how a line of the program's console begins
    const char* said;                // how the page's line goes on after saying it cannot draw
};

void PrintTo(const BadShaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class WebBadShader : public WebRows<BadShaderCase> {};

const std::string cannotDraw = "\"Vemtor cannot draw its scene: ";
// The page's whole text once it has said why: one line of printable ASCII
// (an ellipsis where it was cut), not longer than a line, and what the
// visitor can do on the next.
const char* const saidOnOneLine = "/^Vemtor cannot draw its scene: "
                                  "[\\x20-\\x7e\\u2026]{1,120}\\nReload the page to try again\\.$/"
                                  ".test(document.getElementById('status').textContent)";

TEST_P(WebBadShader, AProgramThatIsNotValidIsSaidOnThePage)
{
    const BadShaderCase& c = row();
    ASSERT_NO_FATAL_FAILURE(open({{"-w"}, {{c.file, c.text}}}));
    std::string text;
    EXPECT_TRUE(eventually(
        [&] {
            text = pageText();
            return text.rfind(cannotDraw, 0) == 0;
        },
        startSeconds))
        << "the page says " << text << "\n"
        << consoleText(console());
    EXPECT_EQ(text.substr(0, cannotDraw.size() + std::string(c.said).size()), cannotDraw + c.said);
    EXPECT_EQ(browser().evaluate(saidOnOneLine), "true") << text;
    const std::vector<std::string> lines = programLines(console());
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(c.logged, 0) == 0; }),
              lines.end())
        << consoleText(console());
}

INSTANTIATE_TEST_SUITE_P(
    Files, WebBadShader,
    ::testing::Combine(
        ::testing::ValuesIn(engines()),
        ::testing::Values(
            BadShaderCase{"no_frag", "frag.glsl", std::nullopt,
                          "Could not open shader file frag.glsl",
                          "Could not open shader file frag.glsl\\n"},
            BadShaderCase{"no_vertex", "vertex.glsl", std::nullopt,
                          "Could not open shader file vertex.glsl",
                          "Could not open shader file vertex.glsl\\n"},
            BadShaderCase{"empty_frag", "frag.glsl", "",
                          "Failed to compile shader: ", "Shader compile log: "},
            BadShaderCase{"binary_frag", "frag.glsl", binary(),
                          "Failed to compile shader: ", "Shader compile log: "},
            BadShaderCase{"frag_over_16_mib", "frag.glsl", overTheLimit(),
                          "Could not read shader file frag.glsl: larger than 16 MiB",
                          "Could not read shader file frag.glsl: larger than 16 MiB\\n"},
            BadShaderCase{"frag_not_compiling", "frag.glsl", notCompiling(),
                          "Failed to compile shader: #version 300 es", "Shader compile log: "})),
    WebBadShader::rowName);

// ---------------------------------------------------------------------------
// An app.

// The server a page of the app comes from: the project's, or a plain static
// host, which sends only Last-Modified.
struct HostCase {
    const char* name;
    bool plain;
};

void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << c.name;
}

class WebApp : public WebRows<HostCase> {
  protected:
    // The state of the page's active service worker: "none" without one.
    std::string worker()
    {
        return browser().evaluate("(async () => { const r = await "
                                  "navigator.serviceWorker?.getRegistration();"
                                  " return r?.active?.state ?? 'none'; })()");
    }
    // Reloads the page, as the browser's reload button does, and waits for
    // the new document's frames.
    void reload()
    {
        browser().evaluate("(() => { window.leftByTheReload = true;"
                           " setTimeout(() => location.reload(), 0); return true; })()");
        ASSERT_TRUE(eventually(
            [&] {
                return browser().evaluate("typeof leftByTheReload === 'undefined' && "
                                          "document.getElementById('canvas') !== null") == "true";
            },
            startSeconds))
            << "the page did not reload";
        // The scene, perhaps in another colour.
        ASSERT_NO_FATAL_FAILURE(waitForShow(false));
        web().drawsSomeFrames();
    }
    // Whether the canvas shows the ground in the changed shader's colour.
    bool groundChanged();
};

// A fragment stage that turns each mesh's colour round, blue for red: the
// ground comes out brown, which no mesh of the scene is.
const char* const turnedFrag = R"(#version 300 es
precision mediump float;
uniform vec3 color;
out vec4 fragColor;
void main()
{
    fragColor = vec4(color.bgr, 1.0);
}
)";
constexpr Rgb turnedGround{ground.b, ground.g, ground.r};

bool WebApp::groundChanged()
{
    Image image;
    eventually(
        [&] {
            image = shot();
            return pixelsOf(image, ground, tolerance()) > 0 ||
                   pixelsOf(image, turnedGround, tolerance()) > 0;
        },
        startSeconds);
    return pixelsOf(image, turnedGround, tolerance()) > image.width * image.height / 20;
}

// What the page tells a browser that installs it: its manifest (names, start,
// full screen, the scene's colours), its icons as they come and its tab's,
// and whether the maskable icon keeps everything but its background inside
// the circle of 0.4 of its size that launchers keep whatever shape they cut.
const char* const installedAs = R"(
(async () => {
  const link = document.querySelector('link[rel=manifest]');
  if (link === null)
    return 'no manifest';
  const manifest = await (await fetch(link.href)).json();
  const loaded = async (address) => {
    const image = new Image();
    image.src = new URL(address, link.href);
    await image.decode();
    return image;
  };
  const sky = [0, 0, 128, 255];
  const safe = (image) => {
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const radius = 0.4 * canvas.width;
    for (let y = 0; y < canvas.height; y++)
      for (let x = 0; x < canvas.width; x++) {
        const dx = x + 0.5 - canvas.width / 2, dy = y + 0.5 - canvas.height / 2;
        const at = 4 * (y * canvas.width + x);
        if (dx * dx + dy * dy > radius * radius &&
            sky.some((value, i) => Math.abs(pixels[at + i] - value) > 2))
          return false;
      }
    return true;
  };
  const icons = [];
  for (const icon of manifest.icons) {
    const image = await loaded(icon.src);
    icons.push(image.naturalWidth + 'x' + image.naturalHeight + ' ' + icon.purpose +
               (icon.purpose === 'maskable' ? (safe(image) ? ' safe' : ' unsafe') : ''));
  }
  const tab = await loaded(document.querySelector('link[rel=icon]').href);
  return {name: manifest.name, shortName: manifest.short_name,
          start: new URL(manifest.start_url, link.href).pathname, display: manifest.display,
          background: manifest.background_color, theme: manifest.theme_color, icons: icons,
          themeColor: document.querySelector('meta[name=theme-color]')?.content,
          tabIcon: tab.naturalWidth + 'x' + tab.naturalHeight};
})())";

const std::string installedAsExpected =
    R"({"name":"Vemtor","shortName":"Vemtor","start":"/index.html","display":"fullscreen",)"
    R"("background":"#000080","theme":"#000080","icons":["192x192 any","512x512 any",)"
    R"("512x512 maskable safe"],"themeColor":"#000080","tabIcon":"32x32"})";

// The browser's copies of a host's files that sends only Last-Modified are
// fresh, by its heuristics, for a tenth of their age: files deployed a day
// ago for over two hours, in which a plain reload takes them unasked.
void deployedADayAgo(const std::string& folder)
{
    const auto dayAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& entry : fs::directory_iterator(folder))
        fs::last_write_time(entry.path(), dayAgo);
}

// Installed by its first visit, the page starts on the next with no server at
// all; and a file changed behind the running server (the browser's cache in
// play, as a visitor's is) runs within two reloads, also from a plain host.
// The worker keeps one set of files, its build's: an older set goes once a
// new worker is active.
TEST_P(WebApp, InstalledItStartsWithNoNetworkAndRunsAChangedFileWithinTwoReloads)
{
    PageShow show;
    show.serving.plainHost = row().plain;
    show.changeFiles = deployedADayAgo;
    // Chromium installs no page of an off-the-record context.
    show.browser.ownContext = engine() == Engine::Chromium;
    ASSERT_NO_FATAL_FAILURE(openScene({}, show));
    EXPECT_EQ(browser().evaluate(installedAs), installedAsExpected);
    if (engine() == Engine::Chromium) {
        const std::string errors = browser().devtools("Page.getInstallabilityErrors");
        EXPECT_NE(errors.find(R"({"result":{"installabilityErrors":[]})"), std::string::npos)
            << errors;
    }
    ASSERT_TRUE(eventually([&] { return worker() == "\"activated\""; }, startSeconds))
        << "no service worker is active: " << worker() << "\n"
        << consoleText(console());
    const std::string kept = browser().evaluate("caches.keys()");
    ASSERT_EQ(kept.rfind("[\"vemtor-", 0), 0u) << kept;
    ASSERT_EQ(kept.find(','), std::string::npos) << kept;

    // A new frag.glsl, and a new worker beside the older build's kept set.
    EXPECT_EQ(browser().evaluate("caches.open('vemtor-of-an-older-build').then(() => true)"),
              "true");
    const fs::path folder = web().servedFolder();
    std::ofstream(folder / "frag.glsl", std::ios::binary) << turnedFrag;
    std::ofstream(folder / "sw.js", std::ios::app) << "// built again\n";
    bool changed = false;
    for (int reloads = 0; reloads < 2 && !changed; ++reloads) {
        ASSERT_NO_FATAL_FAILURE(reload());
        changed = groundChanged();
    }
    ASSERT_TRUE(changed) << "after two reloads the page still runs the frag.glsl before";
    EXPECT_EQ(pageText(), "\"\"");
    EXPECT_TRUE(
        eventually([&] { return browser().evaluate("caches.keys()") == kept; }, settleSeconds))
        << browser().evaluate("caches.keys()");

    web().stopServer();
    ASSERT_NO_FATAL_FAILURE(reload());
    EXPECT_TRUE(groundChanged()) << "offline, the page does not draw with the last frag.glsl";
    EXPECT_EQ(pageText(), "\"\"");
}

// How the service worker's install ends, as a registration of the test's
// own sees it: a registration of the page's script that is there already is
// the same one, and one whose install failed has gone and is made again.
const char* const installEnds = R"(
(async () => {
  const registration = await navigator.serviceWorker.register('sw.js');
  const worker = registration.installing || registration.waiting || registration.active;
  const ended = () => worker.state === 'activated' || worker.state === 'redundant';
  if (!ended())
    await new Promise((resolve) => worker.addEventListener('statechange', () => {
      if (ended())
        resolve();
    }));
  return worker.state;
})())";

// A server whose files are not all one build's (a vemtor.js of another
// beside this build's vemtor.wasm, as a copy cut short leaves them) gives
// the worker no set to keep: a set of them would run the two together with
// no network. Online, the page runs what the server has.
TEST_P(WebPage, TheWorkerKeepsNoSetOfFilesThatAreNotAllOfItsBuild)
{
    PageShow show;
    show.changeFiles = [](const std::string& folder) {
        std::ofstream(fs::path(folder) / "vemtor.js", std::ios::app) << "\n// another build\n";
    };
    ASSERT_NO_FATAL_FAILURE(openScene({}, show));
    EXPECT_EQ(browser().evaluate(installEnds), "\"redundant\"");
    EXPECT_EQ(browser().evaluate("caches.keys()"), "[]");
}

// Rows of a plain host alone, whose server can hold a file back.
class WebAppLoadCut : public WebApp {};

// The network lost in the middle of a page's load, after the server's
// vemtor.js of a new build and before its vemtor.wasm, with frag.glsl cut
// short on its way: the page that came from the server must not run the new
// vemtor.js with the kept vemtor.wasm of the build before. It stops and
// says so; the next load, with no network, runs the kept set whole, with
// the frag.glsl that last came whole.
TEST_P(WebAppLoadCut, APageFromTheServerNeverRunsItsFilesWithKeptOnesOfAnotherBuild)
{
    PageShow show;
    show.serving.plainHost = true;
    ASSERT_NO_FATAL_FAILURE(openScene({}, show));
    ASSERT_TRUE(eventually([&] { return worker() == "\"activated\""; }, startSeconds))
        << "no service worker is active: " << worker();
    const fs::path folder = web().servedFolder();
    std::ofstream(folder / "vemtor.js", std::ios::app) << "\n// another build\n";
    std::ofstream(folder / "vemtor.wasm.hold").close();
    std::ofstream(folder / "frag.glsl.cut").close();
    browser().evaluate("(() => { window.leftByTheReload = true;"
                       " setTimeout(() => location.reload(), 0); return true; })()");
    ASSERT_TRUE(eventually([&] { return fs::exists(folder / "vemtor.wasm.held"); }, startSeconds))
        << "the reloaded page did not ask for vemtor.wasm";
    web().stopServer();
    std::string said;
    EXPECT_TRUE(eventually(
        [&] {
            said = pageText();
            return said.rfind("\"Vemtor stopped: ", 0) == 0;
        },
        startSeconds))
        << "the page says " << said;
    EXPECT_EQ(browser().evaluate("typeof leftByTheReload === 'undefined' && clearsCounted"), "0")
        << "the page ran";

    ASSERT_NO_FATAL_FAILURE(reload());
    EXPECT_GT(pixelsOf(shot(), ground, tolerance()), 0) << "offline, the kept set does not run";
    EXPECT_EQ(pageText(), "\"\"");
}

// Every engine from a plain host, the hardest to update from; Chromium from
// the project's server too.
std::vector<std::tuple<Engine, HostCase>> appRows()
{
    std::vector<std::tuple<Engine, HostCase>> rows;
    for (const Engine engine : engines())
        rows.emplace_back(engine, HostCase{"plain_host", true});
    rows.emplace_back(Engine::Chromium, HostCase{"project_server", false});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(App, WebApp, ::testing::ValuesIn(appRows()), WebApp::rowName);
INSTANTIATE_TEST_SUITE_P(App, WebAppLoadCut,
                         ::testing::Combine(::testing::ValuesIn(engines()),
                                            ::testing::Values(HostCase{"plain_host", true})),
                         WebApp::rowName);

// ---------------------------------------------------------------------------
// Failures.

// What stops the program, each said on the page with what the visitor can
// do: a GL call that throws (as a broken graphics stack's might), at start
// or in a later frame, and a file of the program's that the server does not
// have.
struct StopCase {
    const char* name;
    const char* before;     // a script run before the page's own
    const char* missing;    // a file taken from the server
    const char* said;       // how the page's line begins
    const char* later = ""; // a script run once the scene draws
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class WebStop : public WebRows<StopCase> {};

TEST_P(WebStop, WhatStopsTheProgramIsSaidOnThePage)
{
    const StopCase& c = row();
    PageShow stopping;
    stopping.loading.before = c.before;
    if (*c.missing != '\0')
        stopping.changeFiles = [&c](const std::string& folder) {
            fs::remove(fs::path(folder) / c.missing);
        };
    ASSERT_NO_FATAL_FAILURE(open({}, stopping));
    if (*c.later != '\0') {
        ASSERT_NO_FATAL_FAILURE(waitForScene());
        browser().evaluate(c.later);
    }
    // The console hears of it as the page does, but of a missing file only
    // where the engine's driver tells of the network's answers.
    const bool heard = *c.missing == '\0' || web().lacks(Ability::FileNotFound).empty();
    if (heard) {
        ASSERT_TRUE(eventually([&] { return !troubles(console()).empty(); }, startSeconds))
            << "the page says " << pageText() << "\n"
            << consoleText(console());
    }
    std::string text;
    EXPECT_TRUE(eventually(
        [&] {
            text = pageText();
            return text.rfind('"' + std::string(c.said), 0) == 0;
        },
        settleSeconds))
        << "the page says " << text << "\n"
        << consoleText(console());
}

INSTANTIATE_TEST_SUITE_P(
    Stops, WebStop,
    ::testing::Combine(
        ::testing::ValuesIn(engines()),
        ::testing::Values(
            StopCase{"a_gl_call_that_throws",
                     "WebGL2RenderingContext.prototype.enable = "
                     "function () { throw new Error('enable failed'); };",
                     "", "Vemtor stopped: Error: enable failed\\nReload the page to try again.\""},
            // Thrown from an animation frame, where no promise holds the
            // exception: only the window hears of it.
            StopCase{"a_gl_call_that_throws_in_a_later_frame", "", "",
                     "Vemtor stopped: Error: drawArrays failed\\nReload the page to try again.\"",
                     "document.getElementById('canvas').getContext('webgl2')"
                     ".drawArrays = function () {"
                     " throw new Error('drawArrays failed'); }, true"},
            StopCase{"no_vemtor_wasm", "", "vemtor.wasm",
                     "Vemtor stopped: Error: vemtor.wasm: 404"},
            StopCase{
                "no_vemtor_js", "", "vemtor.js",
                "Vemtor stopped: could not load vemtor.js\\nReload the page to try again.\""})),
    WebStop::rowName);

INSTANTIATE_TEST_SUITE_P(In, WebPage, ::testing::ValuesIn(engines()),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

} // namespace
