/*
 * Checks what Scene clears, draws and hands to its shader program, by asking GL itself rather than
 * the Scene. The base fixture fills the window with a wrong colour and depth, so whatever a draw
 * fails to clear shows up. One test draws with no valid effect; the derived fixture builds the
 * scene from copied shaders for the tests of the camera matrix and of program binding. The helpers
 * read GL state of the current context, so they need the fixture's window.
 */
#include "application.h"
#include "glcontext.h"
#include "logcapture.h"
#include "pixels.h"
#include "scene.h"
#include "scenetree.h"
#include "tempdir.h"

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int width = 800;
constexpr int height = 600;
const Rgb clearColour{0.0f, 0.0f, 0.5f};

Uint64 fixedClock()
{
    return 1000;
}

// The camera the program starts with in its 800 by 600 window.
glm::mat4 startUpCamera()
{
    // No initGL here: only the matrix is wanted, and it is returned by value before app goes.
    Application app(fixedClock);
    app.resize(width, height);
    return app.getScene().getCamera();
}

GLint integer(GLenum name)
{
    // A query that fails leaves -1, which cannot pass for the 0 of "no program bound".
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

std::vector<float> projectionUniform(const Scene& scene)
{
    const GLuint program = scene.getEffect().getId();
    // Starts at -1 so that a uniform that is missing or not read differs from the zeros a test
    // expects before the first draw.
    std::vector<float> values(16, -1.0f);
    glGetUniformfv(program, glGetUniformLocation(program, "projectionMatrix"), values.data());
    return values;
}

std::vector<float> floatsOf(const glm::mat4& m)
{
    // Column by column, the order in which glGetUniformfv gives a matrix back, so the two vectors
    // compare element by element.
    return {glm::value_ptr(m), glm::value_ptr(m) + 16};
}

GLuint primitivesDrawnBy(Scene& scene)
{
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    scene.draw();
    glEndQuery(GL_PRIMITIVES_GENERATED);
    GLuint count = 0;
    // Asking for the result waits until GL has finished counting.
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &count);
    glDeleteQueries(1, &query);
    return count;
}

// The framebuffer as the program leaves it before its first frame, with
// something else in colour and depth so that a missing clear shows.
class SceneTest : public GLTest {
  protected:
    void SetUp() override
    {
        GLTest::SetUp();
        showWindow();
        glViewport(0, 0, width, height);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glClearColor(1.0f, 1.0f, 0.0f, 1.0f);
        glClearDepth(0.25);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // From here only the clear values change: the buffers keep yellow and 0.25 until the scene
        // clears them.
        glClearDepth(1.0);
        glClearColor(0.0f, 0.0f, 0.5f, 0.0f);
    }
};

TEST_F(SceneTest, WithoutAValidEffectDrawOnlyClears)
{
    struct Case {
        const char* what;
        bool build;
    };
    const Case cases[] = {{"never built", false}, {"built in a folder without shaders", true}};
    int bits[3] = {};
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &bits[0]);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &bits[1]);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &bits[2]);
    // The coarsest channel sets the tolerance, since 0.5 falls between two steps: 127 and 128 of
    // 255 with 8 bits.
    const float tolerance = oneStep(*std::min_element(bits, bits + 3));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir empty;
        const WorkingDirectory inDir(empty.path());
        const LogCapture log;
        Scene scene;
        if (c.build) {
            scene.build();
            // The entries are there even without shaders, so an empty list is not why nothing is
            // drawn.
            ASSERT_EQ(scene.getPrimitives().size(), sceneEntries);
        }
        ASSERT_FALSE(scene.getEffect().isValid());
        scene.setCamera(startUpCamera());

        EXPECT_EQ(primitivesDrawnBy(scene), 0u);
        EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);

        // Nothing but the dark blue background, everywhere.
        const Image image = readFramebuffer(width, height);
        // Steps of 99 pixels both ways: rows 0 to 594 and columns 0 to 792, 63 probes.
        for (int y = 0; y < height; y += height / 6 - 1)
            for (int x = 0; x < width; x += width / 8 - 1)
                expectColor(image, x, y, clearColour, tolerance, "background");
        float depth = 0.0f;
        glReadPixels(width / 2, height / 4, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        EXPECT_EQ(depth, 1.0f) << "depth was not cleared";
    }
}

class BuiltSceneTest : public SceneTest {
  protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        shaders.copyShaders();
        const WorkingDirectory inDir(shaders.path());
        scene.build();
        ASSERT_TRUE(scene.getEffect().isValid());
    }

    TempDir shaders;
    Scene scene;
};

TEST_F(BuiltSceneTest, ValidEffectIsBoundForTheDrawWithTheCameraAndUnboundAfter)
{
    const glm::mat4 camera = startUpCamera();
    scene.setCamera(camera);
    // Linking sets uniforms to zero, so zeros here show that setCamera alone sends nothing to GL.
    EXPECT_EQ(projectionUniform(scene), std::vector<float>(16, 0.0f)) << "set before the draw";
    // Bound beforehand, so that only the scene's own unbinding leaves 0.
    glUseProgram(scene.getEffect().getId());

    EXPECT_GT(primitivesDrawnBy(scene), 0u);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
    // A uniform only reaches a program that is in use.
    EXPECT_EQ(projectionUniform(scene), floatsOf(camera));

    const Image image = readFramebuffer(width, height);
    const auto shown = std::count_if(image.pixels.begin(), image.pixels.end(), [](const Rgb& p) {
        // Blue gets a band because 0.5 is stored as about 0.498 or 0.502 in 8 bits; red and green
        // are exactly 0.
        return p.r != clearColour.r || p.g != clearColour.g || p.b > 0.51f || p.b < 0.49f;
    });
    EXPECT_GT(shown, 0) << "only the background shows";
}

TEST_F(BuiltSceneTest, SecondCameraOfTwoIsTheOneDrawnWith)
{
    const glm::mat4 first = startUpCamera();
    // Differs from the first only in its last column, enough for the exact comparison to tell them
    // apart.
    const glm::mat4 second = glm::translate(first, glm::vec3(0.0f, -0.25f, 1.0f));
    scene.setCamera(first);
    scene.setCamera(second);
    EXPECT_EQ(scene.getCamera(), second);
    scene.draw();
    EXPECT_EQ(projectionUniform(scene), floatsOf(second));
}

} // namespace
