// Two hundred window resizes of the running program, down to a single pixel
// and out to thin strips far larger than the screen, first while it draws and
// then while it is paused. It must survive them, and its last viewport and
// camera must be those of the last size: read from the GL calls it really
// made (apitrace), and seen in the picture it draws once it resumes.
#include "pixels.h"
#include "procfs.h"
#include "program.h"
#include "sceneexpectations.h"
#include "waiting.h"
#include "x11pictures.h"
#include "x11window.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace sceneview;
using Clock = std::chrono::steady_clock;
using Size = std::pair<int, int>;

constexpr int resizesPerPhase = 100;
constexpr unsigned resizeSeed = 1221;
constexpr int largestSide = 1500;
constexpr const char* pauseBetween = "0.02"; // seconds: a few frames at every size
const Size finalSize{480, 640};              // portrait: the other side of the aspect rule
// The size the program is paused at, which marks the paused phase's start in
// the trace; no random size is odd by odd, and it lies on the screen.
const Size pausedMarker{501, 499};
// Longer than testbounds.h's: the run goes under apitrace, which writes every
// call to its trace as it goes, and writes out its file at the end.
constexpr double tracedSettleSeconds = 10.0;
constexpr double tracedQuitSeconds = 60.0;

// The extremes first, then sizes drawn from the seed; the paused phase ends
// at the final size.
std::vector<Size> phaseSizes(std::mt19937& random, bool paused)
{
    std::vector<Size> sizes = {{1, 1}, {1, 2000}, {2000, 1}, {2000, 2000}, {1, 1}};
    std::uniform_int_distribution<int> side(1, largestSide / 2);
    while (static_cast<int>(sizes.size()) < resizesPerPhase - 1)
        sizes.emplace_back(2 * side(random), 2 * side(random) - 1);
    sizes.push_back(paused ? finalSize : Size{1, 2000});
    return sizes;
}

// One xdotool run for the whole phase, with a short wait after every resize.
void resizeThrough(unsigned long window, const std::vector<Size>& sizes)
{
    std::vector<std::string> args;
    for (const auto& [width, height] : sizes)
        args.insert(args.end(), {"windowsize", std::to_string(window), std::to_string(width),
                                 std::to_string(height), "sleep", pauseBetween});
    xdotool(args);
}

// The calls of the trace that say what the program made of its sizes.
struct TracedCalls {
    std::vector<std::pair<long, std::array<int, 4>>> viewports; // call number, x y w h
    std::vector<std::pair<long, std::array<float, 16>>> cameras;
    std::vector<long> swaps;
};

// The call number that starts a line of the dump when it calls `function`.
bool callOf(const std::string& line, const std::string& function, long& call)
{
    const size_t space = line.find(' ');
    if (space == std::string::npos || line.compare(space + 1, function.size(), function) != 0)
        return false;
    call = std::stol(line.substr(0, space));
    return true;
}

TracedCalls readTrace(const std::string& trace)
{
    constexpr double dumpSeconds = 120.0;
    ChildOptions dumping{{"apitrace", "dump", "--color=never", "--arg-names=yes",
                          "--grep=glViewport|glGetUniformLocation|glUniformMatrix4fv|SwapBuffers",
                          trace}};
    dumping.discardErrors = true;
    const std::string dump = runToEnd(dumping, dumpSeconds).output;
    const std::string projectionName = "name = \"projectionMatrix\") = ";
    TracedCalls calls;
    long projection = -1;
    std::istringstream lines(dump);
    std::string line;
    long call = 0;
    while (std::getline(lines, line)) {
        if (callOf(line, "glViewport(", call)) {
            std::array<int, 4> v{};
            int end = 0;
            // The tracer's own viewports of a newly current context carry a
            // "// fake" comment after the call and are left out.
            if (std::sscanf(line.c_str(),
                            "%*d glViewport(x = %d, y = %d, width = %d, height = %d)%n", &v[0],
                            &v[1], &v[2], &v[3], &end) == 4 &&
                static_cast<size_t>(end) == line.size())
                calls.viewports.push_back({call, v});
        } else if (callOf(line, "glGetUniformLocation(", call)) {
            const size_t at = line.find(projectionName);
            if (at != std::string::npos)
                projection = std::stol(line.substr(at + projectionName.size()));
        } else if (callOf(line, "glUniformMatrix4fv(", call)) {
            long location = -1;
            int values = 0;
            if (std::sscanf(line.c_str(),
                            "%*d glUniformMatrix4fv(location = %ld, count = 1, transpose = "
                            "GL_FALSE, value = {%n",
                            &location, &values) != 1 ||
                values == 0 || location != projection)
                continue;
            std::array<float, 16> value{};
            const char* next = line.c_str() + values;
            for (float& v : value) {
                char* after = nullptr;
                v = std::strtof(next, &after);
                if (after == next)
                    break;
                next = after + 1; // past the comma or the closing brace
            }
            calls.cameras.push_back({call, value});
        } else if (callOf(line, "glXSwapBuffers(", call)) {
            calls.swaps.push_back(call);
        }
    }
    return calls;
}

// The lengths of the camera's first two rows over x, y and z: the frustum's
// scale times the aspect correction, since the view turns without stretching.
std::pair<float, float> rowScales(const std::array<float, 16>& columnMajor)
{
    const auto row = [&](int r) {
        return std::hypot(columnMajor[r], columnMajor[4 + r], columnMajor[8 + r]);
    };
    return {row(0), row(1)};
}

// The x and y scales the camera must have for a size: the shorter side squeezed.
std::pair<float, float> expectedScales(Size size)
{
    const float frustum =
        1.0f / std::tan(45.0f * sceneview::fieldOfViewFactor); // zNear over the half extent
    const float w = static_cast<float>(size.first);
    const float h = static_cast<float>(size.second);
    return size.first <= size.second ? std::pair{frustum, frustum * w / h}
                                     : std::pair{frustum * h / w, frustum};
}

std::string describe(const std::array<int, 4>& v)
{
    return std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ", " +
           std::to_string(v[3]);
}

TEST(ResizeStorm, SurvivesAndFitsViewportAndCameraToTheLastSize)
{
    std::mt19937 random(resizeSeed);
    const std::vector<Size> drawing = phaseSizes(random, false);
    const std::vector<Size> paused = phaseSizes(random, true);

    TempDir dir;
    dir.copyShaders();
    const std::string executable = copyOfTheProgram(dir);
    const std::string trace = dir.path() + "/resize.trace";
    Program program({{"-w"}, dir.path(), {}, {}, {"apitrace", "trace", "-o", trace}, executable});
    const unsigned long window = program.waitForWindow();
    ASSERT_NE(window, 0u) << program.output();
    program.key("v"); // the top view, for the picture at the end
    const float startTolerance = toleranceFor(placementOf(window));
    ASSERT_TRUE(ringLiesAt(
        ringSettledAt([&] { return windowPicture(window); }, topViewHeight, startTolerance),
        topViewHeight, startTolerance))
        << "the top view never showed";

    const auto start = Clock::now();
    resizeThrough(window, drawing);
    ASSERT_TRUE(program.running()) << "ended while resized as it drew\n" << program.output();
    // SDL hands over only the latest of the sizes the program has not read
    // yet, so a size sent while it is slow may never reach it: the marker
    // is waited for until it is drawn, and the pause until it holds.
    resizeThrough(window, {pausedMarker});
    ASSERT_TRUE(
        eventually([&] { return windowSize(window) == pausedMarker; }, tracedSettleSeconds));
    const Placement markerPlacement = placementOf(window);
    const auto markerShot = [&] { return windowPicture(window); };
    ASSERT_TRUE(ringLiesAt(ringSettledAt(markerShot, topViewHeight, toleranceFor(markerPlacement)),
                           topViewHeight, toleranceFor(markerPlacement)))
        << "the marker size was never drawn";
    program.key("p");
    Image still;
    ASSERT_TRUE(comesToHoldStill(markerShot, still)) << "the picture kept moving after p";
    resizeThrough(window, paused);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(program.running()) << "ended while resized paused\n" << program.output();
    ::testing::Test::RecordProperty("resizes", static_cast<int>(drawing.size() + paused.size()));
    ::testing::Test::RecordProperty("resize_seconds", std::to_string(seconds));
    std::cout << "[ storm ] " << drawing.size() + paused.size() << " resizes in " << seconds << " s"
              << std::endl;

    EXPECT_TRUE(eventually([&] { return windowSize(window) == finalSize; }, tracedSettleSeconds));
    program.key("p");
    const Placement placement = placementOf(window);
    ASSERT_EQ((Size{placement.width, placement.height}), finalSize);
    const float tolerance = toleranceFor(placement);
    // Drawing again, at the final size: the picture once its ring is drawn.
    const Image picture =
        ringSettledAt([&] { return windowPicture(window); }, topViewHeight, tolerance);
    EXPECT_TRUE(onlySceneColours(picture, tolerance));
    expectRing(picture, topViewHeight, tolerance);

    program.key("Escape");
    EXPECT_EQ(program.wait(tracedQuitSeconds), 0) << program.output();
    EXPECT_TRUE(processesRunning(executable).empty()) << "a process of the program remains";

    const TracedCalls calls = readTrace(trace);
    ASSERT_GE(calls.viewports.size(), 2u) << "no resize reached glViewport\n" << program.output();
    ASSERT_FALSE(calls.cameras.empty()) << "no projectionMatrix in the trace";
    ASSERT_FALSE(calls.swaps.empty()) << "no buffer swap in the trace";
    ::testing::Test::RecordProperty("viewports_traced", static_cast<int>(calls.viewports.size()));
    ::testing::Test::RecordProperty("frames_traced", static_cast<int>(calls.swaps.size()));
    std::cout << "[ storm ] traced " << calls.viewports.size() << " viewports, "
              << calls.swaps.size() << " frames" << std::endl;

    const std::array<int, 4> last = calls.viewports.back().second;
    EXPECT_EQ(last, (std::array<int, 4>{0, 0, finalSize.first, finalSize.second}))
        << "the last glViewport is (" << describe(last) << ")";

    // Paused, the sizes still reach the viewport, but nothing is drawn.
    long marker = -1;
    for (const auto& [call, v] : calls.viewports)
        if (v[2] == pausedMarker.first && v[3] == pausedMarker.second)
            marker = call;
    ASSERT_GE(marker, 0) << "the size paused at never reached glViewport";
    long pausedStart = -1; // the first resize while paused
    for (const auto& [call, v] : calls.viewports)
        if (call > marker && pausedStart < 0)
            pausedStart = call;
    ASSERT_GE(pausedStart, 0) << "no size reached glViewport while paused";
    const long firstResize = calls.viewports[1].first; // after the start-up one
    int drawnWhileResized = 0;
    for (long swap : calls.swaps)
        drawnWhileResized += swap > firstResize && swap < marker ? 1 : 0;
    EXPECT_GT(drawnWhileResized, 0) << "no frame was drawn between the resizes";
    ::testing::Test::RecordProperty("frames_while_resized", drawnWhileResized);
    std::cout << "[ storm ] " << drawnWhileResized << " frames drawn during the first phase"
              << std::endl;
    for (long swap : calls.swaps)
        EXPECT_FALSE(swap > pausedStart && swap < calls.viewports.back().first)
            << "a frame was presented while paused, call " << swap;

    // The first frame after the pause already draws with the last size.
    const auto& [cameraCall, camera] = calls.cameras.back();
    EXPECT_GT(cameraCall, calls.viewports.back().first);
    const auto [xScale, yScale] = rowScales(camera);
    const auto [xExpected, yExpected] = expectedScales(finalSize);
    constexpr float relative = 1e-5f;
    EXPECT_NEAR(xScale, xExpected, xExpected * relative) << "camera's x scale";
    EXPECT_NEAR(yScale, yExpected, yExpected * relative) << "camera's y scale";
    EXPECT_NEAR(xScale / yScale,
                static_cast<float>(finalSize.second) / static_cast<float>(finalSize.first),
                relative)
        << "the camera's x to y scale is the window's height to width";
}

} // namespace
