// The real program on the displays a Linux desktop has besides GLX on X11,
// where they differ from it beyond what every platform's scenarios show: a
// Wayland compositor of the test's own (weston), reached by SDL_VIDEODRIVER,
// its app_id, title bar, full screen, high density and loss, and EGL on the
// test X server. Each run is looked at as the X11 tests look at it: pictures
// of what it shows, real key presses and clicks, its log and its exit code.
#include "pixels.h"
#include "procfs.h"
#include "program.h"
#include "sceneexpectations.h"
#include "testbounds.h"
#include "waiting.h"
#include "weston.h"
#include "windowidentity.h"
#include "x11pictures.h"
#include "x11window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace sceneview;

// Weston's output is 8 bits a channel.
const float tolerance = screenshotTolerance;

bool sceneShows(const Image& image)
{
    return image.width > 0 && near(image.at(image.width / 2, 0), background, tolerance) &&
           pixelsOf(image, ground, tolerance) > 0;
}

bool mentions(const std::string& output, const std::string& part)
{
    return output.find(part) != std::string::npos;
}

void expectNothingLeft()
{
    EXPECT_TRUE(ofThisTestRun(processesRunning(VEMTOR_BINARY)).empty())
        << "a process of the program remains";
}

// ---------------------------------------------------------------------------
// Wayland.

// The program in a folder with its shaders, on a weston of the test's own.
class OnWeston : public ::testing::Test {
  protected:
    explicit OnWeston(const Weston::Output& output = Weston::standardOutput) : weston(output) {}

    void SetUp() override
    {
        ASSERT_FALSE(weston.socket().empty()) << "weston did not come up:\n" << weston.log();
        shaders.copyShaders();
    }

    void start(const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& setEnv = {})
    {
        ProgramOptions options{args, shaders.path(), {}, {}, {}};
        weston.addTo(options);
        options.setEnv.insert(options.setEnv.end(), setEnv.begin(), setEnv.end());
        program = std::make_unique<Program>(options);
        ASSERT_TRUE(eventually([&] { return weston.window().has_value() || !program->running(); },
                               startSeconds));
        ASSERT_TRUE(weston.window().has_value()) << "no window on weston\n" << program->output();
        // Keys reach it once it shows, mapped and focused.
        ASSERT_TRUE(eventually([&] { return sceneShows(windowShot()); }, startSeconds))
            << "the orbit view's sky and ground never showed";
    }

    // What the program's window shows now, wherever weston has put it.
    Image windowShot() const
    {
        const auto rect = weston.window();
        return rect ? weston.shot(*rect) : Image{};
    }

    // SDL gives the output's mode in its pixels.
    void quitWithEscape()
    {
        weston.key("Escape");
        EXPECT_EQ(program->wait(quitSeconds), 0) << program->output();
        const Weston::Output& output = weston.output();
        EXPECT_EQ(program->logLines(),
                  std::vector<std::string>{
                      modeLine(output.width * output.scale, output.height * output.scale)})
            << program->output();
        expectNothingLeft();
    }

    Weston weston;
    TempDir shaders;
    std::unique_ptr<Program> program;
};

// SDL_VIDEODRIVER=wayland with an X display beside it, as on a desktop with
// Xwayland: the "-w" window with a title bar drawn for it and the scene in
// it, Escape ending with 0. (Reached by WAYLAND_DISPLAY alone, the scenario
// table drives it.)
TEST_F(OnWeston, ReachedByTheVideoDriverBesideAnXDisplay)
{
    ASSERT_NO_FATAL_FAILURE(
        start({"-w"}, {{"SDL_VIDEODRIVER", "wayland"}, {"DISPLAY", weston.xDisplay()}}));
    const auto rect = weston.window();
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->width, windowedWidth);
    EXPECT_EQ(rect->height, windowedHeight);
    ASSERT_TRUE(eventually([&] { return weston.titleBar().has_value(); }, settleSeconds))
        << "the window has no title bar";
    const auto bar = weston.titleBar();
    ASSERT_TRUE(bar.has_value()) << "the title bar went away";
    EXPECT_EQ(bar->width, windowedWidth);
    EXPECT_FALSE(mentions(program->output(), "No plugins found")) << program->output();
    quitWithEscape();
}

// A Wayland shell ties the window to the menu entry by its app_id, which
// must be the entry's id; weston shows the one the window gave itself.
TEST_F(OnWeston, WindowNamesTheMenuEntryAsItsAppId)
{
    ASSERT_NO_FATAL_FAILURE(start({"-w"}));
    EXPECT_EQ(weston.appId(), windowidentity::appId);
    quitWithEscape();
}

// Full screen, the scene fills the compositor's output, top view centred on it.
TEST_F(OnWeston, FullScreenFillsTheOutput)
{
    ASSERT_NO_FATAL_FAILURE(start({}));
    const Weston::Output& output = weston.output();
    eventually(
        [&] {
            const auto now = weston.window();
            return now && now->width == output.width;
        },
        settleSeconds);
    const auto rect = weston.window();
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->x, 0);
    EXPECT_EQ(rect->y, 0);
    EXPECT_EQ(rect->width, output.width);
    EXPECT_EQ(rect->height, output.height);
    ASSERT_TRUE(eventually([&] { return sceneShows(weston.shot()); }, startSeconds));
    weston.key("v");
    expectRing(ringSettledAt([&] { return weston.shot(); }, topViewHeight, tolerance),
               topViewHeight, tolerance);
    quitWithEscape();
}

// The title bar's buttons: maximise makes weston resize the window, and the
// viewport and the camera follow; close ends the program as a quit does.
TEST_F(OnWeston, TitleBarMaximisesAndCloses)
{
    ASSERT_NO_FATAL_FAILURE(start({"-w"}));
    ASSERT_TRUE(eventually([&] { return weston.titleBar().has_value(); }, settleSeconds))
        << "the window has no title bar";
    weston.key("v");
    const std::string maximiseMissed = weston.pressTitleButton(Weston::maximiseButton);
    ASSERT_TRUE(maximiseMissed.empty()) << maximiseMissed;
    ASSERT_TRUE(eventually(
        [&] {
            const auto now = weston.window();
            return now && now->width == weston.output().width;
        },
        settleSeconds))
        << "the window was not maximised";
    const Image maximised = ringSettledAt([&] { return windowShot(); }, topViewHeight, tolerance);
    EXPECT_GT(maximised.height, windowedHeight);
    expectRing(maximised, topViewHeight, tolerance);

    const std::string closeMissed = weston.pressTitleButton(Weston::closeButton);
    ASSERT_TRUE(closeMissed.empty()) << closeMissed;
    EXPECT_EQ(program->wait(quitSeconds), 0) << program->output();
    expectNothingLeft();
}

// ---------------------------------------------------------------------------
// A high-density output, where a point covers several pixels.

// Colour changes between neighbouring pixels, those inside a pair of pixels
// (between 2k and 2k + 1) apart from those between two pairs, along rows and
// columns alike.
struct Changes {
    int insidePairs = 0;
    int betweenPairs = 0;
};

Changes changesOf(const Image& image)
{
    Changes changes;
    const auto count = [&](int at, Rgb a, Rgb b) {
        if (!near(a, b, tolerance))
            ++(at % 2 == 0 ? changes.insidePairs : changes.betweenPairs);
    };
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x + 1 < image.width; ++x)
            count(x, image.at(x, y), image.at(x + 1, y));
    for (int y = 0; y + 1 < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            count(y, image.at(x, y), image.at(x, y + 1));
    return changes;
}

// Expects a picture of a scale-2 output drawn in every one of its pixels, not
// one drawn in points and scaled up by the compositor. Scaled with a filter
// (weston's), neighbouring pixels blend into colours the scene has none of;
// scaled without one, every pixel is doubled each way, so that all its edges
// fall between pairs of pixels and none inside one. Drawn in every pixel, its
// edges fall inside pairs about as often as between them.
void expectDrawnInEveryPixel(const Image& image)
{
    const ::testing::AssertionResult sceneColours = onlySceneColours(image, tolerance);
    EXPECT_TRUE(sceneColours);
    const Changes changes = changesOf(image);
    const bool sharp = changes.betweenPairs > 0 && 2 * changes.insidePairs >= changes.betweenPairs;
    EXPECT_TRUE(sharp) << "colour changes inside pairs of pixels: " << changes.insidePairs
                       << ", between pairs: " << changes.betweenPairs;
    if (!sceneColours || !sharp)
        ADD_FAILURE() << "the picture: " << savePicture(image);
}

// 900 x 700 points hold the 800 x 600 window, its title bar and the panel;
// at scale 2 they are 1800 x 1400 pixels.
constexpr Weston::Output doubleDensity{900, 700, 2};
// Rows of points at the top that a full-screen window shares with the
// pointer, which waits in the corner (see Weston) and is drawn over it.
constexpr int pointerRows = 32;

struct DensityCase {
    const char* name;
    bool windowed; // false: full screen over the output
};

void PrintTo(const DensityCase& c, std::ostream* os)
{
    *os << c.name;
}

class HighDensity : public OnWeston, public ::testing::WithParamInterface<DensityCase> {
  protected:
    HighDensity() : OnWeston(doubleDensity) {}
};

// The "-w" window of 800 x 600 points, and full screen the whole output, are
// drawn in the output's pixels: a picture of twice as many pixels each way,
// with the top view's ring where the camera puts it for that drawable.
TEST_P(HighDensity, DrawsInEveryPixelOfTheOutput)
{
    const bool windowed = GetParam().windowed;
    ASSERT_NO_FATAL_FAILURE(
        start(windowed ? std::vector<std::string>{"-w"} : std::vector<std::string>{}));
    const Weston::Output& output = weston.output();
    const int width = windowed ? windowedWidth : output.width;
    const int height = windowed ? windowedHeight : output.height;
    eventually(
        [&] {
            const auto now = weston.window();
            return now && now->width == width && now->height == height;
        },
        settleSeconds);
    const auto rect = weston.window();
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->width, width);
    EXPECT_EQ(rect->height, height);
    if (!windowed) {
        EXPECT_EQ(rect->x, 0);
        EXPECT_EQ(rect->y, 0);
    }

    weston.key("v");
    const Image top = ringSettledAt([&] { return windowShot(); }, topViewHeight, tolerance);
    EXPECT_EQ(top.width, width * output.scale);
    EXPECT_EQ(top.height, height * output.scale);
    expectRing(top, topViewHeight, tolerance);
    const int clear = windowed ? 0 : pointerRows * output.scale;
    expectDrawnInEveryPixel(cropped(top, 0, clear, top.width, top.height - clear));
    quitWithEscape();
}

INSTANTIATE_TEST_SUITE_P(AtScaleTwo, HighDensity,
                         ::testing::Values(DensityCase{"window", true},
                                           DensityCase{"full_screen", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A compositor that goes away ends the program as a lost X display does.
class CompositorLoss : public OnWeston, public ::testing::WithParamInterface<DisplayLossCase> {};

TEST_P(CompositorLoss, EndsWithinTwoSecondsAndSaysSo)
{
    const DisplayLossCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start({"-w"}));
    if (c.pausedFirst) {
        weston.key("p");
        Image last;
        ASSERT_TRUE(comesToHoldStill([this] { return windowShot(); }, last))
            << "the picture kept changing after 'p'";
    }

    ASSERT_NO_FATAL_FAILURE(expectEndsOnDisplayLoss(
        *program, [&] { weston.kill(c.signal); }, weston.socket()));
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(CompositorEnds, CompositorLoss, ::testing::ValuesIn(displayLossCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
