// A paused program waits for its next event instead of polling for one: on
// X11 and on Wayland it takes next to no CPU time while paused, held against
// a process spinning on a core over the same seconds, it wakes only for
// events, and the next key is still answered at once.
#include "cputime.h"
#include "framecounter.h"
#include "procfs.h"
#include "program.h"
#include "waiting.h"
#include "weston.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>

namespace {

constexpr double showSeconds = 20.0;  // how long the first frame may take
constexpr double stillSeconds = 0.5;  // no frame for this long: the pause is seen
constexpr double settleSeconds = 5.0; // how long 'p' may take to be seen
constexpr double quitSeconds = 10.0;  // beyond this a run that should have ended is killed
// A loop that polls with a timeout, however short its sleeps, wakes hundreds
// of times a second (a 1 ms timeout: some 900). One that waits for its next
// event wakes for what the X server or the compositor sends unasked, beside
// SDL's ALSA hotplug thread, which wakes ten times a second to see whether it
// is to stop: some ten wake-ups a second in all.
constexpr double mostWakeUpsASecond = 100.0;

// Where the program runs and how keys reach it.
struct Display {
    std::unique_ptr<Weston> weston; // none: the test X server
    std::function<void(const std::string&)> key;
};

struct DisplayCase {
    const char* name;
    bool wayland;
};

void PrintTo(const DisplayCase& c, std::ostream* os)
{
    *os << c.name;
}

class Paused : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(Paused, TakesATenthOfASpinnersCpuWakesForEventsOnlyAndStillAnswersAtOnce)
{
    TempDir shaders;
    shaders.copyShaders();
    const FrameCounter counter(shaders);
    ProgramOptions options{{"-w"}, shaders.path(), {}, {}, {}};
    counter.addTo(options);
    Display display;
    if (GetParam().wayland) {
        display.weston = std::make_unique<Weston>();
        ASSERT_FALSE(display.weston->socket().empty()) << "weston did not come up:\n"
                                                       << display.weston->log();
        display.weston->addTo(options);
        // SDL's Wayland driver leaks at exit where no suppression can name it
        // (see the displays test); the program's own leaks are looked for on X11.
        if (VEMTOR_SANITIZED) {
            const char* const asan = std::getenv("ASAN_OPTIONS");
            options.setEnv.emplace_back("ASAN_OPTIONS",
                                        std::string(asan ? asan : "") + ":detect_leaks=0");
        }
    }
    Program program(options);
    if (display.weston) {
        Weston& weston = *display.weston;
        display.key = [&weston](const std::string& keys) { weston.key(keys); };
        ASSERT_TRUE(eventually([&] { return weston.window().has_value() || !program.running(); },
                               showSeconds))
            << program.output();
    } else {
        ASSERT_NE(program.waitForWindow(), 0u) << program.output();
        display.key = [&program](const std::string& keys) { program.key(keys); };
    }
    ASSERT_TRUE(eventually([&] { return counter.frames() > 0; }, showSeconds))
        << "no frame presented\n"
        << program.output();

    display.key("p");
    ASSERT_TRUE(counter.waitUntilStill(stillSeconds, settleSeconds))
        << "frames kept coming after p\n"
        << program.output();
    const long frames = counter.frames();

    // The wake-ups are counted over the seconds the CPU time is measured.
    const auto start = std::chrono::steady_clock::now();
    const long wokenBefore = voluntarySwitches(program.pid());
    EXPECT_TRUE(cputime::takeUnderATenthOfASpinner({program.pid()}, "paused, the program"));
    const long woken = voluntarySwitches(program.pid()) - wokenBefore;
    const std::chrono::duration<double> measured = std::chrono::steady_clock::now() - start;
    const double wakeUpsASecond = static_cast<double>(woken) / measured.count();
    std::cout << "paused, the program woke " << woken << " times in " << measured.count() << " s\n";
    EXPECT_LT(wakeUpsASecond, mostWakeUpsASecond) << "it polls while paused";
    EXPECT_EQ(counter.frames(), frames) << "frames were presented while paused";

    display.key("Escape");
    EXPECT_EQ(program.wait(quitSeconds), 0) << program.output();
}

INSTANTIATE_TEST_SUITE_P(Displays, Paused,
                         ::testing::Values(DisplayCase{"x11", false}, DisplayCase{"wayland", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
