// What a person does with the program, written once and run on every
// platform it is built for: the orbit picture, the top view and its ring, Up
// and Down, pause and resume, touch, the ways it ends, the window its first
// argument asks for, missing and broken shader files, and the start-up
// failures that can be brought about. Each scenario runs through a driver
// (driver.h) per platform; where a platform cannot do what a scenario needs,
// the scenario is skipped there and says why.
#include "driver.h"
#include "pixels.h"
#include "scenario.h"
#include "sceneexpectations.h"
#include "scenegeometry.h"
#include "tempdir.h"
#include "testbounds.h"
#include "waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace sceneview;

constexpr int startupFailureExit = 255; // -1 as the parent sees it
// A text that no GLSL compiler takes, whatever version it asks for.
const char* const brokenShader =
    "#version 300 es\nprecision mediump float;\nvoid main() { not GLSL }\n";

const std::vector<Platform> platforms = platformsFor(Reach::PlatformCode);
// Those of the scenarios that reach only the code every platform shares.
const std::vector<Platform> sharedCodePlatforms = platformsFor(Reach::SharedCode);

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += "  [" + line + "]\n";
    return text;
}

// A scenario on one platform: the platform's driver, made afresh for each
// test.
class OnPlatform : public ScenarioRun {
  protected:
    // Makes the driver; false (the test then skips) when the platform cannot
    // be driven here.
    bool drive(Platform platform, std::string& why)
    {
        driver = makeDriver(platform, why);
        return driver != nullptr;
    }
};

#define SKIP_UNLESS_DRIVEN(platform)                                                               \
    do {                                                                                           \
        std::string why;                                                                           \
        if (!drive(platform, why))                                                                 \
            GTEST_SKIP() << why;                                                                   \
    } while (false)

std::string platformName(const ::testing::TestParamInfo<Platform>& info)
{
    return nameOf(info.param);
}

// ---------------------------------------------------------------------------
// The scene and the keys, in the "-w" window.

class Scene : public OnPlatform, public ::testing::TestWithParam<Platform> {
  protected:
    void SetUp() override
    {
        SKIP_UNLESS_DRIVEN(GetParam());
        skipUnlessAble();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(show({{"-w"}}));
        const Image first = shot();
        ASSERT_EQ((std::pair{first.width, first.height}),
                  (std::pair{windowedWidth, windowedHeight}));
    }

    void TearDown() override
    {
        if (driver && driver->running())
            escape();
    }

    // Skips the test, before anything is started, where the driver lacks
    // what its suite needs.
    virtual void skipUnlessAble() {}
};

// The eye rides half a unit over the ring and looks along it: ring in the
// foreground, ground to the distance, sky above.
TEST_P(Scene, OrbitViewShowsGroundRingAndSky)
{
    expectOrbitView(shot(), tolerance());
}

// Every tower's top, the ring and the ground where the top view's camera
// puts them; the ring holds still while the sails turn.
TEST_P(Scene, TopViewShowsEveryTowerTheGroundAndASteadyRing)
{
    const Image first = topView();
    expectTopView(first, tolerance());
    expectRing(first, topViewHeight, tolerance());
    const Image later = pictureChangedFrom(shots(), first);
    EXPECT_GT(differingPixels(first, later), 0) << "the sails did not turn";
    expectRing(later, topViewHeight, tolerance());
    const Radii a = measureRing(first, 1.0f, 0.0f, tolerance());
    const Radii b = measureRing(later, 1.0f, 0.0f, tolerance());
    EXPECT_EQ(a.inner, b.inner);
    EXPECT_EQ(a.outer, b.outer);
}

TEST_P(Scene, UpShrinksTheRingAndAsManyDownsBringItBack)
{
    topView();
    expectUpAndDownMoveTheRing(shots(), presser(), tolerance());
}

// A key held down past the repeat delay is one press, not one and its
// repeats: a busy machine can keep the sender waiting between a press and
// its release that long.
TEST_P(Scene, AKeyHeldPastTheRepeatDelayIsOnePress)
{
    constexpr double pastTheRepeatDelay = 1.5; // X's default delay: 660 ms
    constexpr float onePress = topViewHeight + 0.5f;
    topView();
    driver->hold("Up", pastTheRepeatDelay);
    const Image raised = ringSettledAt(shots(), onePress, tolerance());
    expectRing(raised, onePress, tolerance());
    // Frames later, the ring is still where one press put it.
    expectRing(pictureChangedFrom(shots(), raised), onePress, tolerance());
}

// The picture is re-fitted to the size the window is given: the top view's
// ring lies where the camera puts it for that size.
TEST_P(Scene, FollowsAResize)
{
    SKIP_UNLESS_ABLE(Ability::Resize);
    const std::pair<int, int> resized{640, 400};
    driver->resize(resized.first, resized.second);
    ASSERT_TRUE(eventually(
        [&] {
            const Image now = shot();
            return std::pair{now.width, now.height} == resized;
        },
        settleSeconds))
        << "the window did not take the size it was given";
    expectRing(topView(), topViewHeight, tolerance());
}

TEST_P(Scene, PHoldsThePictureAndPAgainLetsItMove)
{
    expectPHoldsThePictureAndPAgainLetsItMove(shots(), presser());
}

// Full screen: the top view's ring fits the screen's size, and Up and Down
// move it there as in the window.
class FullScreen : public OnPlatform, public ::testing::TestWithParam<Platform> {
  protected:
    void SetUp() override
    {
        SKIP_UNLESS_DRIVEN(GetParam());
        ASSERT_NO_FATAL_FAILURE(show({{}}));
    }

    void TearDown() override
    {
        if (driver && driver->running())
            escape();
    }
};

TEST_P(FullScreen, TheTopViewsRingFitsTheScreenAndUpAndDownMoveIt)
{
    const Image top = topView();
    EXPECT_EQ((std::pair{top.width, top.height}), driver->screenSize());
    expectRing(top, topViewHeight, tolerance());
    expectUpAndDownMoveTheRing(shots(), presser(), tolerance());
}

// ---------------------------------------------------------------------------
// Touch, as a phone sends it: a tap or a swipe toggles the pause, two fingers
// at once toggle it twice, a vertical drag moves the eye a step per motion.

class Touch : public Scene {
  protected:
    void skipUnlessAble() override { SKIP_UNLESS_ABLE(Ability::Touch); }

    void tap() { driver->touch({{0.5f, 0.5f}}); }

    void dragThenTap(const std::string& keys) { ::dragThenTap(*driver, keys); }
};

TEST_P(Touch, ATapHoldsThePictureAndASecondLetsItMove)
{
    expectPHoldsThePictureAndPAgainLetsItMove(shots(), [&](const std::string&) { tap(); });
}

TEST_P(Touch, ASwipeTogglesThePauseToo)
{
    constexpr float sideways = 0.0f;
    expectPHoldsThePictureAndPAgainLetsItMove(
        shots(), [&](const std::string&) { driver->drag(0.5f, 0.4f, sideways, 5); });
}

TEST_P(Touch, TwoFingersDownAtOnceToggleTwice)
{
    driver->touch({{0.375f, 0.5f}, {0.625f, 0.5f}});
    // The orbit, ten degrees a second, changes much of the picture.
    const Image before = shot();
    Image later;
    EXPECT_TRUE(changesFrom(shots(), before, before.width * before.height / 100, later))
        << "two fingers left the picture paused";
    // Then one finger pauses it: the two had toggled back, not done nothing.
    tap();
    Image frozen;
    ASSERT_TRUE(comesToHoldStill(shots(), frozen)) << "one finger after two did not pause";
}

TEST_P(Touch, VerticalDragsMoveTheEyeOneStepPerMotionEvent)
{
    topView();
    expectUpAndDownMoveTheRing(
        shots(), [&](const std::string& keys) { dragThenTap(keys); }, tolerance());
}

// ---------------------------------------------------------------------------
// Paused, the program waits for its next event instead of going round its
// loop: over a few seconds it presents no frame, wakes for little more than
// what it is sent unasked, takes under a tenth of the CPU time of a process
// spinning on a core over the same seconds (a busy machine slows both
// alike), and the next key is still answered at once.

class Paused : public OnPlatform, public ::testing::TestWithParam<Platform> {};

// Whether the run woke no more often than one that waits for its events
// (where that is never, not at all).
bool wokeOnlyForEvents(const Idling& idle)
{
    return idle.wakeUps == 0 ||
           static_cast<double>(idle.wakeUps) / idle.seconds < idle.mostWakeUpsASecond;
}

std::string figuresOf(const Idling& idle)
{
    std::ostringstream figures;
    figures << "paused for " << idle.seconds << " s, " << idle.what << ": " << idle.wakeUps
            << " wake-ups (at most " << idle.mostWakeUpsASecond << " a second), " << idle.frames
            << " frames";
    if (idle.cpuTicks >= 0)
        figures << ", " << idle.cpuTicks << " ticks of CPU against a spinner's "
                << idle.spinnerTicks;
    return figures.str();
}

TEST_P(Paused, WakesOnlyForEventsTakesATenthOfASpinnersCpuAndStillAnswersAtOnce)
{
    constexpr double watchedSeconds = 3.0;
    constexpr long spinnerShare = 10;
    SKIP_UNLESS_DRIVEN(GetParam());
    ASSERT_NO_FATAL_FAILURE(show({{"-w"}}));
    driver->press("p");
    Image still;
    ASSERT_TRUE(comesToHoldStill(shots(), still)) << "the picture kept changing after 'p'";

    const Idling idle = driver->idle(watchedSeconds);
    const std::string figures = figuresOf(idle);
    std::cout << figures << "\n";
    const bool counted = driver->lacks(Ability::FrameCount).empty();
    EXPECT_TRUE(wokeOnlyForEvents(idle)) << "it polls while paused: " << figures;
    if (counted) {
        EXPECT_EQ(idle.frames, 0) << "frames were presented while paused";
    }
    if (driver->lacks(Ability::CpuTime).empty()) {
        EXPECT_GT(idle.spinnerTicks, 0) << "the spinner never ran";
        EXPECT_LT(idle.cpuTicks * spinnerShare, idle.spinnerTicks) << figures;
    }
    // Woken by a key, it draws again: a run that had ended with its loop
    // would also be idle. Escape while paused is one of the endings below.
    driver->press("p");
    Image moving;
    EXPECT_TRUE(changesFrom(shots(), still, 0, moving)) << "'p' after the pause went unanswered";
    ASSERT_NO_FATAL_FAILURE(escape());
}

INSTANTIATE_TEST_SUITE_P(On, Paused, ::testing::ValuesIn(platforms), platformName);

// ---------------------------------------------------------------------------
// The ways a run ends, drawing and paused: each ends with exit code 0.

enum class Ending { Escape, CloseRequest, CloseRequestAndQuit, Interrupt, Terminate };

struct EndingCase {
    const char* name;
    Ending ending;
    bool pausedFirst;
};

void PrintTo(const EndingCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<EndingCase> endings = {
    {"escape", Ending::Escape, false},
    {"escape_paused", Ending::Escape, true},
    {"close", Ending::CloseRequest, false},
    {"close_paused", Ending::CloseRequest, true},
    {"close_and_quit", Ending::CloseRequestAndQuit, false},
    {"sigint", Ending::Interrupt, false},
    {"sigint_paused", Ending::Interrupt, true},
    {"sigterm", Ending::Terminate, false},
    {"sigterm_paused", Ending::Terminate, true},
};

// What SDL's event log (SDL_EVENT_LOGGING) shows for the event that ends it.
std::string eventLogged(Ending ending)
{
    switch (ending) {
    case Ending::Escape: return "SDL EVENT: SDL_KEYDOWN";
    case Ending::CloseRequest:
    case Ending::CloseRequestAndQuit: return "event=SDL_WINDOWEVENT_CLOSE";
    case Ending::Interrupt:
    case Ending::Terminate: return "SDL EVENT: SDL_QUIT";
    }
    return {};
}

bool mentioned(const std::vector<std::string>& lines, const std::string& part)
{
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

class Endings : public OnPlatform,
                public ::testing::TestWithParam<std::tuple<Platform, EndingCase>> {};

// Where the platform lets the run have an environment, SDL's event log shows
// which event ended it. SDL turns the close of its last window into SDL_QUIT
// as well; with that off, the window's own close event has to end the run
// by itself.
TEST_P(Endings, EndWithExitCodeZero)
{
    const auto& [platform, c] = GetParam();
    SKIP_UNLESS_DRIVEN(platform);
    const bool closing =
        c.ending == Ending::CloseRequest || c.ending == Ending::CloseRequestAndQuit;
    if (closing)
        SKIP_UNLESS_ABLE(Ability::CloseRequest);
    if (c.ending == Ending::Interrupt || c.ending == Ending::Terminate)
        SKIP_UNLESS_ABLE(Ability::Signals);
    const bool eventLog = driver->lacks(Ability::Environment).empty();
    Launch launch{{"-w"}};
    if (eventLog)
        launch.setEnv.emplace_back("SDL_EVENT_LOGGING", "1");
    if (eventLog && c.ending == Ending::CloseRequest)
        launch.setEnv.emplace_back("SDL_QUIT_ON_LAST_WINDOW_CLOSE", "0");
    ASSERT_NO_FATAL_FAILURE(show(launch));
    if (c.pausedFirst) {
        expectItMoves(shots(), "the picture never changed before the pause");
        driver->press("p");
        Image last;
        ASSERT_TRUE(comesToHoldStill(shots(), last)) << "the picture kept changing after 'p'";
    }
    switch (c.ending) {
    case Ending::Escape: driver->press("Escape"); break;
    case Ending::CloseRequest:
    case Ending::CloseRequestAndQuit: driver->requestClose(); break;
    case Ending::Interrupt: driver->signal(SIGINT); break;
    case Ending::Terminate: driver->signal(SIGTERM); break;
    }
    ASSERT_NO_FATAL_FAILURE(endsWith(0));
    const std::vector<std::string> lines = driver->logLines();
    ASSERT_FALSE(lines.empty()) << driver->describe();
    EXPECT_EQ(lines[0], driver->modeLine());
    if (eventLog) {
        EXPECT_TRUE(mentioned(lines, eventLogged(c.ending))) << joined(lines);
    }
    if (eventLog && c.ending == Ending::CloseRequest) {
        EXPECT_FALSE(mentioned(lines, "SDL_QUIT")) << joined(lines);
    }
}

INSTANTIATE_TEST_SUITE_P(On, Endings,
                         ::testing::Combine(::testing::ValuesIn(sharedCodePlatforms),
                                            ::testing::ValuesIn(endings)),
                         [](const auto& info) {
                             return std::string(nameOf(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

// ---------------------------------------------------------------------------
// The window the first argument asks for: only its first two characters
// count, case-sensitively; anything else is full screen, at display mode 0.

struct WindowCase {
    const char* name;
    std::vector<std::string> args;
    bool windowed;
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<WindowCase> windowCases = {
    {"dash_w", {"-w"}, true},
    {"dash_window", {"-window"}, true},
    {"dash_w_then_more", {"-w", "extra"}, true},
    {"dash_w_with_spaces_in_one", {"-w with spaces"}, true},
    {"none", {}, false},
    {"upper_case_W", {"-W"}, false},
    {"dash_w_second", {"x", "-w"}, false},
    {"x_space_dash_w_in_one", {"x -w"}, false},
    {"w_without_dash", {"w"}, false},
    {"dash_alone", {"-"}, false},
    {"empty_first", {"", "-w"}, false},
};

class WindowChoice : public OnPlatform,
                     public ::testing::TestWithParam<std::tuple<Platform, WindowCase>> {};

// A normal run's whole log is the mode line.
TEST_P(WindowChoice, OpensTheWindowItsFirstArgumentAsksFor)
{
    const auto& [platform, c] = GetParam();
    SKIP_UNLESS_DRIVEN(platform);
    ASSERT_NO_FATAL_FAILURE(show({c.args}));
    const std::pair<int, int> expected =
        c.windowed ? std::pair{windowedWidth, windowedHeight} : driver->screenSize();
    Image image = shot();
    eventually(
        [&] {
            image = shot();
            return std::pair{image.width, image.height} == expected;
        },
        settleSeconds);
    EXPECT_EQ((std::pair{image.width, image.height}), expected);
    expectOrbitView(image, tolerance());
    driver->expectWindowKind(c.windowed);

    ASSERT_NO_FATAL_FAILURE(escape());
    EXPECT_EQ(driver->logLines(), std::vector<std::string>{driver->modeLine()})
        << driver->describe();
}

// Each window kind's first case on every platform; the cases after it show
// a kind already shown and differ only in how the argument reads, which is
// code every platform shares.
std::vector<std::tuple<Platform, WindowCase>> windowRows()
{
    std::vector<std::tuple<Platform, WindowCase>> rows;
    for (const Platform platform : platforms) {
        const bool shared =
            std::count(sharedCodePlatforms.begin(), sharedCodePlatforms.end(), platform) > 0;
        std::vector<bool> kindShown(2, false);
        for (const WindowCase& c : windowCases) {
            if (!kindShown[c.windowed] || shared)
                rows.emplace_back(platform, c);
            kindShown[c.windowed] = true;
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(On, WindowChoice, ::testing::ValuesIn(windowRows()), [](const auto& info) {
    return std::string(nameOf(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
});

// ---------------------------------------------------------------------------
// Shader files that cannot make a program leave the scene undrawn: only the
// background shows, the log says why, the keys are still answered.

class ShaderFiles : public OnPlatform, public ::testing::TestWithParam<Platform> {
  protected:
    void SetUp() override { SKIP_UNLESS_DRIVEN(GetParam()); }

    // Only the background, before and after keys that would change the
    // picture of a drawn scene; then Escape. Where the platform says in words
    // of its own that the scene cannot be drawn (a page does), the rows under
    // them are left out.
    void expectOnlyTheBackgroundThroughKeys()
    {
        const int rows = windowedHeight - driver->rowsUnderItsWords();
        const Image before = backgroundSettled(shots(), tolerance(), rows);
        EXPECT_EQ((std::pair{before.width, before.height}),
                  (std::pair{windowedWidth, windowedHeight}));
        EXPECT_EQ(pixelsOf(before, background, tolerance(), 0, rows), windowedWidth * rows);
        driver->press("v Up p p Down v");
        const Image after = backgroundSettled(shots(), tolerance(), rows);
        EXPECT_TRUE(driver->running()) << "ended after the keys\n" << driver->describe();
        EXPECT_EQ(pixelsOf(after, background, tolerance(), 0, rows), windowedWidth * rows)
            << "more than the background after the keys";
        expectColor(after, windowedWidth / 2, windowedHeight / 2, background, tolerance(),
                    "centre of the window");
        escape();
    }
};

TEST_P(ShaderFiles, MissingOnesShowOnlyTheBackgroundAndTheLogSaysWhy)
{
    ASSERT_NO_FATAL_FAILURE(
        show({{"-w"}, {{"vertex.glsl", std::nullopt}, {"frag.glsl", std::nullopt}}}, false));
    ASSERT_NO_FATAL_FAILURE(expectOnlyTheBackgroundThroughKeys());
    const std::vector<std::string> lines = driver->logLines();
    ASSERT_GE(lines.size(), 2u) << joined(lines);
    EXPECT_EQ(lines[0], driver->modeLine());
    EXPECT_EQ(lines[1], "Could not open shader file vertex.glsl");
}

// The compiler's own log follows the source it refused.
TEST_P(ShaderFiles, OneThatDoesNotCompileLogsTheCompilersError)
{
    ASSERT_NO_FATAL_FAILURE(show({{"-w"}, {{"frag.glsl", brokenShader}}}, false));
    ASSERT_NO_FATAL_FAILURE(expectOnlyTheBackgroundThroughKeys());
    const std::vector<std::string> lines = driver->logLines();
    // The source's first line ends the log line's first line.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed to compile shader: #version 300 es"),
              lines.end())
        << joined(lines);
    // The compiler's words come on the line after, whatever case it writes.
    std::istringstream output(driver->output());
    std::string line;
    while (std::getline(output, line) && line.find("Shader compile log:") == std::string::npos) {
    }
    ASSERT_TRUE(output) << "no compile log\n" << driver->output();
    std::getline(output, line);
    for (char& ch : line)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(line.find("error"), std::string::npos) << driver->output();
}

INSTANTIATE_TEST_SUITE_P(On, ShaderFiles, ::testing::ValuesIn(platforms), platformName);

// ---------------------------------------------------------------------------
// Start-up failures: one line (after the mode line once the display mode is
// known), exit code -1, nothing left running.

enum class Failure { UnknownVideoDriver, NoOpenGL33 };

struct FailureCase {
    const char* name;
    Failure failure;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartupFailures : public OnPlatform,
                        public ::testing::TestWithParam<std::tuple<Platform, FailureCase>> {};

TEST_P(StartupFailures, LogOneLineAndExitWithMinusOne)
{
    const auto& [platform, c] = GetParam();
    SKIP_UNLESS_DRIVEN(platform);
    Launch launch{{"-w"}};
    std::vector<std::string> expected;
    std::vector<std::string> prefixes;
    if (c.failure == Failure::UnknownVideoDriver) {
        SKIP_UNLESS_ABLE(Ability::Environment);
        launch.setEnv = {{"SDL_VIDEODRIVER", "nosuch"}};
        prefixes = {"Error initializing SDL "};
    } else {
        launch.withoutOpenGL33 = true;
        expected.push_back(driver->modeLine());
        prefixes = driver->noOpenGL33Lines();
    }
    driver->start(launch);
    ASSERT_NO_FATAL_FAILURE(endsWith(startupFailureExit));

    const std::vector<std::string> lines = driver->logLines();
    ASSERT_EQ(lines.size(), expected.size() + 1) << joined(lines);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]);
    bool known = false;
    for (const auto& prefix : prefixes)
        known = known || lines.back().rfind(prefix, 0) == 0;
    EXPECT_TRUE(known) << lines.back();
    driver->expectStartupFailureShown(lines.back());
}

INSTANTIATE_TEST_SUITE_P(
    On, StartupFailures,
    ::testing::Combine(::testing::ValuesIn(sharedCodePlatforms),
                       ::testing::Values(FailureCase{"unknown_video_driver",
                                                     Failure::UnknownVideoDriver},
                                         FailureCase{"no_opengl_3_3", Failure::NoOpenGL33})),
    [](const auto& info) {
        return std::string(nameOf(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

INSTANTIATE_TEST_SUITE_P(On, Scene, ::testing::ValuesIn(platforms), platformName);
INSTANTIATE_TEST_SUITE_P(On, FullScreen, ::testing::ValuesIn(platforms), platformName);
INSTANTIATE_TEST_SUITE_P(On, Touch, ::testing::ValuesIn(platforms), platformName);

} // namespace
