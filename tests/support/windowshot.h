#pragma once

// Pictures of the real program's window on the test X server, and the top
// view's camera worked out independently of the program, for the end-to-end
// tests that drive the program hard and then look at what it shows.
#include "pixels.h"
#include "program.h"
#include "sceneview.h"

#include <X11/Xlib.h>
#include <glm/glm.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace windowshot {

// Waits while the program draws; it draws as fast as it can, so this is many frames.
inline void letItDraw(int millis = 300)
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

inline Placement placementOf(unsigned long window)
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

// The tolerance of a colour probe on a visual of this many bits per channel.
inline float toleranceFor(const Placement& placement)
{
    return oneStep(placement.bits) + 0.02f;
}

// The part of the screen that the window covers; empty unless it lies wholly
// on the screen.
inline Image windowShot(const Placement& placement)
{
    return cropped(screenshot(), placement.x, placement.y, placement.width, placement.height);
}

inline int differingPixels(const Image& a, const Image& b)
{
    if (a.pixels.size() != b.pixels.size())
        return static_cast<int>(std::max(a.pixels.size(), b.pixels.size()));
    int count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (a.pixels[i].r != b.pixels[i].r || a.pixels[i].g != b.pixels[i].g ||
            a.pixels[i].b != b.pixels[i].b)
            ++count;
    return count;
}

inline int pixelsOf(const Image& image, Rgb colour, float tolerance, int fromRow = 0,
                    int toRow = -1)
{
    const int end = toRow < 0 ? image.height : toRow;
    int count = 0;
    for (int y = fromRow; y < end; ++y)
        for (int x = 0; x < image.width; ++x)
            if (near(image.at(x, y), colour, tolerance))
                ++count;
    return count;
}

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

// How long a test waits for the picture that keys asked for: a busy machine
// may take far longer than a pause to draw it.
constexpr double keysSettleSeconds = 5.0;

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

// The first picture of which the condition holds, or the last one taken when
// none did within keysSettleSeconds; the caller judges it.
inline Image shotOnceItHolds(const std::function<Image()>& shot,
                             const std::function<bool(const Image&)>& holds)
{
    Image image = shot();
    eventually(
        [&] {
            image = shot();
            return holds(image);
        },
        keysSettleSeconds);
    return image;
}

// The picture once the ring lies where this eye height puts it (see above).
inline Image ringSettledAt(const std::function<Image()>& shot, float eyeHeight, float tolerance)
{
    return shotOnceItHolds(
        shot, [&](const Image& image) { return ringLiesAt(image, eyeHeight, tolerance); });
}

// The picture once it is the background alone, as a program that draws
// nothing else shows it (see above): a window maps black, and a busy machine
// can take longer than a pause to present its first frame.
inline Image backgroundSettled(const std::function<Image()>& shot, float tolerance)
{
    return shotOnceItHolds(shot, [&](const Image& image) {
        return image.width > 0 &&
               pixelsOf(image, background, tolerance) == image.width * image.height;
    });
}

// Whether the picture comes to hold still once the program has read a 'p',
// which a busy machine delays: unchanged over half a second, in which a
// drawing program, however slow, moves the orbit. `still` is left with the
// last shot.
inline bool comesToHoldStill(const std::function<Image()>& shot, Image& still)
{
    constexpr int stillMillis = 500;
    still = shot();
    return eventually(
        [&] {
            letItDraw(stillMillis);
            const Image now = shot();
            const bool same = now.width > 0 && differingPixels(still, now) == 0;
            still = now;
            return same;
        },
        keysSettleSeconds);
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
    const Radii raised =
        measureRing(ringSettledAt(shot, raisedHeight, tolerance), 1.0f, 0.0f, tolerance);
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
        keysSettleSeconds);
    EXPECT_EQ(back.inner, start.inner);
    EXPECT_EQ(back.outer, start.outer);
}

// 'p' holds the picture still; 'p' again lets the orbit, ten degrees a
// second, change much of it.
inline void expectPHoldsThePictureAndPAgainLetsItMove(const std::function<Image()>& shot,
                                                      const KeyPresser& press)
{
    press("p");
    Image frozen;
    ASSERT_TRUE(comesToHoldStill(shot, frozen)) << "the picture kept moving after p";
    letItDraw(1000);
    const Image stillFrozen = shot();
    EXPECT_EQ(differingPixels(frozen, stillFrozen), 0) << "the picture moved while paused";

    press("p");
    const Image resumed = shot();
    letItDraw(1000);
    const Image later = shot();
    EXPECT_GT(differingPixels(resumed, later), later.width * later.height / 100)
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

} // namespace windowshot
