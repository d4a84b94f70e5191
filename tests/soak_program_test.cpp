// The real program left drawing for tens of thousands of frames: its memory
// must level off after a warm-up and it must log nothing past start-up. The
// frames are counted from outside, by a library preloaded into the process
// that counts its buffer swaps.
#include "framecounter.h"
#include "procfs.h"
#include "program.h"
#include "testbounds.h"
#include "waiting.h"
#include "x11window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr long warmUpFrames = 2000;
constexpr long soakFrames = 20000; // after the warm-up
#if VEMTOR_SANITIZED
// Resident memory is not judged under the sanitizer (below): no full turn needed.
constexpr std::chrono::seconds warmUpTime{0};
#else
constexpr std::chrono::seconds warmUpTime{38}; // a full turn of the orbit takes 36
constexpr long allowedGrowthKiB = 1024;
#endif
constexpr long sampleEvery = 2000;
// llvmpipe's cost per frame is filling the window; the program's own work per
// frame is the same at any size. A small window soaks many frames quickly.
constexpr int soakWidth = 160;
constexpr int soakHeight = 120;
constexpr double hangSeconds = 600.0; // far beyond any run; only a hang gets here

// Waits until the program has presented at least `frames`; the count reached,
// or the last one seen when the program ended or hung.
long waitForFrames(Program& program, const FrameCounter& counter, long frames)
{
    long seen = counter.frames();
    eventually(
        [&] {
            seen = counter.frames();
            return seen >= frames || !program.running();
        },
        hangSeconds);
    return seen;
}

// Resident memory of a process in KiB, from /proc; -1 when unreadable.
long residentKiB(pid_t pid)
{
    return statusKiB(pid, "VmRSS");
}

void report(const std::string& key, const std::string& value)
{
    ::testing::Test::RecordProperty(key, value);
    std::cout << "[ soak ] " << key << " = " << value << std::endl;
}

TEST(SoakedProgram, KeepsItsMemoryAndLogsNothingOverTwentyThousandFrames)
{
    const TempDir dir;
    dir.copyShaders();
    const FrameCounter counter(dir);
    ProgramOptions options{{"-w"}, dir.path(), {}, {}, {}, copyOfTheProgram(dir)};
    counter.addTo(options);
    Program program(options);
    const unsigned long window = program.waitForWindow();
    ASSERT_NE(window, 0u) << program.output();
    const auto warmUpEnd = Clock::now() + warmUpTime;
    xdotool({"windowsize", std::to_string(window), std::to_string(soakWidth),
             std::to_string(soakHeight)});

    // Mesa builds code for each new kind of draw the first time it meets it,
    // and the orbit brings things into view at their own angles: the memory
    // levels off only once the camera has gone round once.
    long warm = waitForFrames(program, counter, warmUpFrames);
    while (Clock::now() < warmUpEnd && program.running())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    warm = std::max(warm, counter.frames());
    ASSERT_GE(warm, warmUpFrames) << "the program stopped presenting frames during the warm-up; "
                                  << "running: " << program.running() << "\n"
                                  << program.output();
    const long before = residentKiB(program.pid());
    const auto soakStart = Clock::now();

    // Resident memory at every step of the soak, for the report and to see
    // whether growth is steady (a leak) or a single step.
    std::string series;
    long soaked = warm;
    const long end = warm + soakFrames;
    for (long target = warm + sampleEvery; soaked >= target - sampleEvery && target <= end;
         target += sampleEvery) {
        soaked = waitForFrames(program, counter, target);
        series += std::to_string(soaked) + ":" + std::to_string(residentKiB(program.pid())) + " ";
    }
    const long after = residentKiB(program.pid());
    const double seconds = std::chrono::duration<double>(Clock::now() - soakStart).count();
    ASSERT_GE(soaked, end) << "the program stopped presenting frames; running: "
                           << program.running() << "\n"
                           << program.output();
    ASSERT_GT(before, 0);
    ASSERT_GT(after, 0);
    EXPECT_EQ(windowSize(window), (std::pair{soakWidth, soakHeight}));

    report("frames", std::to_string(soaked));
    report("frames_per_second", std::to_string(static_cast<long>((soaked - warm) / seconds)));
    report("rss_kib_after_warm_up", std::to_string(before));
    report("rss_kib_at_end", std::to_string(after));
    report("rss_growth_kib", std::to_string(after - before));
    report("rss_kib_by_frame", series);

    program.key("Escape");
    EXPECT_EQ(program.wait(quitSeconds), 0) << program.output();

    // With a valid shader pair the mode line is the whole log.
    const auto [screenWidth, screenHeight] = screenSize();
    EXPECT_EQ(program.logLines(), std::vector<std::string>{modeLine(screenWidth, screenHeight)})
        << program.output();

#if VEMTOR_SANITIZED
    // Only this check stands aside: frames and log were checked above.
    report("rss_check", "not made: AddressSanitizer keeps freed memory in quarantine and maps "
                        "its own shadow, so resident memory says nothing about leaks here "
                        "(LeakSanitizer judges them at exit)");
#else
    EXPECT_LT(after - before, allowedGrowthKiB)
        << "resident memory grew from " << before << " KiB after " << warm << " frames to " << after
        << " KiB after " << soaked << " frames";
#endif
}

} // namespace
