// The browser build as a person gets it: the zip of `make web` unpacked and
// served from 127.0.0.1, the page opened in Debian's headless Chromium
// (WebGL2 on SwiftShader), real keys and real touches sent through the
// DevTools protocol. The same pixel probes as the desktop's tests judge the
// canvas; the console is read as the desktop's standard error is.
#include "browser.h"
#include "pixels.h"
#include "program.h"
#include "windowshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace windowshot;

constexpr int windowedWidth = 800;
constexpr int windowedHeight = 600;
constexpr double firstFrameSeconds = 20.0; // the page's load, the compile of the wasm
constexpr double settleSeconds = 5.0;      // how long a condition may take to come true
// The screenshots are 8 bits a channel.
const float tolerance = oneStep(8) + 0.02f;

std::string consoleText(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += "  [" + line + "]\n";
    return text;
}

// The console's log lines as the program wrote them on standard error, the
// blank ones (the program's formats end with a newline of their own) left out.
std::vector<std::string> programLines(const std::vector<std::string>& console)
{
    std::vector<std::string> lines;
    const std::string prefix = "log: INFO: ";
    for (const auto& line : console)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

// What the console holds besides log lines: errors, warnings, exceptions.
std::vector<std::string> troubles(const std::vector<std::string>& console)
{
    std::vector<std::string> found;
    for (const auto& line : console)
        if (line.rfind("log: ", 0) != 0 && line != "log:")
            found.push_back(line);
    return found;
}

// Every frame clears the canvas once: this counts the clears from now on, on
// the page's WebGL2 context itself, and returns the count so far.
const char* const countedClears = R"(
(() => {
  const gl = document.getElementById('canvas').getContext('webgl2');
  if (gl.countedClears === undefined) {
    gl.countedClears = 0;
    const clear = gl.clear.bind(gl);
    gl.clear = (mask) => { gl.countedClears++; clear(mask); };
  }
  return gl.countedClears;
})())";

// Each test has the zip unpacked into a folder of its own, served, and a
// browser of its own; all of it ends with the test, whatever happened.
class WebPage : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(zip.folder().empty()) << "no index.html in " << VEMTOR_WEB_ZIP;
        server = std::make_unique<WebServer>(zip.folder());
        ASSERT_FALSE(server->page().empty()) << "the web server did not start";
    }

    // Opens the page with this query string in a browser with these switches.
    void open(const std::string& query = {}, const std::vector<std::string>& switches = {})
    {
        browser = std::make_unique<Browser>(switches);
        ASSERT_TRUE(browser->started()) << "Chromium's DevTools port did not come up";
        browser->open(server->page() + query);
    }

    // Opens the page and waits for the scene's first frame.
    void openScene(const std::string& query = {})
    {
        open(query);
        ASSERT_TRUE(
            eventually([&] { return pixelsOf(shot(), ground, tolerance) > 0; }, firstFrameSeconds))
            << "no frame showed the ground\n"
            << consoleText(browser->console());
        letItDraw();
    }

    Image shot() { return browser->shot(); }
    void press(const std::string& keys)
    {
        browser->keys(words(keys));
        letItDraw();
    }
    void tap()
    {
        browser->touch({centre()});
        letItDraw();
    }
    std::pair<float, float> centre()
    {
        const Image image = shot();
        return {image.width / 2.0f, image.height / 2.0f};
    }
    std::string pageText()
    {
        return browser->evaluate("document.getElementById('status').textContent");
    }
    std::vector<std::string> console() { return browser->console(); }

    UnpackedWebZip zip;
    std::unique_ptr<WebServer> server;
    std::unique_ptr<Browser> browser;
};

// ---------------------------------------------------------------------------
// Start.

TEST_F(WebPage, StartsOnWebGL2WithTheModeLineAloneAndNoError)
{
    openScene();
    EXPECT_NE(browser
                  ->evaluate(R"(
      (() => { const gl = document.getElementById('canvas').getContext('webgl2');
               return gl ? gl.getParameter(gl.VERSION) : 'no WebGL2 context'; })())")
                  .find("WebGL 2.0"),
              std::string::npos);
    const std::string screen = browser->evaluate("screen.width + ' x ' + screen.height");
    const std::vector<std::string> lines = programLines(console());
    ASSERT_EQ(lines.size(), 1u) << consoleText(console());
    EXPECT_EQ("\"" + lines[0] + "\"",
              "\"" + std::string("mode: ") + screen.substr(1, screen.size() - 2) + "\"");
    EXPECT_TRUE(troubles(console()).empty()) << consoleText(console());
}

TEST_F(WebPage, OrbitViewThenTopViewProbedAsOnTheDesktop)
{
    openScene();
    expectOrbitView(shot(), tolerance);
    press("v");
    const Image top = shot();
    expectTopView(top, tolerance);
    expectRing(top, topViewHeight, tolerance);
}

// ---------------------------------------------------------------------------
// Keys.

TEST_F(WebPage, UpAndDownMoveTheRingAsOnTheDesktop)
{
    openScene();
    press("v");
    expectUpAndDownMoveTheRing([&] { return shot(); },
                               [&](const std::string& keys) { press(keys); }, tolerance);
}

TEST_F(WebPage, PHoldsThePictureAndPAgainLetsItMove)
{
    openScene();
    expectPHoldsThePictureAndPAgainLetsItMove([&] { return shot(); },
                                              [&](const std::string& keys) { press(keys); });
}

TEST_F(WebPage, EscapeEndsTheLoopAndThePageSaysSo)
{
    openScene();
    ASSERT_TRUE(eventually([&] { return browser->evaluate(countedClears) != "0"; }, settleSeconds))
        << "no frame was counted";
    press("Escape");
    ASSERT_TRUE(eventually([&] { return pageText() == "\"Vemtor has ended.\""; }, settleSeconds))
        << "the page says " << pageText();
    const std::string framesAtEnd = browser->evaluate(countedClears);
    letItDraw(1000);
    EXPECT_EQ(browser->evaluate(countedClears), framesAtEnd) << "a frame was drawn after Escape";
    EXPECT_TRUE(troubles(console()).empty()) << consoleText(console());
}

// ---------------------------------------------------------------------------
// Touch, as a phone sends it.

TEST_F(WebPage, ATapHoldsThePictureAndASecondLetsItMove)
{
    openScene();
    expectPHoldsThePictureAndPAgainLetsItMove([&] { return shot(); },
                                              [&](const std::string&) { tap(); });
}

TEST_F(WebPage, ASwipeTogglesThePauseToo)
{
    openScene();
    const auto [x, y] = centre();
    constexpr float sideways = 0.0f;
    expectPHoldsThePictureAndPAgainLetsItMove([&] { return shot(); },
                                              [&](const std::string&) {
                                                  browser->drag(x, y - 50.0f, sideways, 5);
                                                  letItDraw();
                                              });
}

TEST_F(WebPage, TwoFingersDownAtOnceToggleTwice)
{
    openScene();
    const auto [x, y] = centre();
    browser->touch({{x - 100.0f, y}, {x + 100.0f, y}});
    letItDraw();
    const Image before = shot();
    letItDraw(1000);
    EXPECT_GT(differingPixels(before, shot()), before.width * before.height / 100)
        << "two fingers left the picture paused";
    // Then one finger pauses it: the two had toggled back, not done nothing.
    tap();
    const Image frozen = shot();
    letItDraw(1000);
    EXPECT_EQ(differingPixels(frozen, shot()), 0) << "one finger after two did not pause";
}

// A downward drag of N motion events raises the eye N times, an upward one
// lowers it: the ring is measured as the Up and Down test measures it. The
// drag's first touch pauses, so a tap after each lets the frame show.
TEST_F(WebPage, VerticalDragsMoveTheEyeOneStepPerMotionEvent)
{
    openScene();
    press("v");
    const auto [x, y] = centre();
    constexpr float stepPixels = 4.0f;
    const auto dragThenTap = [&](const std::string& keys) {
        const auto steps = static_cast<int>(words(keys).size());
        const float dy = keys.rfind("Up", 0) == 0 ? stepPixels : -stepPixels;
        const float from = dy > 0.0f ? y - 100.0f : y + 100.0f;
        browser->drag(x, from, dy, steps);
        tap();
    };
    expectUpAndDownMoveTheRing([&] { return shot(); }, dragThenTap, tolerance);
}

// ---------------------------------------------------------------------------
// Size.

// The query string is the command line: parts split at "&", URL-decoded,
// and only the first looked at, as argv[1] is on the desktop.
struct QueryCase {
    const char* name;
    const char* query;
    bool windowed;
};

void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.name;
}

class WebQuery : public WebPage, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(WebQuery, WindowedOnlyWhenTheFirstPartBeginsWithDashW)
{
    openScene(GetParam().query);
    const Image image = shot();
    const std::string page = browser->evaluate("[innerWidth, innerHeight]");
    if (GetParam().windowed) {
        EXPECT_EQ(image.width, windowedWidth);
        EXPECT_EQ(image.height, windowedHeight);
    } else {
        EXPECT_EQ("[" + std::to_string(image.width) + "," + std::to_string(image.height) + "]",
                  page);
    }
    expectOrbitView(image, tolerance);
}

INSTANTIATE_TEST_SUITE_P(Queries, WebQuery,
                         ::testing::Values(QueryCase{"dash_w", "?-w", true},
                                           QueryCase{"any_word_after_dash_w", "?-window", true},
                                           QueryCase{"url_encoded", "?%2Dw", true},
                                           QueryCase{"dash_w_as_the_second_part", "?x&-w", false},
                                           QueryCase{"upper_case", "?-W", false},
                                           QueryCase{"none", "", false}),
                         [](const ::testing::TestParamInfo<QueryCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(WebPage, WithoutTheQueryTheCanvasFollowsTheBrowserWindow)
{
    openScene();
    press("v");
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{700, 900}, {1100, 500}}) {
        const std::string before = browser->evaluate("[innerWidth, innerHeight]");
        browser->resize(width, height);
        std::string inner;
        ASSERT_TRUE(eventually(
            [&] {
                inner = browser->evaluate("[innerWidth, innerHeight]");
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
        letItDraw();
        expectRing(shot(), topViewHeight, tolerance);
    }
}

// ---------------------------------------------------------------------------
// Files.

bool logged(const std::vector<std::string>& console, const std::string& line)
{
    const std::vector<std::string> lines = programLines(console);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(WebPage, WithoutVertexGlslOnlyTheBackgroundShowsAndTheLogSaysWhy)
{
    fs::remove(fs::path(zip.folder()) / "vertex.glsl");
    open();
    EXPECT_TRUE(
        eventually([&] { return logged(console(), "Could not open shader file vertex.glsl"); },
                   firstFrameSeconds))
        << consoleText(console());
    Image image;
    EXPECT_TRUE(eventually(
        [&] {
            image = shot();
            return image.width > 0 &&
                   pixelsOf(image, background, tolerance) == image.width * image.height;
        },
        settleSeconds))
        << "more than the background shows";
}

TEST_F(WebPage, AShaderThatDoesNotCompileLogsItsError)
{
    const std::string broken =
        "#version 300 es\nprecision mediump float;\nvoid main() { not GLSL }\n";
    std::ofstream(fs::path(zip.folder()) / "frag.glsl", std::ios::binary) << broken;
    open();
    ASSERT_TRUE(
        eventually([&] { return logged(console(), "Failed to compile shader: #version 300 es"); },
                   firstFrameSeconds))
        << consoleText(console());
    const std::vector<std::string> lines = console();
    const auto log = std::find(lines.begin(), lines.end(), "log: INFO: Shader compile log:");
    ASSERT_NE(log, lines.end()) << consoleText(lines);
    ASSERT_NE(log + 1, lines.end());
    EXPECT_NE((log + 1)->find("ERROR"), std::string::npos) << consoleText(lines);
}

// ---------------------------------------------------------------------------
// Failures.

TEST_F(WebPage, WithoutWebGLOneStartUpLineOnThePageAndInTheConsole)
{
    open({}, {"--disable-webgl"});
    ASSERT_TRUE(eventually(
        [&] {
            const std::string text = pageText();
            return !text.empty() && text != "\"\"";
        },
        firstFrameSeconds))
        << consoleText(console());
    const std::vector<std::string> lines = programLines(console());
    ASSERT_EQ(lines.size(), 2u) << pageText() << "\n" << consoleText(console());
    EXPECT_EQ(lines[0].rfind("mode: ", 0), 0u);
    EXPECT_TRUE(lines[1].rfind("Couldn't set GL mode: ", 0) == 0 ||
                lines[1].rfind("Couldn't configure GLEW: ", 0) == 0)
        << lines[1];
    EXPECT_EQ(pageText(), "\"INFO: " + lines[1] + "\"");
    EXPECT_TRUE(troubles(console()).empty()) << consoleText(console());
}

} // namespace
