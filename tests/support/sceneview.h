#pragma once

// What the scene looks like and where the camera is meant to be, worked out
// independently of the program: the colours, the ring, the frustum and the
// top view's camera. Plain values and GLM, for the tests on any platform.
#include "pixels.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <vector>

namespace sceneview {

constexpr Rgb background{0.0f, 0.0f, 0.5f};
constexpr Rgb ground{0.2f, 0.3f, 0.5f};
constexpr Rgb ring{0.0f, 0.0f, 0.0f};

// Every colour the scene is drawn in, the clear colour first: flat colours,
// no lighting, no blending, so no other colour may appear in a whole frame.
inline const std::vector<Rgb>& palette()
{
    static const std::vector<Rgb> colours = {
        background,
        ground,
        ring,
        {0.0f, 0.0f, 1.0f},
        {0.0f, 1.0f, 0.0f},
        {1.0f, 0.0f, 0.0f},
        {1.0f, 0.8f, 0.0f},
        {0.4f, 0.5f, 0.0f},
    };
    return colours;
}

constexpr float topViewHeight = 53.0f;
constexpr float ringHeight = 0.1f;
constexpr float ringInner = 9.0f;
constexpr float ringOuter = 11.0f;
// The ring is a polygon of this many corners, the first on the +x axis.
constexpr int ringCorners = 25;
constexpr float zNear = 0.5f;
constexpr float zFar = 100.0f;
// The program's field-of-view factor: the frustum's half opening is 45 times it.
constexpr float fieldOfViewFactor = 0.0088419411f;

// The camera the program is meant to have in the top view of a window of
// this size: straight down on the origin, -z up the screen, the longer side
// squeezed, a square frustum from 0.5 to 100.
inline glm::mat4 topViewCamera(int width, int height, float eyeHeight)
{
    const float half = zNear * std::tan(45.0f * fieldOfViewFactor);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const glm::vec3 squeeze =
        width <= height ? glm::vec3(1.0f, w / h, 1.0f) : glm::vec3(h / w, 1.0f, 1.0f);
    const glm::mat4 frustum = glm::frustum(-half, half, -half, half, zNear, zFar);
    const glm::mat4 view = glm::lookAt(glm::vec3(0.0f, eyeHeight, 0.0f), glm::vec3(0.0f),
                                       glm::vec3(0.0f, 0.0f, -1.0f));
    return glm::scale(glm::mat4(1.0f), squeeze) * frustum * view;
}

} // namespace sceneview
