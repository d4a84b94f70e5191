#include "bounded.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto pollEvery = std::chrono::milliseconds(10);

// VmRSS of this process in KiB; -1 when unreadable. Read by hand, not through
// procfs.h, and without the heap: the watchdog reads it while the body may be
// using up memory, and must not add to what it measures.
long residentKiB()
{
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[4096];
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0)
        return -1;
    text[length] = '\0';
    const char* const line = std::strstr(text, "VmRSS:");
    return line == nullptr ? -1 : std::strtol(line + 6, nullptr, 10);
}

// Whoever sets it first ends the process: the body by returning, or the watchdog.
std::atomic<bool> ending{false};

[[noreturn]] void endForBound(const std::function<void()>& tidy, const char* message)
{
    if (tidy)
        tidy();
    (void)write(STDERR_FILENO, message, std::strlen(message));
    _exit(2);
}

void watch(const Bounds& bounds, long startKiB, const std::function<void()>& tidy,
           const std::atomic<bool>& stop)
{
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration<double>(bounds.seconds);
    char message[256];
    while (!stop) {
        std::this_thread::sleep_for(pollEvery);
        const long nowKiB = residentKiB();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (startKiB >= 0 && nowKiB - startKiB > bounds.memoryKiB) {
            if (ending.exchange(true))
                return;
            std::snprintf(message, sizeof message,
                          "bound hit: resident memory grew by %ld KiB (from %ld KiB) within "
                          "%.2f s, past the %ld KiB allowed\n",
                          nowKiB - startKiB, startKiB, seconds, bounds.memoryKiB);
            endForBound(tidy, message);
        }
        if (Clock::now() > deadline) {
            if (ending.exchange(true))
                return;
            std::snprintf(message, sizeof message,
                          "bound hit: still running after %.2f s, past the %.2f s allowed "
                          "(resident memory grew by %ld KiB)\n",
                          seconds, bounds.seconds, nowKiB - startKiB);
            endForBound(tidy, message);
        }
    }
}

} // namespace

void exitWithinBounds(const Bounds& bounds, const std::function<std::string()>& body,
                      const std::function<void()>& tidy)
{
    std::atomic<bool> stop{false};
    // Taken before the body starts, so that all it allocates counts.
    const long startKiB = residentKiB();
    std::thread watchdog(watch, std::cref(bounds), startKiB, std::cref(tidy), std::cref(stop));
    std::string mismatch;
    try {
        mismatch = body();
    } catch (const std::exception& error) {
        mismatch = std::string("threw: ") + error.what();
    }
    if (ending.exchange(true)) {
        // The watchdog is ending the process.
        for (;;)
            pause();
    }
    stop = true;
    watchdog.join();
    if (tidy)
        tidy();
    if (!mismatch.empty())
        std::cerr << mismatch << std::flush;
    // Not exit(): static destructors would run beside the GL driver's threads.
    _exit(mismatch.empty() ? 0 : 1);
}
