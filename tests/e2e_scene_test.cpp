// The real program in its 800 by 600 window under the test X server: real key
// presses through XTEST, pictures read back from the server. Where a test
// expects something at a place in the window, it works the place out from the
// camera that the program is meant to have.

#include "framecounter.h"
#include "pixels.h"
#include "program.h"
#include "sceneexpectations.h"
#include "waiting.h"
#include "windowidentity.h"
#include "x11pictures.h"
#include "x11window.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sceneview;

constexpr int windowWidth = 800;
constexpr int windowHeight = 600;

// The program started windowed in a folder with its shaders, its window found,
// the frames it presents counted.
class RunningProgram : public ::testing::Test {
  protected:
    void SetUp() override
    {
        shaders.copyShaders();
        ProgramOptions options{{"-w"}, shaders.path(), {}, {}, {}};
        counter.addTo(options);
        program = std::make_unique<Program>(options);
        window = program->waitForWindow();
        ASSERT_NE(window, 0u) << program->output();
        placement = placementOf(window);
        ASSERT_EQ(placement.width, windowWidth);
        ASSERT_EQ(placement.height, windowHeight);
        ASSERT_GE(placement.bits, 5);
        tolerance = toleranceFor(placement);
        // The window maps black; the tests begin once the scene shows.
        shotOnceItHolds([&] { return shot(); },
                        [&](const Image& image) { return pixelsOf(image, ground, tolerance) > 0; });
    }

    void TearDown() override
    {
        if (!program || window == 0)
            return;
        program->key("Escape");
        EXPECT_EQ(program->wait(), 0) << program->output();
    }

    Image shot() const { return windowPicture(window); }

    // 'v', and then the top view once it shows at its starting height.
    void topView()
    {
        program->key("v");
        ringSettledAt([&] { return shot(); }, topViewHeight, tolerance);
    }

    // Sends the keys; what they bring is waited for by whoever looks.
    void press(const std::string& keys) { program->key(keys); }
    // Waits until the program has drawn some frames more, after whatever it
    // was sent: a slip that would show in them has had its chance.
    void drawSomeFrames() const
    {
        constexpr long someFrames = 10;
        EXPECT_TRUE(counter.waitForMore(someFrames, keysSettleSeconds)) << "no frames drawn";
    }

    TempDir shaders;
    FrameCounter counter{shaders};
    std::unique_ptr<Program> program;
    unsigned long window = 0;
    Placement placement;
    float tolerance = 0.0f;
};

TEST_F(RunningProgram, WindowIsCentredOnTheScreen)
{
    const auto [screenWidth, screenHeight] = screenSize();
    EXPECT_EQ(placement.x, (screenWidth - windowWidth) / 2);
    EXPECT_EQ(placement.y, (screenHeight - windowHeight) / 2);
}

// A task bar shows the window with Vemtor's icon, and a desktop shell ties it
// to the menu entry by its class.
TEST_F(RunningProgram, WindowCarriesTheIconAndTheMenuEntrysClass)
{
    using namespace windowidentity;
    // SDL hands the pixels over as they are.
    constexpr int exact = 0;
    EXPECT_TRUE(carriesTheIcon(window, exact));
    EXPECT_EQ(windowClass(window), (std::pair{appId, appId}));
}

TEST_F(RunningProgram, OrbitViewShowsGroundRingAndSky)
{
    expectOrbitView(shot(), tolerance);
}

TEST_F(RunningProgram, TopViewShowsEveryTowerAndTheGround)
{
    topView();
    expectTopView(shot(), tolerance);
}

TEST_F(RunningProgram, TopViewShowsASteadyRingAroundTheCentre)
{
    topView();
    const Image first = shot();
    drawSomeFrames();
    const Image second = shot();

    expectRing(first, topViewHeight, tolerance);
    expectRing(second, topViewHeight, tolerance);
    // Only the sails turn in the top view, and they are far from the ring.
    const Radii a = measureRing(first, 1.0f, 0.0f, tolerance);
    const Radii b = measureRing(second, 1.0f, 0.0f, tolerance);
    EXPECT_EQ(a.inner, b.inner);
    EXPECT_EQ(a.outer, b.outer);
}

TEST_F(RunningProgram, UpShrinksTheRingAndAsManyDownsBringItBack)
{
    topView();
    expectUpAndDownMoveTheRing([&] { return shot(); },
                               [&](const std::string& keys) { press(keys); }, tolerance);
}

// A key held down past the X server's repeat delay is one press, not one and
// its repeats: a busy machine can keep the sender waiting between a press
// and its release that long, and the keys a test sends must arrive as sent.
TEST_F(RunningProgram, AKeyHeldPastTheRepeatDelayIsOnePress)
{
    constexpr double pastTheRepeatDelay = 1.5; // the server's default delay: 660 ms
    constexpr float onePress = topViewHeight + 0.5f;
    topView();
    program->holdKey("Up", pastTheRepeatDelay);
    const Image raised = ringSettledAt([&] { return shot(); }, onePress, tolerance);
    expectRing(raised, onePress, tolerance);
    drawSomeFrames();
    expectRing(shot(), onePress, tolerance);
}

TEST_F(RunningProgram, PFreezesThePictureAndPAgainResumesIt)
{
    expectPHoldsThePictureAndPAgainLetsItMove([&] { return shot(); },
                                              [&](const std::string& keys) { press(keys); });
}

// A paused program presents nothing at all: showing the same picture again
// would look the same but keep the GPU and the display busy for nothing.
TEST_F(RunningProgram, PStopsPresentingFramesAndPAgainResumes)
{
    ASSERT_TRUE(eventually([&] { return counter.frames() > 0; }, 10.0)) << "no frame presented";

    program->key("p");
    // A frame takes milliseconds; half a second without one means the pause
    // has been seen.
    ASSERT_TRUE(counter.waitUntilStill(0.5, 5.0))
        << "frames kept coming for 5 s after p; " << counter.frames() << " so far";
    const long paused = counter.frames();
    constexpr double watchedSeconds = 1.5;
    EXPECT_TRUE(holdsThroughout([&] { return counter.frames() == paused; }, watchedSeconds))
        << "frames were presented while paused";

    program->key("p");
    EXPECT_TRUE(eventually([&] { return counter.frames() > paused + 10; }, 10.0))
        << "no frames after p again; " << counter.frames() << " so far";
}

TEST(ProgramWithoutShaders, ShowsOnlyTheBackgroundAndStillQuitsWithZero)
{
    const TempDir empty;
    Program program({{"-w"}, empty.path(), {}, {}, {}});
    const unsigned long window = program.waitForWindow();
    ASSERT_NE(window, 0u) << program.output();
    const Placement placement = placementOf(window);
    ASSERT_EQ(placement.width, windowWidth);
    ASSERT_EQ(placement.height, windowHeight);

    const float tolerance = toleranceFor(placement);
    const Image image = backgroundSettled([&] { return windowPicture(window); }, tolerance);
    const int total = windowWidth * windowHeight;
    EXPECT_EQ(pixelsOf(image, background, tolerance), total);
    expectColor(image, windowWidth / 2, windowHeight / 2, background, tolerance,
                "centre of the window");

    program.key("Escape");
    EXPECT_EQ(program.wait(), 0) << program.output();
    const auto lines = program.logLines();
    bool logged = false;
    for (const auto& line : lines)
        logged = logged || line == "Could not open shader file vertex.glsl";
    EXPECT_TRUE(logged) << program.output();
}

} // namespace
