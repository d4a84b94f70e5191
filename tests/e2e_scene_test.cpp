// The real program in its 800 by 600 window under the test X server: real key
// presses through XTEST, pictures read back from the server. Where a test
// expects something at a place in the window, it works the place out from the
// camera that the program is meant to have.

#include "framecounter.h"
#include "pixels.h"
#include "program.h"
#include "windowshot.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace windowshot;

constexpr int windowWidth = 800;
constexpr int windowHeight = 600;

constexpr Rgb blueTower{0.0f, 0.0f, 1.0f};
constexpr Rgb greenTower{0.0f, 1.0f, 0.0f};
constexpr Rgb redTower{1.0f, 0.0f, 0.0f};

constexpr float eyeStep = 0.5f;

glm::mat4 topViewCamera(float eyeHeight)
{
    return windowshot::topViewCamera(windowWidth, windowHeight, eyeHeight);
}

Radii expectedRing(float eyeHeight)
{
    return windowshot::expectedRing(windowWidth, windowHeight, eyeHeight);
}

// Window pixel of a world point, rows from the top.
glm::vec2 project(const glm::mat4& camera, const glm::vec3& world)
{
    const glm::vec3 window = glm::project(world, glm::mat4(1.0f), camera,
                                          glm::vec4(0.0f, 0.0f, windowWidth, windowHeight));
    return {window.x, windowHeight - window.y};
}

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
        letItDraw();
    }

    void TearDown() override
    {
        if (!program || window == 0)
            return;
        program->key("Escape");
        EXPECT_EQ(program->wait(), 0) << program->output();
    }

    Image shot() const { return windowShot(placement); }

    void topView()
    {
        program->key("v");
        letItDraw();
    }

    // Presses `key` `times` times, then lets the program draw.
    void press(const std::string& key, int times)
    {
        std::string keys;
        for (int i = 0; i < times; ++i)
            keys += key + " ";
        program->key(keys);
        letItDraw();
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

TEST_F(RunningProgram, OrbitViewShowsGroundRingAndSky)
{
    const Image image = shot();
    const int total = windowWidth * windowHeight;
    // The eye rides half a unit over the ring and looks along it: the ring
    // fills the foreground, ground the distance, sky the upper half.
    EXPECT_GT(pixelsOf(image, ground, tolerance), total / 20);
    EXPECT_GT(pixelsOf(image, ring, tolerance), total / 20);
    EXPECT_GT(pixelsOf(image, background, tolerance), total / 4);
    EXPECT_TRUE(probeColor(image, windowWidth / 2, windowHeight - 1, ring, tolerance,
                           "ring under the eye, bottom of the window"));
    EXPECT_TRUE(
        probeColor(image, windowWidth / 2, 0, background, tolerance, "sky, top of the window"));
}

TEST_F(RunningProgram, TopViewShowsEveryTowerAndTheGround)
{
    topView();
    const Image image = shot();
    const glm::mat4 camera = topViewCamera(topViewHeight);
    struct Probe {
        const char* what;
        glm::vec3 world;
        Rgb colour;
    };
    for (const Probe& p : std::vector<Probe>{
             {"ground at the centre", {0.0f, 0.0f, 0.0f}, ground},
             {"ground far out", {-25.0f, 0.0f, 5.0f}, ground},
             {"ring", {10.0f, ringHeight, 0.0f}, ring},
             {"blue tower's top", {10.0f, 8.0f, -17.0f}, blueTower},
             {"green tower's top", {-15.0f, 8.0f, -10.0f}, greenTower},
             {"red tower's top", {13.0f, 8.0f, 8.0f}, redTower},
         }) {
        const glm::vec2 at = project(camera, p.world);
        EXPECT_TRUE(probeColor(image, static_cast<int>(at.x), static_cast<int>(at.y), p.colour,
                               tolerance, p.what));
    }
}

TEST_F(RunningProgram, TopViewShowsASteadyRingAroundTheCentre)
{
    topView();
    const Image first = shot();
    letItDraw(700);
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
    const int steps = 10;
    const Radii start = measureRing(shot(), 1.0f, 0.0f, tolerance);

    press("Up", steps);
    const Radii raised = measureRing(shot(), 1.0f, 0.0f, tolerance);
    const Radii expected = expectedRing(topViewHeight + steps * eyeStep);
    EXPECT_LT(raised.outer, start.outer - 5.0f);
    EXPECT_NEAR(raised.outer, expected.outer, 2.0f);
    EXPECT_NEAR(raised.inner, expected.inner, 2.0f);

    press("Down", steps);
    const Radii back = measureRing(shot(), 1.0f, 0.0f, tolerance);
    EXPECT_EQ(back.inner, start.inner);
    EXPECT_EQ(back.outer, start.outer);
}

TEST_F(RunningProgram, PFreezesThePictureAndPAgainResumesIt)
{
    program->key("p");
    letItDraw();
    const Image frozen = shot();
    letItDraw(1000);
    const Image stillFrozen = shot();
    EXPECT_EQ(differingPixels(frozen, stillFrozen), 0) << "the picture moved while paused";

    program->key("p");
    letItDraw();
    const Image resumed = shot();
    letItDraw(1000);
    const Image later = shot();
    // The orbit moves ten degrees a second: much of the picture changes.
    EXPECT_GT(differingPixels(resumed, later), windowWidth * windowHeight / 100);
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
    letItDraw(1500);
    EXPECT_EQ(counter.frames(), paused) << "frames were presented while paused";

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
    letItDraw(500);

    const Image image = windowShot(placement);
    const float tolerance = toleranceFor(placement);
    const int total = windowWidth * windowHeight;
    EXPECT_EQ(pixelsOf(image, background, tolerance), total);
    EXPECT_TRUE(probeColor(image, windowWidth / 2, windowHeight / 2, background, tolerance,
                           "centre of the window"));

    program.key("Escape");
    EXPECT_EQ(program.wait(), 0) << program.output();
    const auto lines = program.logLines();
    bool logged = false;
    for (const auto& line : lines)
        logged = logged || line == "Could not open shader file vertex.glsl";
    EXPECT_TRUE(logged) << program.output();
}

} // namespace
