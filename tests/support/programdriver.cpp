/*
 * Gives tests one way to drive a run of the program, with defaults that a particular kind of
 * driver can replace. The general part reports touch as a failure and reads exit code, log and
 * state from the started program. The X11 part works on a window id that waitForWindow must have
 * stored before a resize, a close request or a check of the window's kind.
 */
#include "programdriver.h"

#include "process.h"
#include "x11window.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Fewer bits a colour than this and the probes' tolerance would pass anything.
constexpr int fewestColourBits = 5;

} // namespace

// Fails the test without stopping it, so a call on a driver that lacks touch cannot pass
// unnoticed.
void ProgramDriver::touch(const std::vector<std::pair<float, float>>&)
{
    ADD_FAILURE() << lacks(Ability::Touch);
}

void ProgramDriver::drag(float, float, float, int)
{
    ADD_FAILURE() << lacks(Ability::Touch);
}

void ProgramDriver::signal(int number)
{
    kill(program->pid(), number);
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
