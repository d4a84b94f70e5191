/*
 * Drives an Application on a hand-set clock and checks what it leaves behind: the camera matrix,
 * the orbit angle, the frame time, the eye height and the GL state. A test moves fakeNow, then
 * calls tick or resize, and compares the camera with one built independently by the helpers here
 * or in sceneview. The fixture sets the clock before a test constructs its Application, since
 * frame time is counted from construction. Resizes matter to the orbit as well as the picture,
 * because each one advances it again by the last frame's time.
 */
#include "application.h"
#include "glcontext.h"
#include "logcapture.h"
#include "scenetree.h"
#include "sceneview.h"
#include "tempdir.h"

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The clock every Application here runs on, so that frame times are exact.
Uint64 fakeNow = 0;
// Reading the clock doesn't move it, so however often the program asks, a frame lasts exactly what
// the test added to fakeNow.
Uint64 fakeClock()
{
    return fakeNow;
}

using sceneview::fieldOfViewFactor;
using sceneview::zFar;
using sceneview::zNear;

// The camera for a drawable of w by h seen from `eye` towards `target`, formed
// in the single-precision order the program is defined with.
glm::mat4 cameraFrom(int w, int h, const glm::vec3& eye, const glm::vec3& target,
                     const glm::vec3& up)
{
    const auto fw = static_cast<float>(w);
    const auto fh = static_cast<float>(h);
    // The longer side is the one scaled down: 800 by 600 multiplies x by 600/800 = 0.75 and leaves
    // y alone. A square drawable takes the first branch with a factor of 1.
    const glm::mat4 scale = w <= h ? glm::scale(identity, glm::vec3(1.0f, fw / fh, 1.0f))
                                   : glm::scale(identity, glm::vec3(fh / fw, 1.0f, 1.0f));
    // This one half-extent serves all four sides of the near plane, so the frustum is square and
    // the aspect ratio comes from the scale alone.
    const float height = zNear * std::tan(45.0f * fieldOfViewFactor);
    const glm::mat4 frustum = glm::frustum(-height, height, -height, height, zNear, zFar);
    // The product groups from the left, scale with frustum first and the view last. Regrouping it
    // can change the last bits of the result.
    return scale * frustum * glm::lookAt(eye, target, up);
}

// The eye is on a circle of radius 9.5 around the y axis, and the target is one unit ahead at the
// same height, so the view is level. The heading is 98 degrees past the eye's own angle, 8 more
// than the tangent: at 0 degrees the eye is at (9.5, h, 0) and looks along +z, turned slightly
// inward.
glm::mat4 orbitCamera(int w, int h, float degrees, float eyeHeight)
{
    const float a = radiansOf(degrees);
    const float b = radiansOf(98.0f + degrees);
    const glm::vec3 eye(9.5f * std::cos(a), eyeHeight, 9.5f * std::sin(a));
    const glm::vec3 target(eye.x + std::cos(b), eyeHeight, eye.z + std::sin(b));
    return cameraFrom(w, h, eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
}

// Normalised device coordinates of a world point.
glm::vec3 project(const glm::mat4& camera, const glm::vec3& point)
{
    const glm::vec4 clip = camera * glm::vec4(point, 1.0f);
    // The point must not lie in the plane through the eye across the view direction, where w is
    // zero.
    return glm::vec3(clip) / clip.w;
}

std::array<GLint, 4> viewport()
{
    std::array<GLint, 4> v{};
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

class ApplicationTest : public GLTest {
  protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A start other than zero tells time since construction from the raw clock reading, which
        // would be five seconds too long.
        fakeNow = 5000;
    }
};

TEST_F(ApplicationTest, StartUpCameraLooksAlongThePathAtHalfAUnit)
{
    Application app(fakeClock);
    app.resize(800, 600);

    // Written out instead of taken from orbitCamera, so that the starting pose is checked without
    // relying on that helper.
    const float b = radiansOf(98.0f);
    const glm::vec3 eye(9.5f, 0.5f, 0.0f);
    const glm::vec3 target(9.5f + std::cos(b), 0.5f, std::sin(b));
    const glm::mat4& camera = app.getScene().getCamera();
    EXPECT_TRUE(sameMatrix(camera, cameraFrom(800, 600, eye, target, glm::vec3(0, 1, 0))));

    // The target is one unit ahead, in the middle of the picture; a point one
    // unit above it lies at the frustum's own slope, not at tan(22.5 degrees).
    const glm::vec3 centre = project(camera, target);
    EXPECT_NEAR(centre.x, 0.0f, 1e-6f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-6f);
    // At 800 by 600 only x is squeezed, so y keeps the frustum's slope. At distance one the near
    // distance cancels, leaving 1 / tan.
    const float above = project(camera, target + glm::vec3(0.0f, 1.0f, 0.0f)).y;
    const float expected = 1.0f / std::tan(45.0f * fieldOfViewFactor);
    EXPECT_NEAR(above, expected, 1e-4f);
}

TEST_F(ApplicationTest, ShorterSideIsSqueezedAndTheProjectionStaysSquare)
{
    struct Case {
        int w, h;
        float xScale, yScale;
    };
    const Case cases[] = {{800, 600, 0.75f, 1.0f}, {600, 800, 1.0f, 0.75f}, {640, 640, 1, 1}};
    Application app(fakeClock);
    app.resize(700, 700);
    // The reference has a scale of 1 on both axes. The clock stands still throughout, so no later
    // resize turns the orbit away from it.
    const glm::mat4 square = app.getScene().getCamera();
    EXPECT_TRUE(sameMatrix(square, orbitCamera(700, 700, 0.0f, 0.5f)));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        app.resize(c.w, c.h);
        const glm::mat4& camera = app.getScene().getCamera();
        // The second index is the row: x and y take the scale, while depth and w must stay as in
        // the square picture.
        for (int column = 0; column < 4; ++column) {
            // The scale joins the frustum first, so the rounding differs by an ulp.
            EXPECT_FLOAT_EQ(camera[column][0], c.xScale * square[column][0]);
            EXPECT_FLOAT_EQ(camera[column][1], c.yScale * square[column][1]);
            EXPECT_FLOAT_EQ(camera[column][2], square[column][2]);
            EXPECT_FLOAT_EQ(camera[column][3], square[column][3]);
        }
        EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, c.w, c.h}));
    }
}

TEST_F(ApplicationTest, OrbitAdvancesTenDegreesPerSecondAndWrapsOncePerUpdate)
{
    enum class Step { Tick, Resize };
    struct Case {
        Uint64 advanceMs;
        Step step;
        float seconds; // the frame time the step leaves behind
        float angle;
    };
    // Ten degrees a second, worked through: 20 + 340 = 360 stays, 360 + 2.5 wraps to 2.5, and 2.5
    // + 1000 - 360 = 642.5. The last tick adds nothing and takes off 360, leaving 282.5. The cases
    // build on one another, so their order matters.
    const Case steps[] = {
        {1000, Step::Tick, 1.0f, 10.0f},
        // A resize advances once more by the last frame's time.
        {0, Step::Resize, 1.0f, 20.0f},
        // Exactly 360 is not above 360.
        {34000, Step::Tick, 34.0f, 360.0f},
        {250, Step::Tick, 0.25f, 2.5f},
        // A long pause: one subtraction per update leaves it above 360...
        {100000, Step::Tick, 100.0f, 642.5f},
        // ...until a later update takes off another 360.
        {0, Step::Tick, 0.0f, 282.5f},
    };
    Application app(fakeClock);
    app.resize(800, 600);
    EXPECT_EQ(app.getOrbitAngle(), 0.0f) << "the start-up resize advanced the orbit";
    for (const Case& c : steps) {
        fakeNow += c.advanceMs;
        if (c.step == Step::Tick)
            app.tick();
        else
            app.resize(800, 600);
        SCOPED_TRACE("at angle " + std::to_string(c.angle));
        EXPECT_EQ(app.getFrameSeconds(), c.seconds);
        EXPECT_EQ(app.getOrbitAngle(), c.angle);
        EXPECT_TRUE(sameMatrix(app.getScene().getCamera(), orbitCamera(800, 600, c.angle, 0.5f)));
    }
}

// The resize in between must not restart the frame: the tick reports 1500 + 500 ms, not just the
// 500 since the resize.
TEST_F(ApplicationTest, FirstFrameCountsFromConstruction)
{
    Application app(fakeClock);
    fakeNow += 1500; // start-up time: SDL, window, scene, shaders
    app.resize(800, 600);
    fakeNow += 500;
    app.tick();
    EXPECT_EQ(app.getFrameSeconds(), 2.0f);
    EXPECT_EQ(app.getOrbitAngle(), 20.0f);
}

// Seven raises first bring the orbit eye to 4.0, which shows that the switch sets the height to 53
// whatever it was. Switching back gives 0.5, not the earlier 4.0.
TEST_F(ApplicationTest, TopViewLooksStraightDownFromFiftyThree)
{
    Application app(fakeClock);
    app.resize(600, 600);
    for (int i = 0; i < 7; ++i)
        app.raiseEye();
    app.toggleTopView();
    EXPECT_TRUE(app.isTopView());
    EXPECT_EQ(app.getEyeHeight(), 53.0f);

    // The orbit goes on in the top view, unused.
    fakeNow += 2000;
    app.tick();
    EXPECT_EQ(app.getOrbitAngle(), 20.0f);
    const glm::mat4& camera = app.getScene().getCamera();
    EXPECT_TRUE(sameMatrix(camera, sceneview::topViewCamera(600, 600, 53.0f)));

    // The origin in the middle, -z up on the screen, at the frustum's slope.
    const glm::vec3 origin = project(camera, glm::vec3(0.0f));
    EXPECT_NEAR(origin.x, 0.0f, 1e-6f);
    EXPECT_NEAR(origin.y, 0.0f, 1e-6f);
    const glm::vec3 north = project(camera, glm::vec3(0.0f, 0.0f, -1.0f));
    EXPECT_NEAR(north.x, 0.0f, 1e-6f);
    // The eye is 53 units above the point's plane, so one unit there appears 53 times smaller than
    // at distance one.
    EXPECT_NEAR(north.y, 1.0f / (53.0f * std::tan(45.0f * fieldOfViewFactor)), 1e-5f);

    app.toggleTopView();
    EXPECT_FALSE(app.isTopView());
    EXPECT_EQ(app.getEyeHeight(), 0.5f);
    app.resize(600, 600);
    // The tick left 20 degrees and a frame time of 2 seconds, so this resize adds another 20.
    EXPECT_TRUE(sameMatrix(app.getScene().getCamera(), orbitCamera(600, 600, 40.0f, 0.5f)));
}

TEST_F(ApplicationTest, EyeHeightLimitsInBothViews)
{
    struct Case {
        const char* what;
        bool topView;
        int raises;
        int lowers;
        float height;
    };
    // Steps are half a unit. From 0.5 the orbit view reaches 100 after 199 raises, so 250 run into
    // the limit; the top view goes from 53 to 53 + 200 * 0.5 = 153, and needs 105 lowers to reach
    // 0.5.
    const Case cases[] = {
        {"orbit: Down at the bottom does nothing", false, 0, 1, 0.5f},
        {"orbit: one step up", false, 1, 0, 1.0f},
        {"orbit: up to 100 and no further", false, 250, 0, 100.0f},
        {"orbit: down from 100", false, 250, 1, 99.5f},
        {"orbit: down to 0.5 and no further", false, 3, 10, 0.5f},
        {"top: past 100 without limit", true, 200, 0, 153.0f},
        {"top: down to 0.5 and no further", true, 0, 200, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Application app(fakeClock);
        if (c.topView)
            app.toggleTopView();
        for (int i = 0; i < c.raises; ++i)
            app.raiseEye();
        for (int i = 0; i < c.lowers; ++i)
            app.lowerEye();
        EXPECT_EQ(app.getEyeHeight(), c.height);
    }
}

// With a height of zero the x scale, height over width, would be zero and flatten the picture. The
// replacement must reach the viewport, the stored size and the camera alike, here with a scale of
// 1/640.
TEST_F(ApplicationTest, HeightZeroBecomesOne)
{
    Application app(fakeClock);
    app.resize(640, 0);
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 640, 1}));
    EXPECT_EQ(app.getWindowWidth(), 640);
    EXPECT_EQ(app.getWindowHeight(), 1);
    const glm::mat4& camera = app.getScene().getCamera();
    EXPECT_TRUE(sameMatrix(camera, orbitCamera(640, 1, 0.0f, 0.5f)));
}

TEST_F(ApplicationTest, InitGLSetsTheFixedStateAndBuildsTheScene)
{
    // Something else first, so that every value read back was set by initGL.
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_DEPTH_TEST);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glLineWidth(1.0f);

    TempDir dir;
    dir.copyShaders();
    // The shaders are found through the working directory, so this has to be in place before
    // initGL runs.
    const WorkingDirectory inDir(dir.path());
    // Capturing starts before initGL, so the empty log checked at the end covers the whole scene
    // and shader set-up.
    const LogCapture log;
    Application app(fakeClock);
    app.initGL();

    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GL_LESS);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
    std::array<GLfloat, 4> clear{};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.data());
    EXPECT_EQ(clear, (std::array<GLfloat, 4>{0.0f, 0.0f, 0.5f, 0.0f}));
    GLfloat lineWidth = 0.0f;
    glGetFloatv(GL_LINE_WIDTH, &lineWidth);
    EXPECT_EQ(lineWidth, 3.0f);

    EXPECT_EQ(app.getScene().getPrimitives().size(), sceneEntries);
    EXPECT_TRUE(app.getScene().getEffect().isValid());
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

} // namespace
