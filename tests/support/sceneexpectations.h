#pragma once

// What the tests expect of a picture of the scene, whoever took it (X11,
// Wayland, Wine, the browser): its colours, the orbit and top views, the
// ring where the camera puts it, and what keys do to it.
#include "pixels.h"
#include "scenegeometry.h"
#include "sceneview.h"
#include "waiting.h"

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace sceneview {

// Passes when every pixel has one of the scene's colours: no garbage, no
// half-cleared or torn frame mixing in something else.
inline ::testing::AssertionResult onlySceneColours(const Image& image, float tolerance)
{
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            bool known = false;
            for (const Rgb& colour : palette())
                known = known || near(image.at(x, y), colour, tolerance);
            if (!known) {
                const Rgb got = image.at(x, y);
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") has the colour (" << got.r << ", "
                       << got.g << ", " << got.b << "), which the scene does not use";
            }
        }
    return ::testing::AssertionSuccess();
}

// The orbit view at start: the eye rides half a unit over the ring and looks
// along it, so the ring fills the foreground, ground the distance, sky the
// upper half.
inline void expectOrbitView(const Image& image, float tolerance)
{
    const int total = image.width * image.height;
    EXPECT_GT(pixelsOf(image, ground, tolerance), total / 20);
    EXPECT_GT(pixelsOf(image, ring, tolerance), total / 20);
    EXPECT_GT(pixelsOf(image, background, tolerance), total / 4);
    expectColor(image, image.width / 2, image.height - 1, ring, tolerance,
                "ring under the eye, bottom of the window");
    expectColor(image, image.width / 2, 0, background, tolerance, "sky, top of the window");
}

// The top view at its starting height: each tower's top, the ring and the
// ground where the camera puts them.
inline void expectTopView(const Image& image, float tolerance)
{
    struct Probe {
        const char* what;
        glm::vec3 world;
        Rgb colour;
    };
    const glm::mat4 camera = topViewCamera(image.width, image.height, topViewHeight);
    for (const Probe& p : std::vector<Probe>{
             {"ground at the centre", {0.0f, 0.0f, 0.0f}, ground},
             {"ground far out", {-25.0f, 0.0f, 5.0f}, ground},
             {"ring", {10.0f, ringHeight, 0.0f}, ring},
             {"blue tower's top", {10.0f, 8.0f, -17.0f}, {0.0f, 0.0f, 1.0f}},
             {"green tower's top", {-15.0f, 8.0f, -10.0f}, {0.0f, 1.0f, 0.0f}},
             {"red tower's top", {13.0f, 8.0f, 8.0f}, {1.0f, 0.0f, 0.0f}},
         }) {
        const glm::vec2 at = windowPixel(camera, p.world, image.width, image.height);
        expectColor(image, static_cast<int>(at.x), static_cast<int>(at.y), p.colour, tolerance,
                    p.what);
    }
}

// The picture once the ring lies where this eye height puts it (see above).
inline Image ringSettledAt(const std::function<Image()>& shot, float eyeHeight, float tolerance)
{
    return shotOnceItHolds(
        shot, [&](const Image& image) { return ringLiesAt(image, eyeHeight, tolerance); });
}

// The picture once it is the background alone, as a program that draws
// nothing else shows it (see above): a window maps black, and a busy machine
// can take longer than a pause to present its first frame. Only its rows up
// to `toRow` (-1: all) where the platform writes words of its own below.
inline Image backgroundSettled(const std::function<Image()>& shot, float tolerance, int toRow = -1)
{
    return shotOnceItHolds(shot, [&](const Image& image) {
        const int rows = toRow < 0 ? image.height : toRow;
        return image.width > 0 &&
               pixelsOf(image, background, tolerance, 0, rows) == image.width * rows;
    });
}

// Sends keys to the program and lets it draw them.
using KeyPresser = std::function<void(const std::string& keys)>;

// Up raises the top view's eye by half a unit a press: ten of them shrink the
// ring to where the camera puts it, and as many Downs bring back its very
// pixels. Starts in the top view at its starting height.
inline void expectUpAndDownMoveTheRing(const std::function<Image()>& shot, const KeyPresser& press,
                                       float tolerance)
{
    constexpr int steps = 10;
    constexpr float eyeStep = 0.5f;
    std::string ups;
    std::string downs;
    for (int i = 0; i < steps; ++i) {
        ups += "Up ";
        downs += "Down ";
    }
    // The ring is watched until it lies where the keys put it, for a bounded
    // time, and then judged.
    const auto ringNow = [&] { return measureRing(shot(), 1.0f, 0.0f, tolerance); };
    const Image before = ringSettledAt(shot, topViewHeight, tolerance);
    const Radii start = measureRing(before, 1.0f, 0.0f, tolerance);
    ASSERT_TRUE(ringLiesAt(before, topViewHeight, tolerance))
        << "not the top view at its starting height: inner " << start.inner << ", outer "
        << start.outer;

    press(ups);
    const float raisedHeight = topViewHeight + steps * eyeStep;
    const Radii expected = expectedRing(before.width, before.height, raisedHeight);
    const Image raisedImage = ringSettledAt(shot, raisedHeight, tolerance);
    const Radii raised = measureRing(raisedImage, 1.0f, 0.0f, tolerance);
    EXPECT_TRUE(ringLiesAt(raisedImage, raisedHeight, tolerance))
        << "the raised ring is off where the camera puts it, in some direction";
    EXPECT_LT(raised.outer, start.outer - 5.0f);
    EXPECT_NEAR(raised.outer, expected.outer, ringSlack);
    EXPECT_NEAR(raised.inner, expected.inner, ringSlack);

    press(downs);
    Radii back = ringNow();
    eventually(
        [&] {
            back = ringNow();
            return back.inner == start.inner && back.outer == start.outer;
        },
        settleSeconds);
    EXPECT_EQ(back.inner, start.inner);
    EXPECT_EQ(back.outer, start.outer);
    EXPECT_TRUE(ringLiesAt(shot(), topViewHeight, tolerance))
        << "the ring brought back is off where the camera puts it, in some direction";
}

// 'p' holds the picture still, through a second of watching; 'p' again lets
// the orbit, ten degrees a second, change much of it.
inline void expectPHoldsThePictureAndPAgainLetsItMove(const std::function<Image()>& shot,
                                                      const KeyPresser& press)
{
    constexpr double pausedSeconds = 1.0;
    press("p");
    Image frozen;
    ASSERT_TRUE(comesToHoldStill(shot, frozen)) << "the picture kept moving after p";
    EXPECT_TRUE(
        holdsThroughout([&] { return differingPixels(frozen, shot()) == 0; }, pausedSeconds))
        << "the picture moved while paused";

    press("p");
    const Image resumed = shot();
    Image later;
    EXPECT_TRUE(changesFrom(shot, resumed, resumed.width * resumed.height / 100, later))
        << "the picture did not move after p again";
}

// Expects the top view's ring, edges where the camera puts them, in every
// clear direction: a centred circle for the window's size and eye height.
inline void expectRing(const Image& image, float eyeHeight, float tolerance)
{
    for (const Direction& d : clearDirections()) {
        const Radii expected = expectedRingAlong(d, image.width, image.height, eyeHeight);
        const Radii got = measureRing(image, d.dx, d.dy, tolerance);
        EXPECT_NEAR(got.inner, expected.inner, ringSlack)
            << "inner edge of the ring, " << d.name << ", eye at " << eyeHeight << ", window "
            << image.width << "x" << image.height;
        EXPECT_NEAR(got.outer, expected.outer, ringSlack)
            << "outer edge of the ring, " << d.name << ", eye at " << eyeHeight << ", window "
            << image.width << "x" << image.height;
    }
    // One picture for every edge missed, to see what the window showed.
    if (!ringLiesAt(image, eyeHeight, tolerance))
        ADD_FAILURE() << "the picture of the missed ring: " << savePicture(image);
}

} // namespace sceneview
