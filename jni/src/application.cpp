/*
 * Turns clock readings and window sizes into a camera matrix and hands it to the scene. A tick
 * measures the time since the last one, moves the eye along its orbit, then updates and draws the
 * scene. A resize must come before the first tick, because the camera divides by the stored window
 * size, which starts at 0 by 0.
 */
#include "application.h"

#include "toradians.h"
#include "webpage.h"

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace {

constexpr float orbitEyeHeight = 0.5f;
constexpr float topViewEyeHeight = 53.0f;
constexpr float maxOrbitEyeHeight = 100.0f;
constexpr float eyeStep = 0.5f;

constexpr float orbitRadius = 9.5f;
constexpr float orbitDegreesPerSecond = 10.0f;
// The eye looks along its path, turned 8 degrees towards the centre.
constexpr float lookAheadDegrees = 98.0f;

constexpr float fieldOfView = 45.0f;
// Not pi / 360: the opening comes out somewhat wider than 45 degrees.
constexpr float fieldOfViewFactor = 0.0088419411f;
constexpr float zNear = 0.5f;
constexpr float zFar = 100.0f;

} // namespace

// The clock is read here already, so the first tick counts the time since construction.
Application::Application(Clock clock) : clock(clock), eyeHeight(orbitEyeHeight), lastTicks(clock())
{
}

void Application::initGL()
{
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.0f, 0.0f, 0.5f, 0.0f);
    glLineWidth(3.0f);
    scene.build();
    // The program is loaded and validated once, in the build: what it is
    // now, it stays.
    if (!scene.getEffect().isValid())
        WebPage::sceneCannotBeDrawn(scene.getEffect().getFirstFailure());
}

void Application::resize(int width, int height)
{
    // Keeps the aspect division in updateCamera away from zero.
    if (height == 0)
        height = 1;
    glViewport(0, 0, width, height);
    // This also moves the orbit on by the last tick's frame time.
    updateCamera(width, height);
    windowWidth = width;
    windowHeight = height;
}

void Application::tick()
{
    const Uint64 now = clock();
    frameSeconds = static_cast<float>(now - lastTicks) / 1000.0f;
    updateCamera(windowWidth, windowHeight);
    scene.update(frameSeconds);
    scene.draw();
    // Stores the reading taken at the start, so the time spent drawing counts towards the next
    // tick.
    lastTicks = now;
}

void Application::redraw()
{
    scene.draw();
}

void Application::updateCamera(int viewWidth, int viewHeight)
{
    // Squeeze the longer side so that the projection itself stays square.
    const glm::mat4 identity(1.0f);
    const auto w = static_cast<float>(viewWidth);
    const auto h = static_cast<float>(viewHeight);
    // At 800 by 600, x is scaled by 600 / 800 = 0.75.
    const glm::mat4 scale = viewWidth <= viewHeight
                                ? glm::scale(identity, glm::vec3(1.0f, w / h, 1.0f))
                                : glm::scale(identity, glm::vec3(h / w, 1.0f, 1.0f));

    const float height = zNear * std::tan(fieldOfView * fieldOfViewFactor);
    const float width = height * 1.0f;
    const glm::mat4 frustum = glm::frustum(-width, width, -height, height, zNear, zFar);

    // A lap takes 36 s. The angle advances in the top view too, so the orbit resumes further
    // along.
    orbitAngle += orbitDegreesPerSecond * frameSeconds;
    if (orbitAngle > 360.0f)
        orbitAngle -= 360.0f;

    float xEye = 0.0f, yEye = eyeHeight, zEye = 0.0f;
    float xTarget = 0.0f, yTarget = 0.0f, zTarget = 0.0f;
    // Looking straight down, an up vector along y would be parallel to the view, so -z serves
    // instead.
    float xUpVector = 0.0f, yUpVector = 0.0f, zUpVector = -1.0f;
    if (!topView) {
        const float a = toRadians(orbitAngle);
        const float b = toRadians(lookAheadDegrees + orbitAngle);
        xEye = orbitRadius * std::cos(a);
        zEye = orbitRadius * std::sin(a);
        xTarget = xEye + std::cos(b);
        yTarget = eyeHeight;
        zTarget = zEye + std::sin(b);
        yUpVector = 1.0f;
        zUpVector = 0.0f;
    }
    const glm::mat4 lookAt =
        glm::lookAt(glm::vec3(xEye, yEye, zEye), glm::vec3(xTarget, yTarget, zTarget),
                    glm::vec3(xUpVector, yUpVector, zUpVector));

    scene.setCamera(scale * frustum * lookAt);
}

void Application::toggleTopView()
{
    topView = !topView;
    // Any height set by hand is dropped on each switch.
    eyeHeight = topView ? topViewEyeHeight : orbitEyeHeight;
}

void Application::raiseEye()
{
    // The ceiling of 100 binds only on the orbit.
    if (eyeHeight < maxOrbitEyeHeight || topView)
        eyeHeight += eyeStep;
}

void Application::lowerEye()
{
    if (eyeHeight > orbitEyeHeight)
        eyeHeight -= eyeStep;
}
