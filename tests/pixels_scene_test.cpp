// The built scene drawn into the 800 by 600 test window with known cameras:
// the orbit camera at chosen angles and the top view at height 53. Every probe
// is a world point on a visible face, projected with the scene's own camera
// matrix and the viewport, and compared with the colour the scene gives it.

#include "application.h"
#include "glcontext.h"
#include "pixels.h"
#include "program.h"
#include "sceneexpectations.h"
#include "waiting.h"
#include "x11pictures.h"
#include "x11window.h"

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int windowWidth = 800;
constexpr int windowHeight = 600;

using sceneview::background;
using sceneview::ground;
using sceneview::ring;
constexpr Rgb blueTower{0.0f, 0.0f, 1.0f};
constexpr Rgb greenTower{0.0f, 1.0f, 0.0f};
constexpr Rgb redTower{1.0f, 0.0f, 0.0f};
constexpr Rgb windmillTower{0.4f, 0.5f, 0.0f};
constexpr Rgb windmillRoof{1.0f, 0.0f, 0.0f};
constexpr Rgb passage{1.0f, 0.8f, 0.0f};
constexpr Rgb sail{1.0f, 0.8f, 0.0f};

// Where the scene puts things.
const glm::vec3 windmillFoot(4.2f, 0.0f, 13.0f);
const glm::vec3 secondWindmillFoot(15.0f, 0.0f, -15.0f);
constexpr float windmillRadius = 1.0f;
constexpr float roofBase = 1.0f;
constexpr float roofHeight = 0.5f;
// The hub sits one unit up on the tower's -z side; the wheel turns in that plane.
const glm::vec3 hubOffset(0.0f, 1.0f, -1.0f);
constexpr float sailDegreesPerSecond = 15.0f;
constexpr float bladeDegrees = 30.0f;

constexpr float orbitRadius = 9.5f;
constexpr float orbitDegreesPerSecond = 10.0f;
constexpr float lookAheadDegrees = 98.0f;
using sceneview::topViewHeight;

// The clock the Application reads: whole milliseconds set by the test.
Uint64 simulatedMillis = 0;
Uint64 simulatedClock()
{
    return simulatedMillis;
}

struct Probe {
    std::string what;
    glm::vec3 world;
    Rgb colour;
};

struct Pixel {
    int x;
    int y; // rows from the top, as in Image
};

// A point on the sail wheel of the windmill standing at `foot`, at `radius`
// from the hub and `degrees` counter-clockwise from +x, seen from the hub's -z side.
glm::vec3 onWheel(const glm::vec3& foot, float radius, float degrees)
{
    const float a = glm::radians(degrees);
    return foot + hubOffset + glm::vec3(radius * std::cos(a), radius * std::sin(a), 0.0f);
}

// A point on a windmill's tower wall (or, higher up, its roof cone) at
// `degrees` around the axis, measured from +x towards +z.
glm::vec3 onTower(const glm::vec3& foot, float radius, float height, float degrees)
{
    const float a = glm::radians(degrees);
    return foot + glm::vec3(radius * std::cos(a), height, radius * std::sin(a));
}

// A point `distance` from the orbiting eye, `offDegrees` to the right of the
// way it looks, at `height`.
glm::vec3 aheadOfEye(float orbitDegrees, float offDegrees, float distance, float height)
{
    const float a = glm::radians(orbitDegrees);
    const float b = glm::radians(orbitDegrees + lookAheadDegrees + offDegrees);
    return {orbitRadius * std::cos(a) + distance * std::cos(b), height,
            orbitRadius * std::sin(a) + distance * std::sin(b)};
}

class ScenePixels : public GLTest {
  protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (HasFatalFailure())
            return;
        showWindow();

        simulatedMillis = 0;
        app = std::make_unique<Application>(simulatedClock);
        // The scene reads its shaders from the working directory.
        const TempDir shaders;
        shaders.copyShaders();
        {
            const WorkingDirectory inShaders(shaders.path());
            app->initGL();
        }
        ASSERT_TRUE(app->getScene().getEffect().isValid());
        app->resize(windowWidth, windowHeight);

        GLint red = 0, green = 0, blue = 0;
        glGetIntegerv(GL_RED_BITS, &red);
        glGetIntegerv(GL_GREEN_BITS, &green);
        glGetIntegerv(GL_BLUE_BITS, &blue);
        const int bits = std::min({red, green, blue});
        ASSERT_GE(bits, 5) << "the window was asked for at least 5 bits a channel";
        // One step of the framebuffer, plus a little for the rounding of 0.3 and 0.8.
        tolerance = oneStep(bits) + 0.01f;
    }

    void TearDown() override
    {
        // The scene's buffers and program go while the context is current.
        app.reset();
    }

    // Lets the simulated clock reach `millis`, draws that frame and reads the
    // back buffer before any swap.
    Image frameAt(Uint64 millis)
    {
        simulatedMillis = millis;
        app->tick();
        return readFramebuffer(windowWidth, windowHeight);
    }

    // The pixel that a world point lands on under the camera of the last frame.
    ::testing::AssertionResult project(const glm::vec3& world, Pixel& pixel) const
    {
        const glm::vec4 viewport(0.0f, 0.0f, windowWidth, windowHeight);
        const glm::vec3 window =
            glm::project(world, glm::mat4(1.0f), app->getScene().getCamera(), viewport);
        pixel = {static_cast<int>(std::floor(window.x)),
                 windowHeight - 1 - static_cast<int>(std::floor(window.y))};
        if (window.z < 0.0f || window.z > 1.0f || pixel.x < 0 || pixel.x >= windowWidth ||
            pixel.y < 0 || pixel.y >= windowHeight)
            return ::testing::AssertionFailure()
                   << "(" << world.x << ", " << world.y << ", " << world.z
                   << ") is not in view: window coordinates (" << window.x << ", " << window.y
                   << ", " << window.z << ")";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult probe(const Image& image, const Probe& p) const
    {
        Pixel pixel{};
        const auto inView = project(p.world, pixel);
        if (!inView)
            return ::testing::AssertionFailure() << p.what << ": " << inView.message();
        return probeColor(image, pixel.x, pixel.y, p.colour, tolerance, p.what);
    }

    // The probe as the test's expectation, the picture saved where it fails.
    void expectSeen(const Image& image, const Probe& p) const
    {
        EXPECT_TRUE(probe(image, p)) << "the picture: " << savePicture(image);
    }

    // Orbit angle and sail angle after `seconds` of simulated time from 0.
    static float orbitAfter(float seconds) { return orbitDegreesPerSecond * seconds; }
    static float sailAfter(float seconds) { return sailDegreesPerSecond * seconds; }

    std::unique_ptr<Application> app;
    float tolerance = 0.0f;
};

TEST_F(ScenePixels, TopViewShowsEveryPartInItsColour)
{
    app->toggleTopView();
    ASSERT_EQ(app->getEyeHeight(), topViewHeight);
    const Image image = frameAt(1000);

    // Straight down on the origin: tops of towers and roofs face the eye.
    const std::vector<Probe> probes = {
        {"ground at the centre, inside the ring", {0.0f, 0.0f, 0.0f}, ground},
        {"ground just inside the ring", {-7.5f, 0.0f, 0.0f}, ground},
        {"ground just outside the ring", {12.5f, 0.0f, 0.0f}, ground},
        {"ground far out", {-25.0f, 0.0f, 5.0f}, ground},
        {"ring on +x", {10.0f, 0.1f, 0.0f}, ring},
        {"ring on -x", {-10.0f, 0.1f, 0.0f}, ring},
        {"ring on +z", {0.0f, 0.1f, 10.0f}, ring},
        {"blue tower's top", {10.0f, 8.0f, -17.0f}, blueTower},
        {"green tower's top", {-15.0f, 8.0f, -10.0f}, greenTower},
        {"red tower's top", {13.0f, 8.0f, 8.0f}, redTower},
        // Half-way up each cone, on the side away from its sails.
        {"first windmill's roof",
         windmillFoot + glm::vec3(0.0f, roofBase + roofHeight / 2.0f, 0.5f), windmillRoof},
        {"second windmill's roof",
         secondWindmillFoot + glm::vec3(0.0f, roofBase + roofHeight / 2.0f, 0.5f), windmillRoof},
        // The vault's crown: radius 5.5 above its centre at 0.5, height halved.
        {"arched passage's vault", {1.0f, 3.0f, -10.0f}, passage},
        // The slab's top: local height 0.6, doubled.
        {"flat-roofed passage's slab", {-6.0f, 1.2f, 8.0f}, passage},
    };
    for (const auto& p : probes)
        expectSeen(image, p);
}

TEST_F(ScenePixels, OrbitViewShowsWindmillRingAndGround)
{
    const float seconds = 3.0f;
    const Image image = frameAt(static_cast<Uint64>(seconds * 1000));
    const float orbit = orbitAfter(seconds);
    ASSERT_FLOAT_EQ(app->getOrbitAngle(), orbit);

    // The eye is south-east of the first windmill; its wall and roof are
    // probed 20 degrees round from the -z side, clear of the sail wheel.
    const float beside = -20.0f;
    const std::vector<Probe> probes = {
        {"first windmill's tower", onTower(windmillFoot, windmillRadius, 0.5f, beside),
         windmillTower},
        {"first windmill's roof", onTower(windmillFoot, 0.7f, roofBase + 0.3f * roofHeight, beside),
         windmillRoof},
        {"ring under the eye's path", aheadOfEye(orbit, 0.0f, 3.0f, 0.1f), ring},
        {"ground beyond the ring", aheadOfEye(orbit, 10.0f, 20.0f, 0.0f), ground},
        {"sky above the horizon", aheadOfEye(orbit, 10.0f, 20.0f, 3.0f), background},
    };
    for (const auto& p : probes)
        expectSeen(image, p);
}

TEST_F(ScenePixels, TowersSeenSideOnKeepTheirColours)
{
    // Each tower squarely ahead at its own point of the orbit, probed on the
    // face turned to the eye. (Along the orbit the blue one is always behind
    // the arched passage; the top view shows it.)
    struct Case {
        float orbitDegrees;
        Probe probe;
    };
    const std::vector<Case> cases = {
        {330.0f, {"red tower's -z face", {13.0f, 1.5f, 7.0f}, redTower}},
        {150.0f, {"green tower's +z face", {-15.0f, 1.5f, -9.0f}, greenTower}},
    };
    Uint64 millis = 0;
    for (const auto& c : cases) {
        // Forward only, as the orbit turns.
        const float turn = std::fmod(c.orbitDegrees - app->getOrbitAngle() + 360.0f, 360.0f);
        millis += static_cast<Uint64>(std::lround(turn / orbitDegreesPerSecond * 1000.0f));
        const Image image = frameAt(millis);
        ASSERT_NEAR(app->getOrbitAngle(), c.orbitDegrees, 1e-3f);
        expectSeen(image, c.probe);
    }
}

TEST_F(ScenePixels, SailsTurnCounterClockwiseWhileTheWindmillStands)
{
    // Blade 3 of the wheel spans [angle + 180, angle + 210] degrees; it is in
    // the lower half, where the gaps between blades show the tower behind.
    const float first = 2.0f;
    const float second = first + 1.0f;
    const float bladeStart = sailAfter(first) + 180.0f;
    const float quarter = bladeDegrees / 4.0f;
    // Covered now and uncovered by a turn of 15 degrees, and the other way round.
    const glm::vec3 leaving = onWheel(windmillFoot, 0.5f, bladeStart + quarter);
    const glm::vec3 arriving = onWheel(windmillFoot, 0.5f, bladeStart + bladeDegrees + quarter);
    const glm::vec3 wall = onTower(windmillFoot, windmillRadius, 0.5f, -20.0f);

    const Image before = frameAt(static_cast<Uint64>(first * 1000));
    expectSeen(before, {"blade before the turn", leaving, sail});
    expectSeen(before, {"gap before the turn", arriving, windmillTower});
    expectSeen(before, {"tower wall before the turn", wall, windmillTower});

    const Image after = frameAt(static_cast<Uint64>(second * 1000));
    expectSeen(after, {"gap left behind by the blade", leaving, windmillTower});
    expectSeen(after, {"blade after the turn", arriving, sail});
    expectSeen(after, {"tower wall after the turn", wall, windmillTower});
}

TEST_F(ScenePixels, InTheTopViewOnlyTheSailsChangeInASecond)
{
    app->toggleTopView();
    const Image before = frameAt(5000);
    const Image after = frameAt(6000);

    // Tower tops stay on the very same pixels.
    for (const Probe& p : std::vector<Probe>{
             {"blue tower's top", {10.0f, 8.0f, -17.0f}, blueTower},
             {"green tower's top", {-15.0f, 8.0f, -10.0f}, greenTower},
             {"red tower's top", {13.0f, 8.0f, 8.0f}, redTower},
         }) {
        expectSeen(before, p);
        expectSeen(after, p);
        Pixel pixel{};
        ASSERT_TRUE(project(p.world, pixel));
        const Rgb a = before.at(pixel.x, pixel.y);
        const Rgb b = after.at(pixel.x, pixel.y);
        EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << p.what << " changed";
    }

    // The wheels are seen almost edge on; bound each on screen by its rim,
    // widened by the 3 pixel rim line and a pixel of rounding.
    struct Box {
        int left, top, right, bottom;
    };
    std::vector<Box> wheels;
    for (const glm::vec3& foot : {windmillFoot, secondWindmillFoot}) {
        Box box{windowWidth, windowHeight, -1, -1};
        for (int degrees = 0; degrees < 360; degrees += 5) {
            Pixel pixel{};
            ASSERT_TRUE(project(onWheel(foot, 0.75f, static_cast<float>(degrees)), pixel));
            box = {std::min(box.left, pixel.x), std::min(box.top, pixel.y),
                   std::max(box.right, pixel.x), std::max(box.bottom, pixel.y)};
        }
        const int margin = 3;
        wheels.push_back(
            {box.left - margin, box.top - margin, box.right + margin, box.bottom + margin});
    }

    std::vector<int> changedInWheel(wheels.size(), 0);
    int changedElsewhere = 0;
    std::ostringstream elsewhere;
    for (int y = 0; y < windowHeight; ++y)
        for (int x = 0; x < windowWidth; ++x) {
            const Rgb a = before.at(x, y);
            const Rgb b = after.at(x, y);
            if (a.r == b.r && a.g == b.g && a.b == b.b)
                continue;
            bool inWheel = false;
            for (size_t i = 0; i < wheels.size(); ++i)
                if (x >= wheels[i].left && x <= wheels[i].right && y >= wheels[i].top &&
                    y <= wheels[i].bottom) {
                    ++changedInWheel[i];
                    inWheel = true;
                }
            if (!inWheel && changedElsewhere++ < 5)
                elsewhere << " (" << x << ", " << y << ")";
        }
    EXPECT_EQ(changedElsewhere, 0)
        << "pixels outside the wheels changed, such as" << elsewhere.str();
    for (size_t i = 0; i < wheels.size(); ++i)
        EXPECT_GT(changedInWheel[i], 0) << "wheel " << i << " looks the same after a second";
}

} // namespace
