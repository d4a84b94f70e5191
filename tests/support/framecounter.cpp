/*
 * Learns how many frames another process has presented by polling a file, whose path addTo must
 * put into that process's environment before it starts; both waits read the file afresh through
 * frames.
 */
#include "framecounter.h"

#include "waiting.h"

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

FrameCounter::FrameCounter(const TempDir& dir) : file(dir.path() + "/swaps") {}

void FrameCounter::addTo(ProgramOptions& options) const
{
    const char* const preloaded = std::getenv("LD_PRELOAD");
    std::string preload = VEMTOR_SWAPCOUNT_SHIM;
    if (preloaded != nullptr && *preloaded != '\0')
        preload = std::string(preloaded) + ":" + preload;
    options.setEnv.emplace_back("LD_PRELOAD", preload);
    options.setEnv.emplace_back("VEMTOR_SWAP_COUNT_FILE", file);
}

long FrameCounter::frames() const
{
    std::ifstream in(file);
    long frames = -1;
    in >> frames;
    // A failed read can leave 0 in the variable, so the stream's state decides, and a missing or
    // empty file gives -1.
    return in ? frames : -1;
}

bool FrameCounter::waitUntilStill(double quiet, double seconds) const
{
    using Clock = std::chrono::steady_clock;
    const auto quietFor = std::chrono::duration<double>(quiet);
    long last = frames();
    auto lastChange = Clock::now();
    return eventually(
        [&] {
            const long now = frames();
            if (now != last) {
                last = now;
                lastChange = Clock::now();
                return false;
            }
            return Clock::now() - lastChange >= quietFor;
        },
        seconds);
}

bool FrameCounter::waitForMore(long more, double seconds) const
{
    // Before the first frame the count is -1; raising it to 0 makes a wait for 2 end at 2, not at
    // 1.
    const long from = std::max(frames(), 0L);
    return eventually([&] { return frames() >= from + more; }, seconds);
}
