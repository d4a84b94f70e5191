// The real program under the test X server, where X11 asks more than the
// scenarios of every platform do: full screen at display mode 0, a display
// lost under it, the start-up failures only Linux can bring about, and no
// display at all.
#include "displaynumber.h"
#include "pixels.h"
#include "procfs.h"
#include "program.h"
#include "sceneexpectations.h"
#include "sdlerrors.h"
#include "testbounds.h"
#include "twomodexserver.h"
#include "waiting.h"
#include "x11pictures.h"
#include "x11window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int startupFailureExit = 255; // -1 as the shell sees it

// After a run has ended nothing of it may linger: no process of the program's
// file, and no unreaped child of this test.
void expectNothingLeft()
{
    EXPECT_TRUE(ofThisTestRun(processesRunning(VEMTOR_BINARY)).empty())
        << "a process of the program remains";
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "this test still has a child";
    EXPECT_EQ(errno, ECHILD);
}

// Full screen takes display mode 0 itself, not the desktop's size: on a screen
// whose desktop runs at a smaller mode, the window has mode 0's size and the
// screen switches to that mode while the program runs, and back after.
TEST(FullScreenOnX11, SwitchesTheScreenToModeZero)
{
    constexpr std::pair<int, int> modeZero{1024, 768};
    constexpr std::pair<int, int> desktop{640, 480};
    auto server = std::make_unique<TwoModeXServer>(modeZero, desktop);
    ASSERT_FALSE(server->display().empty()) << "no X server with a second mode";

    TempDir dir;
    dir.copyShaders();
    Program program({{}, dir.path(), {{"DISPLAY", server->display()}}, {}, {}});
    const unsigned long window = program.waitForWindow();
    ASSERT_NE(window, 0u) << program.output();
    eventually(
        [&] { return server->windowSize(window) == modeZero && server->modeSize() == modeZero; },
        settleSeconds);
    EXPECT_EQ(server->windowSize(window), modeZero) << "the window's size";
    EXPECT_EQ(server->modeSize(), modeZero) << "the screen's mode while it runs";

    program.key("Escape");
    EXPECT_EQ(program.wait(quitSeconds), 0) << program.output();
    EXPECT_EQ(program.logLines(),
              std::vector<std::string>{modeLine(modeZero.first, modeZero.second)})
        << program.output();
    eventually([&] { return server->modeSize() == desktop; }, settleSeconds);
    EXPECT_EQ(server->modeSize(), desktop) << "the screen's mode after it ended";
    server.reset();
    expectNothingLeft();
}

// Pausing stops the presented frames, so the screen holds still; before it
// the orbit keeps changing the picture.
void pauseAndSeeItHold(Program& program, const std::string& display = {})
{
    const Image moving = windowPicture(rootWindow, display);
    EXPECT_TRUE(
        eventually([&] { return differingPixels(moving, windowPicture(rootWindow, display)) > 0; },
                   settleSeconds))
        << "the picture never changed before the pause";
    program.key("p");
    Image last;
    EXPECT_TRUE(comesToHoldStill([&] { return windowPicture(rootWindow, display); }, last))
        << "the picture kept changing after 'p'";
}

// ---------------------------------------------------------------------------
// A display that goes away under the running program: it must not outlive
// its X server, drawing or paused.

class DisplayLoss : public ::testing::TestWithParam<DisplayLossCase> {};

TEST_P(DisplayLoss, EndsWithinTwoSecondsAndSaysSo)
{
    const DisplayLossCase& c = GetParam();
    TempDir dir;
    dir.copyShaders();
    PrivateXServer server;
    ASSERT_FALSE(server.display().empty()) << "no X server of the test's own";
    Program program({{"-w"}, dir.path(), {{"DISPLAY", server.display()}}, {}, {}});
    ASSERT_NE(program.waitForWindow(), 0u) << program.output();
    if (c.pausedFirst)
        pauseAndSeeItHold(program, server.display());

    ASSERT_NO_FATAL_FAILURE(expectEndsOnDisplayLoss(
        program, [&] { server.kill(c.signal); }, server.display()));
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(ServerEnds, DisplayLoss, ::testing::ValuesIn(displayLossCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A display lost while the program sends it a frame makes that write fail
// with SIGPIPE, which by default ends the process on the spot: exit 141 and
// no line, now and then. The running program ignores it, so that the failed
// write reaches the library and the loss is reported as above.
TEST(DisplayLossMidWrite, TheRunningProgramIgnoresSigpipe)
{
    TempDir dir;
    dir.copyShaders();
    Program program({{"-w"}, dir.path(), {}, {}, {}});
    ASSERT_NE(program.waitForWindow(), 0u) << program.output();
    const unsigned long long ignored =
        std::stoull(statusField(program.pid(), "SigIgn"), nullptr, 16);
    EXPECT_TRUE(ignored & (1ull << (SIGPIPE - 1))) << "SigIgn " << std::hex << ignored;
    program.key("Escape");
    EXPECT_EQ(program.wait(), 0) << program.output();
}

// ---------------------------------------------------------------------------
// Start-up failures.

// The mode line that display mode 0 of display 0 gives on this video driver.
std::string modeLineOf(const char* driver)
{
    std::string line;
    // Some drivers (dummy) are only used when named in this hint.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_VideoInit(driver) == 0) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(0, 0, &mode) == 0)
            line = modeLine(mode.w, mode.h);
    }
    SDL_VideoQuit();
    return line;
}

const char* const missingLibrary = "/nonexistent/libGL.so";

struct FailureCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> setEnv;
    std::vector<std::string> unsetEnv;
    const char* modeDriver;                 // the driver whose mode is logged first; null: none is
    std::function<std::string()> exactLine; // null: only the prefix is known
    const char* prefix;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnavailableAudioDisplayOrGL : public ::testing::TestWithParam<FailureCase> {};

// Each failure writes one line (after the mode line once the display mode is
// known), exits with -1 and leaves nothing running.
TEST_P(UnavailableAudioDisplayOrGL, LogsOneLineAndExitsWithMinusOne)
{
    const FailureCase& c = GetParam();
    std::vector<std::string> expected;
    if (c.modeDriver != nullptr) {
        expected.push_back(modeLineOf(c.modeDriver));
        ASSERT_NE(expected.back(), "") << "no display mode on " << c.modeDriver;
    }
    const std::string failure = c.exactLine ? c.exactLine() : std::string();

    TempDir dir;
    dir.copyShaders();
    Program program({{"-w"}, dir.path(), c.setEnv, c.unsetEnv, {}});
    EXPECT_EQ(program.wait(quitSeconds), startupFailureExit) << program.output();

    const auto lines = program.logLines();
    ASSERT_EQ(lines.size(), expected.size() + 1) << program.output();
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]);
    const std::string& line = lines.back();
    EXPECT_EQ(line.rfind(c.prefix, 0), 0u) << line;
    if (c.exactLine) {
        EXPECT_EQ(line, failure);
    }
    expectNothingLeft();
}

const std::vector<FailureCase> failures = {
    // Step 3 again: the audio subsystem is part of the same SDL_Init.
    {"unknown_audio_driver",
     {{"SDL_AUDIODRIVER", "nosuch"}},
     {},
     nullptr,
     [] { return "Error initializing SDL " + sdlErrorAfter([] { SDL_AudioInit("nosuch"); }); },
     "Error initializing SDL "},
    // Step 3: the X11 driver asked for with no X display to reach.
    {"x11_without_display",
     {{"SDL_VIDEODRIVER", "x11"}},
     {"DISPLAY"},
     nullptr,
     nullptr,
     "Error initializing SDL "},
    // Step 9 on X11: the OpenGL library SDL is told to load is not there.
    {"opengl_library_missing",
     {{"SDL_OPENGL_LIBRARY", missingLibrary}},
     {},
     "x11",
     [] {
         return "Couldn't set GL mode: " + sdlErrorAfter([] {
                    if (SDL_VideoInit("x11") == 0)
                        SDL_GL_LoadLibrary(missingLibrary);
                });
     },
     "Couldn't set GL mode: "},
};

INSTANTIATE_TEST_SUITE_P(Provoked, UnavailableAudioDisplayOrGL, ::testing::ValuesIn(failures),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// No display to be had. SDL does not fail then: it falls back to a driver that
// shows nothing, or was told to use one. The program must not run on unseen.

// What a case has made for its run: an X server, a display number held, or a
// folder for files.
struct Absence {
    std::unique_ptr<PrivateXServer> server;
    std::unique_ptr<DisplayNumberHeld> goneServersNumber;
    TempDir dir;
};

struct NoDisplayCase {
    const char* name;
    std::function<void(Absence&, ProgramOptions&)> arrange;
    const char* driver; // the one SDL ends up with
};

void PrintTo(const NoDisplayCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

// The value the run was given, as the line describes it.
std::string described(const ProgramOptions& options, const std::string& variable)
{
    for (const auto& [name, value] : options.setEnv)
        if (name == variable)
            return variable + "=\"" + value + "\"";
    return variable + " unset";
}

TEST_P(NoDisplay, FailsAtOnceNamingTheDriverAndTheDisplays)
{
    const NoDisplayCase& c = GetParam();
    Absence absence;
    ProgramOptions options{{"-w"}, absence.dir.path(), {}, {"DISPLAY", "WAYLAND_DISPLAY"}, {}};
    absence.dir.copyShaders();
    c.arrange(absence, options);
    if (HasFatalFailure())
        return;

    Program program(options);
    EXPECT_EQ(program.wait(quitSeconds), startupFailureExit) << program.output();
    EXPECT_EQ(program.logLines(),
              std::vector<std::string>{std::string("No display could be opened: SDL's video driver "
                                                   "is ") +
                                       c.driver + ", which shows nothing (" +
                                       described(options, "DISPLAY") + ", " +
                                       described(options, "WAYLAND_DISPLAY") + ")"})
        << program.output();
    absence.server.reset();
    expectNothingLeft();
}

// An X server that admits only the holder of its cookie.
void serverWithCookie(Absence& absence, ProgramOptions& options, const std::string& clientCookie)
{
    const std::string serverAuth = absence.dir.path() + "/server.auth";
    const std::string clientAuth = absence.dir.path() + "/client.auth";
    constexpr double xauthSeconds = 10.0;
    const RunResult serverCookie =
        runToEnd({{"xauth", "-q", "-f", serverAuth, "add", ":0", "MIT-MAGIC-COOKIE-1",
                   "0123456789abcdef0123456789abcdef"}},
                 xauthSeconds);
    ASSERT_EQ(serverCookie.status, 0) << serverCookie.output;
    absence.server = std::make_unique<PrivateXServer>("640x480x24", serverAuth);
    ASSERT_FALSE(absence.server->display().empty());
    const RunResult clientsCookie =
        runToEnd({{"xauth", "-q", "-f", clientAuth, "add", absence.server->display(),
                   "MIT-MAGIC-COOKIE-1", clientCookie}},
                 xauthSeconds);
    ASSERT_EQ(clientsCookie.status, 0) << clientsCookie.output;
    options.setEnv = {{"DISPLAY", absence.server->display()}, {"XAUTHORITY", clientAuth}};
}

// The display of an X server that has gone, whose number no other server
// takes while this test runs: the next server to start, of this suite or
// another on the same machine, would otherwise take the number of one that
// has just gone (servers started as the tests start theirs take the lowest
// free number, xvfb-run -a 99 and up), and the program would draw on it.
// The number lies above those, and the test holds it once its server has
// gone; empty when no number could be had.
std::string displayOfAServerGone(Absence& absence)
{
    constexpr int firstNumber = 6000;
    constexpr int tries = 100;
    for (int number = firstNumber; number < firstNumber + tries; ++number) {
        PrivateXServer server("1024x768x24", "", number);
        if (server.display().empty())
            continue;
        const std::string display = server.display();
        // Its socket goes as it ends; another server may take the number in
        // the moment before the test holds it: then try the next.
        server.kill(SIGTERM);
        auto held = std::make_unique<DisplayNumberHeld>(display);
        if (held->held()) {
            absence.goneServersNumber = std::move(held);
            return display;
        }
    }
    return {};
}

const std::vector<NoDisplayCase> absences = {
    // A DISPLAY left over from a server that has gone (a terminal multiplexer
    // outliving its session, SSH without forwarding).
    {"display_of_a_server_gone",
     [](Absence& absence, ProgramOptions& options) {
         const std::string gone = displayOfAServerGone(absence);
         ASSERT_FALSE(gone.empty()) << "no X server could start and end";
         options.setEnv = {{"DISPLAY", gone}};
     },
     "offscreen"},
    {"wayland_socket_missing",
     [](Absence& absence, ProgramOptions& options) {
         options.setEnv = {{"WAYLAND_DISPLAY", "vemtor-no-such-socket"},
                           {"XDG_RUNTIME_DIR", absence.dir.path()}};
     },
     "offscreen"},
    {"x_server_refuses_the_cookie",
     [](Absence& absence, ProgramOptions& options) {
         serverWithCookie(absence, options, "fedcba9876543210fedcba9876543210");
     },
     "offscreen"},
    // The drivers that show nothing, asked for by name.
    {"offscreen_named",
     [](Absence&, ProgramOptions& options) {
         options.setEnv = {{"SDL_VIDEODRIVER", "offscreen"}};
     },
     "offscreen"},
    {"dummy_named_on_x11",
     [](Absence&, ProgramOptions& options) {
         const char* const display = std::getenv("DISPLAY");
         ASSERT_NE(display, nullptr) << "no test X server";
         options.setEnv = {{"SDL_VIDEODRIVER", "dummy"}, {"DISPLAY", display}};
     },
     "dummy"},
    // The dummy driver with Linux input, which this SDL offers by name only.
    {"evdev_named_on_x11",
     [](Absence&, ProgramOptions& options) {
         const char* const display = std::getenv("DISPLAY");
         ASSERT_NE(display, nullptr) << "no test X server";
         options.setEnv = {{"SDL_VIDEODRIVER", "evdev"}, {"DISPLAY", display}};
     },
     "evdev"},
    // Display names are outside text: the line shows them as they are, and
    // printf directives in them are not followed (%s and %x read arguments
    // that were never passed, %n writes through one). Neither name reaches a
    // display.
    {"printf_directives_in_the_x_display",
     [](Absence& absence, ProgramOptions& options) {
         options.setEnv = {{"DISPLAY", "%s%s%s%n"}, {"XDG_RUNTIME_DIR", absence.dir.path()}};
     },
     "offscreen"},
    {"printf_directives_in_the_wayland_display",
     [](Absence& absence, ProgramOptions& options) {
         options.setEnv = {{"WAYLAND_DISPLAY", "%n%n%n%n"},
                           {"XDG_RUNTIME_DIR", absence.dir.path()}};
     },
     "offscreen"},
    {"printf_directives_in_both_names",
     [](Absence& absence, ProgramOptions& options) {
         options.setEnv = {{"DISPLAY", "%x.%x.%x.%x"},
                           {"WAYLAND_DISPLAY", "%x.%x.%x.%x"},
                           {"XDG_RUNTIME_DIR", absence.dir.path()}};
     },
     "offscreen"},
};

INSTANTIATE_TEST_SUITE_P(Absent, NoDisplay, ::testing::ValuesIn(absences),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
