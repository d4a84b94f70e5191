#pragma once

// Where the scene's parts land in a picture, worked out independently of the
// program from the camera it is meant to have: the top view's ring and the
// window pixel of a world point. Plain values and GLM, for every platform.
#include "pixels.h"
#include "sceneview.h"

#include <glm/glm.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <vector>

namespace sceneview {

// Screen distance from the window's centre to the ring's edges in the top
// view, at a corner of the ring (straight to the right of the centre).
struct Radii {
    float inner;
    float outer;
};

inline Radii expectedRing(int width, int height, float eyeHeight)
{
    const glm::mat4 camera = topViewCamera(width, height, eyeHeight);
    const glm::vec4 viewport(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    const auto at = [&](float x) {
        return glm::vec2(
            glm::project(glm::vec3(x, ringHeight, 0.0f), glm::mat4(1.0f), camera, viewport));
    };
    const glm::vec2 centre = at(0.0f);
    return {glm::length(at(ringInner) - centre), glm::length(at(ringOuter) - centre)};
}

// Walks out from the window's centre along (dx, dy) and returns where the
// first run of ring-coloured pixels starts and ends; -1 when there is none.
inline Radii measureRing(const Image& image, float dx, float dy, float tolerance)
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

// Window pixel of a world point under this camera, rows from the top.
inline glm::vec2 windowPixel(const glm::mat4& camera, const glm::vec3& world, int width, int height)
{
    const glm::vec3 window =
        glm::project(world, glm::mat4(1.0f), camera,
                     glm::vec4(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)));
    return {window.x, static_cast<float>(height) - window.y};
}

// Directions from the centre in which nothing but ground lies over the ring
// in the top view (the arched passage covers it straight up the screen).
struct Direction {
    const char* name;
    float dx, dy;
};

inline const std::vector<Direction>& clearDirections()
{
    static const std::vector<Direction> directions = {
        {"right (+x)", 1.0f, 0.0f},
        {"left (-x)", -1.0f, 0.0f},
        {"down (+z)", 0.0f, 1.0f},
        {"up and right", 1.0f, -1.0f},
    };
    return directions;
}

// Where the ring's edges lie in this direction: the top view shows the
// ring's polygon undistorted, a corner straight to the right of the centre,
// and between two corners its edges come nearer the centre than a circle
// through the corners, by up to 0.8 %: more than the slack once the ring's
// radius passes 250 pixels, as on a high-density screen.
inline Radii expectedRingAlong(const Direction& d, int width, int height, float eyeHeight)
{
    const Radii corners = expectedRing(width, height, eyeHeight);
    const float step = 2.0f * glm::pi<float>() / ringCorners;
    // Counterclockwise on the screen, whose rows run down.
    const float angle = std::atan2(-d.dy, d.dx);
    const float pastCorner = angle - step * std::floor(angle / step);
    const float edge = std::cos(step / 2.0f) / std::cos(pastCorner - step / 2.0f);
    return {corners.inner * edge, corners.outer * edge};
}

// Whether the ring lies where the top view's camera puts it for this eye
// height, in every clear direction: what expectRing expects of it, so that a
// wait for the ring settles on no picture that expectRing then finds off (a
// wait that measured to the right only once settled on a ring off below).
// How far, in pixels, a ring's edge may lie from where the camera puts it.
constexpr float ringSlack = 2.0f;

inline bool ringLiesAt(const Image& image, float eyeHeight, float tolerance)
{
    for (const Direction& d : clearDirections()) {
        const Radii expected = expectedRingAlong(d, image.width, image.height, eyeHeight);
        const Radii got = measureRing(image, d.dx, d.dy, tolerance);
        if (std::abs(got.outer - expected.outer) > ringSlack ||
            std::abs(got.inner - expected.inner) > ringSlack)
            return false;
    }
    return true;
}

} // namespace sceneview
