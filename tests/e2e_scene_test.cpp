// The real program in its 800 by 600 window under the test X server: real key
// presses through XTEST, pictures read back from the server. Where a test
// expects something at a place in the window, it works the place out from the
// camera that the program is meant to have.

#include "pixels.h"
#include "program.h"

#include <X11/Xlib.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <bitset>
#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int windowWidth = 800;
constexpr int windowHeight = 600;

constexpr Rgb background{0.0f, 0.0f, 0.5f};
constexpr Rgb ground{0.2f, 0.3f, 0.5f};
constexpr Rgb ring{0.0f, 0.0f, 0.0f};
constexpr Rgb blueTower{0.0f, 0.0f, 1.0f};
constexpr Rgb greenTower{0.0f, 1.0f, 0.0f};
constexpr Rgb redTower{1.0f, 0.0f, 0.0f};

constexpr float topViewHeight = 53.0f;
constexpr float eyeStep = 0.5f;
constexpr float ringHeight = 0.1f;
constexpr float ringInner = 9.0f;
constexpr float ringOuter = 11.0f;

// The program draws as fast as it can; this is many frames.
void letItDraw(int millis = 300)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(millis));
}

// The window's place on the screen and the colour depth of its visual.
struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int bits = 0;
};

Placement placementOf(unsigned long window)
{
    Placement placement;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return placement;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &placement.x,
                          &placement.y, &child);
    placement.width = attributes.width;
    placement.height = attributes.height;
    placement.bits = static_cast<int>(std::bitset<64>(attributes.visual->green_mask).count());
    XCloseDisplay(display);
    return placement;
}

// The part of the screen that the window covers.
Image windowShot(const Placement& placement)
{
    const Image screen = screenshot();
    Image image;
    image.width = placement.width;
    image.height = placement.height;
    for (int y = 0; y < placement.height; ++y)
        for (int x = 0; x < placement.width; ++x)
            image.pixels.push_back(screen.at(placement.x + x, placement.y + y));
    return image;
}

int differingPixels(const Image& a, const Image& b)
{
    int count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (a.pixels[i].r != b.pixels[i].r || a.pixels[i].g != b.pixels[i].g ||
            a.pixels[i].b != b.pixels[i].b)
            ++count;
    return count;
}

bool near(Rgb a, Rgb b, float tolerance)
{
    return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance &&
           std::fabs(a.b - b.b) <= tolerance;
}

int pixelsOf(const Image& image, Rgb colour, float tolerance)
{
    int count = 0;
    for (const Rgb& p : image.pixels)
        if (near(p, colour, tolerance))
            ++count;
    return count;
}

// The camera the program is meant to have in the top view of an 800 by 600
// window: straight down on the origin, -z up the screen, the longer side
// squeezed by 0.75, a square frustum from 0.5 to 100.
glm::mat4 topViewCamera(float eyeHeight)
{
    const float zNear = 0.5f;
    const float half = zNear * std::tan(45.0f * 0.0088419411f);
    const glm::mat4 squeeze = glm::scale(glm::mat4(1.0f), glm::vec3(0.75f, 1.0f, 1.0f));
    const glm::mat4 frustum = glm::frustum(-half, half, -half, half, zNear, 100.0f);
    const glm::mat4 view = glm::lookAt(glm::vec3(0.0f, eyeHeight, 0.0f), glm::vec3(0.0f),
                                       glm::vec3(0.0f, 0.0f, -1.0f));
    return squeeze * frustum * view;
}

// Window pixel of a world point, rows from the top.
glm::vec2 project(const glm::mat4& camera, const glm::vec3& world)
{
    const glm::vec3 window = glm::project(world, glm::mat4(1.0f), camera,
                                          glm::vec4(0.0f, 0.0f, windowWidth, windowHeight));
    return {window.x, windowHeight - window.y};
}

// Screen distance from the window's centre to the ring's edges in the top view.
struct Radii {
    float inner;
    float outer;
};

Radii expectedRing(float eyeHeight)
{
    const glm::mat4 camera = topViewCamera(eyeHeight);
    const glm::vec2 centre = project(camera, glm::vec3(0.0f));
    return {glm::length(project(camera, {ringInner, ringHeight, 0.0f}) - centre),
            glm::length(project(camera, {ringOuter, ringHeight, 0.0f}) - centre)};
}

// Walks out from the window's centre along (dx, dy) and returns where the
// first run of ring-coloured pixels starts and ends; -1 when there is none.
Radii measureRing(const Image& image, float dx, float dy, float tolerance)
{
    const float length = std::hypot(dx, dy);
    const glm::vec2 centre(image.width / 2.0f, image.height / 2.0f);
    Radii radii{-1.0f, -1.0f};
    for (float r = 0.0f;; r += 0.5f) {
        const int x = static_cast<int>(std::floor(centre.x + r * dx / length));
        const int y = static_cast<int>(std::floor(centre.y + r * dy / length));
        if (x < 0 || y < 0 || x >= image.width || y >= image.height)
            return radii;
        const bool black = near(image.at(x, y), ring, tolerance);
        if (black && radii.inner < 0.0f)
            radii.inner = r;
        if (!black && radii.inner >= 0.0f) {
            radii.outer = r;
            return radii;
        }
    }
}

// Directions from the centre in which nothing but ground lies over the ring
// (the arched passage covers it straight up the screen).
struct Direction {
    const char* name;
    float dx, dy;
};
const std::vector<Direction> clearDirections = {
    {"right (+x)", 1.0f, 0.0f},
    {"left (-x)", -1.0f, 0.0f},
    {"down (+z)", 0.0f, 1.0f},
    {"up and right", 1.0f, -1.0f},
};

// The program started windowed in a folder with its shaders, its window found.
class RunningProgram : public ::testing::Test {
  protected:
    void SetUp() override
    {
        shaders.copyShaders();
        program = std::make_unique<Program>(ProgramOptions{{"-w"}, shaders.path(), {}, {}, {}});
        window = program->waitForWindow();
        ASSERT_NE(window, 0u) << program->output();
        placement = placementOf(window);
        ASSERT_EQ(placement.width, windowWidth);
        ASSERT_EQ(placement.height, windowHeight);
        ASSERT_GE(placement.bits, 5);
        tolerance = oneStep(placement.bits) + 0.02f;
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

    const Radii expected = expectedRing(topViewHeight);
    const float slack = 2.0f;
    for (const Image* image : {&first, &second})
        for (const Direction& d : clearDirections) {
            const Radii got = measureRing(*image, d.dx, d.dy, tolerance);
            EXPECT_NEAR(got.inner, expected.inner, slack) << "inner edge, " << d.name;
            EXPECT_NEAR(got.outer, expected.outer, slack) << "outer edge, " << d.name;
        }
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
    const float tolerance = oneStep(placement.bits) + 0.02f;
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
