#include "framecounter.h"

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
    return in ? frames : -1;
}

bool FrameCounter::waitUntilStill(double quiet, double seconds) const
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    const auto quietFor = std::chrono::duration<double>(quiet);
    long last = frames();
    auto lastChange = Clock::now();
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const long now = frames();
        if (now != last) {
            last = now;
            lastChange = Clock::now();
        } else if (Clock::now() - lastChange >= quietFor) {
            return true;
        }
    }
    return false;
}
