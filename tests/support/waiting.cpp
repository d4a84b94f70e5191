/*
 * Polls against a deadline on a monotonic clock. One loop tests a condition and sleeps between
 * tries; the other waits hand it a condition of their own. Those for pictures take a new shot each
 * try and keep it outside the lambda, so it outlasts the wait.
 */
#include "waiting.h"

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Often enough that a wait ends soon after its condition comes to hold; a
// picture of the window takes a few milliseconds.
constexpr auto pollEvery = std::chrono::milliseconds(20);

Clock::time_point after(double seconds)
{
    // Fractional seconds do not convert implicitly to the clock's whole ticks.
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

bool eventually(const std::function<bool()>& condition, double seconds)
{
    const auto deadline = after(seconds);
    while (!condition()) {
        // Checked only after a failed try, so even zero seconds gives one try.
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(pollEvery);
    }
    return true;
}

bool holdsThroughout(const std::function<bool()>& condition, double seconds)
{
    // Succeeds when the opposite never turned up before the deadline.
    return !eventually([&] { return !condition(); }, seconds);
}

Image shotOnceItHolds(const std::function<Image()>& shot,
                      const std::function<bool(const Image&)>& holds)
{
    Image image;
    eventually(
        [&] {
            image = shot();
            return holds(image);
        },
        settleSeconds);
    return image;
}

bool comesToHoldStill(const std::function<Image()>& shot, Image& still)
{
    constexpr double stillSeconds = 0.5;
    still = shot();
    auto changed = Clock::now();
    return eventually(
        [&] {
            const Image now = shot();
            // An empty shot also restarts the half second, so a missing window never counts as
            // still.
            if (now.width == 0 || differingPixels(still, now) != 0) {
                still = now;
                changed = Clock::now();
                return false;
            }
            return Clock::now() - changed >= std::chrono::duration<double>(stillSeconds);
        },
        settleSeconds);
}

bool changesFrom(const std::function<Image()>& shot, const Image& before, int pixels, Image& now)
{
    return eventually(
        [&] {
            now = shot();
            return differingPixels(before, now) > pixels;
        },
        settleSeconds);
}
