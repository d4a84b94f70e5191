#include "programdriver.h"

#include "cputime.h"
#include "process.h"
#include "procfs.h"
#include "x11window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <numeric>
#include <thread>

namespace {

// Fewer bits a colour than this and the probes' tolerance would pass anything.
constexpr int fewestColourBits = 5;
// A loop that polls with a timeout, however short its sleeps, wakes hundreds
// of times a second (a 1 ms timeout: some 900). One that waits for its next
// event wakes for what the X server or the compositor sends unasked, beside
// SDL's ALSA hotplug thread, which wakes ten times a second to see whether it
// is to stop: some ten wake-ups a second in all (under Wine, where the
// Windows build's threads wait through wineserver, some thirty).
constexpr double mostWakeUpsASecond = 100.0;

long wakeUpsOf(const std::vector<pid_t>& processes)
{
    return std::accumulate(processes.begin(), processes.end(), 0L,
                           [](long sum, pid_t pid) { return sum + voluntarySwitches(pid); });
}

} // namespace

// Never asked for: lacks() declares touch, and the scenarios skip before.
void ProgramDriver::touch(const std::vector<std::pair<float, float>>&) {}

void ProgramDriver::drag(float, float, float, int) {}

void ProgramDriver::signal(int number)
{
    kill(program->pid(), number);
}

void ProgramDriver::countFrames(ProgramOptions& options)
{
    frameCounter.addTo(options);
    framesCounted = true;
}

// The wake-ups are counted over the seconds the CPU time is measured, while
// the spinner spins.
Idling ProgramDriver::idle(double seconds)
{
    const Watched run = watched();
    const cputime::Spinner spinner;
    const long frames = frameCounter.frames();
    const long woken = wakeUpsOf(run.waking);
    const long ticks = cputime::ticks(run.processes);
    const long spun = cpuTicks(spinner.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    Idling idling;
    idling.what = run.what;
    idling.wakeUps = wakeUpsOf(run.waking) - woken;
    idling.cpuTicks = cputime::ticks(run.processes) - ticks;
    idling.spinnerTicks = cpuTicks(spinner.pid()) - spun;
    idling.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    idling.mostWakeUpsASecond = mostWakeUpsASecond;
    if (framesCounted)
        idling.frames = frameCounter.frames() - frames;
    return idling;
}

std::optional<int> ProgramDriver::waitForEnd()
{
    if (!program)
        return std::nullopt;
    // A run still going at the limit is killed by this wait, so describe then normally reports
    // 137, which is 128 + SIGKILL's 9.
    const int code = program->wait(endSeconds);
    if (code == ranTooLong)
        return std::nullopt;
    return code;
}

std::vector<std::string> ProgramDriver::logLines()
{
    return program ? program->logLines() : std::vector<std::string>{};
}

// Still running, or how it ended, and its output.
std::string ProgramDriver::describe()
{
    if (!program)
        return "not started";
    // wait(0) would kill a running program; it is reached only after running() said no, and then
    // just returns the stored exit code.
    const std::string how = program->running() ? std::string("is still running")
                                               : "ended with " + std::to_string(program->wait(0));
    return "the run " + how + "; its output:\n" + program->output();
}

bool X11WindowDriver::waitForWindow()
{
    if (!program)
        return false;
    window = program->waitForWindow();
    if (window == 0)
        return false;
    const Placement placement = placementOf(window);
    EXPECT_GE(placement.bits, fewestColourBits) << "bits a channel of the window's visual";
    // Colour probes depend on this value, so it is set from the window's own depth before the
    // driver reports success.
    probeTolerance = toleranceFor(placement);
    return true;
}

void X11WindowDriver::resize(int width, int height)
{
    xdotool({"windowsize", std::to_string(window), std::to_string(width), std::to_string(height)});
}

void X11WindowDriver::requestClose()
{
    // A failed expectation does not return, so the request is sent either way.
    EXPECT_TRUE(acceptsDeleteWindow(window)) << "the window takes no WM_DELETE_WINDOW";
    ::requestClose(window);
}

void X11WindowDriver::expectWindowKind(bool windowed)
{
    if (windowed) {
        EXPECT_TRUE(offersResizing(window)) << "the window's size hints fix its size";
    } else {
        // Full screen is judged by position: the window's corner must be at 0, 0.
        const Placement placement = placementOf(window);
        EXPECT_EQ((std::pair{placement.x, placement.y}), (std::pair{0, 0}))
            << "a full-screen window covers it all";
    }
}
