// Ten thousand real key presses at the running program, a seeded mix of the
// keys it answers and keys it must ignore. The test follows the view, the eye
// height and the pause through the same sequence and then looks at what the
// program shows: the view and pause it should have ended in, nothing torn.
#include "framecounter.h"
#include "pixels.h"
#include "procfs.h"
#include "program.h"
#include "sceneexpectations.h"
#include "testbounds.h"
#include "waiting.h"
#include "x11pictures.h"
#include "x11window.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sceneview;
using Clock = std::chrono::steady_clock;

constexpr int stormKeys = 10000;
constexpr int keysPerCommand = 2500;
constexpr unsigned stormSeed = 20261221;
constexpr float eyeStep = 0.5f;
constexpr float lowestEye = 0.5f;
constexpr float orbitEye = 0.5f;
constexpr float orbitCeiling = 100.0f;
constexpr double deliverySeconds = 60.0;

// A key as xdotool names it and the SDL key code the program receives.
struct Key {
    const char* name;
    long keycode;
};

const std::vector<Key>& stormKeySet()
{
    static const std::vector<Key> keys = {
        {"v", 'v'}, {"p", 'p'}, {"Up", 1073741906}, {"Down", 1073741905}, {"a", 'a'},
        {"x", 'x'}, {"1", '1'}, {"space", ' '},     {"F5", 1073741886},
    };
    return keys;
}

// What the keys have made of the program, worked out from the keys alone.
struct ExpectedState {
    bool topView = false;
    bool paused = false;
    float eye = orbitEye;

    void press(const std::string& key)
    {
        if (key == "v") {
            topView = !topView;
            eye = topView ? topViewHeight : orbitEye;
        } else if (key == "p") {
            paused = !paused;
        } else if (key == "Up") {
            if (eye < orbitCeiling || topView)
                eye += eyeStep;
        } else if (key == "Down") {
            if (eye > lowestEye)
                eye -= eyeStep;
        }
    }
};

std::vector<const Key*> stormSequence()
{
    std::mt19937 random(stormSeed);
    std::uniform_int_distribution<size_t> pick(0, stormKeySet().size() - 1);
    std::vector<const Key*> sequence;
    for (int i = 0; i < stormKeys; ++i)
        sequence.push_back(&stormKeySet()[pick(random)]);
    return sequence;
}

// How many key-down events of each key code SDL queued, from its event log.
std::map<long, int> keyDownsLogged(const Program& program)
{
    std::map<long, int> counts;
    std::istringstream log(program.output());
    std::string line;
    const std::string marker = "SDL_KEYDOWN";
    const std::string field = "keycode=";
    while (std::getline(log, line)) {
        if (line.find(marker) == std::string::npos)
            continue;
        const size_t at = line.find(field);
        if (at != std::string::npos)
            ++counts[std::stol(line.substr(at + field.size()))];
    }
    return counts;
}

int total(const std::map<long, int>& counts)
{
    int sum = 0;
    for (const auto& [keycode, count] : counts)
        sum += count;
    return sum;
}

void sendKeys(unsigned long window, const std::vector<const Key*>& sequence)
{
    keepKeysFromRepeating();
    for (size_t start = 0; start < sequence.size(); start += keysPerCommand) {
        // Focused, so the keys go through the server as real input (XTEST).
        std::vector<std::string> args = {"windowfocus", std::to_string(window), "key", "--delay",
                                         "0"};
        for (size_t i = start; i < std::min(sequence.size(), start + keysPerCommand); ++i)
            args.emplace_back(sequence[i]->name);
        xdotool(args);
    }
}

// The orbit view looks level from above the ground and the ring, so they lie
// wholly below the middle row, and straight down ahead of the eye is one of them.
void expectOrbitView(const Image& image, float eye, float tolerance)
{
    constexpr int horizonSlack = 2;
    constexpr float lowEye = 15.0f; // the ground still fills the bottom of the window
    const int above = image.height / 2 - horizonSlack;
    EXPECT_EQ(pixelsOf(image, ground, tolerance, 0, above), 0)
        << "ground above the horizon, eye at " << eye;
    EXPECT_EQ(pixelsOf(image, ring, tolerance, 0, above), 0)
        << "ring above the horizon, eye at " << eye;
    if (eye < lowEye) {
        const Rgb under = image.at(image.width / 2, image.height - 1);
        EXPECT_TRUE(near(under, ground, tolerance) || near(under, ring, tolerance))
            << "bottom of the window is (" << under.r << ", " << under.g << ", " << under.b
            << "), neither ground nor ring, eye at " << eye;
    }
}

// The seed decides where the eye ends; the ring must then be measurable.
::testing::AssertionResult ringMeasurable(const Placement& placement, float eye)
{
    const Radii ring = expectedRing(placement.width, placement.height, eye);
    const float room = std::min(placement.width, placement.height) / 2.0f - 4.0f;
    if (eye - ringHeight > 2.0f * zNear && eye - ringHeight < zFar && ring.outer < room)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the storm leaves the top view's eye at " << eye
           << ", where the ring cannot be measured; choose another seed";
}

// The picture of a running program in the view and at the eye height that the
// keys left, and moving: the orbit moves the whole view, the top view still
// turns the sails.
void expectRunningView(unsigned long window, const Placement& placement, const ExpectedState& state)
{
    const float tolerance = toleranceFor(placement);
    const std::string view = state.topView ? "top view" : "orbit view";
    const Image first = windowPicture(window);
    EXPECT_TRUE(onlySceneColours(first, tolerance)) << view;
    if (state.topView) {
        ASSERT_TRUE(ringMeasurable(placement, state.eye));
        expectRing(first, state.eye, tolerance);
        expectColor(first, placement.width / 2, placement.height / 2, ground, tolerance,
                    "ground at the centre of the top view");
    } else {
        expectOrbitView(first, state.eye, tolerance);
    }
    Image second;
    EXPECT_TRUE(changesFrom([&] { return windowPicture(window); }, first, 0, second))
        << "the " << view << " stood still, not paused";
}

TEST(KeyStorm, EndsInTheViewAndPauseItsKeysLeadTo)
{
    const std::vector<const Key*> sequence = stormSequence();
    ExpectedState expected;
    std::map<long, int> sent;
    for (const Key* key : sequence) {
        expected.press(key->name);
        ++sent[key->keycode];
    }

    TempDir dir;
    dir.copyShaders();
    const std::string executable = copyOfTheProgram(dir);
    // SDL's own event log shows every key that reached the program.
    const FrameCounter counter(dir);
    ProgramOptions options{{"-w"}, dir.path(), {{"SDL_EVENT_LOGGING", "1"}}, {}, {}, executable};
    counter.addTo(options);
    Program program(options);
    // Frames drawn after keys: the program has read them and shows what they
    // led to. A paused one presents none.
    constexpr long someFrames = 10;
    const unsigned long window = program.waitForWindow();
    ASSERT_NE(window, 0u) << program.output();
    const Placement placement = placementOf(window);
    const float tolerance = toleranceFor(placement);
    ASSERT_TRUE(eventually([&] { return counter.frames() > 0; }, deliverySeconds))
        << "no frame presented";

    const auto start = Clock::now();
    sendKeys(window, sequence);
    eventually([&] { return total(keyDownsLogged(program)) >= stormKeys || !program.running(); },
               deliverySeconds);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::testing::Test::RecordProperty("keys_sent", stormKeys);
    ::testing::Test::RecordProperty("storm_seconds", std::to_string(seconds));
    std::cout << "[ storm ] " << stormKeys << " keys delivered in " << seconds << " s; expected "
              << (expected.topView ? "top view" : "orbit view") << ", eye " << expected.eye
              << (expected.paused ? ", paused" : ", running") << std::endl;
    ASSERT_TRUE(program.running()) << program.output().substr(0, 2000);
    EXPECT_EQ(keyDownsLogged(program), sent) << "not every key reached the program as sent";

    if (expected.paused) {
        constexpr double quietSeconds = 0.5;
        constexpr double watchedSeconds = 1.0;
        EXPECT_TRUE(counter.waitUntilStill(quietSeconds, deliverySeconds))
            << "frames kept coming, paused";
        const Image frozen = windowPicture(window);
        EXPECT_TRUE(holdsThroughout(
            [&] { return differingPixels(frozen, windowPicture(window)) == 0; }, watchedSeconds))
            << "the picture moved while paused";
        EXPECT_TRUE(onlySceneColours(frozen, tolerance));
        // What was last drawn depends on where in a batch the pause fell;
        // resume to see the state the keys left.
        program.key("p");
    }
    EXPECT_TRUE(counter.waitForMore(someFrames, deliverySeconds)) << "no frames drawn";

    expectRunningView(window, placement, expected);
    // One more 'v' must land in the other view.
    program.key("v");
    expected.press("v");
    EXPECT_TRUE(counter.waitForMore(someFrames, deliverySeconds)) << "no frames drawn";
    expectRunningView(window, placement, expected);

    program.key("Escape");
    EXPECT_EQ(program.wait(quitSeconds), 0) << program.output().substr(0, 2000);
    EXPECT_TRUE(processesRunning(executable).empty()) << "a process of the program remains";
}

} // namespace
