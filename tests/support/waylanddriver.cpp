#include "waylanddriver.h"

#include "procfs.h"
#include "testbounds.h"
#include "waiting.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cerrno>
#include <csignal>

namespace {

// Points past the window's corner: on the border libdecor draws around it.
constexpr int intoTheBorder = 4;

} // namespace

std::string WaylandDriver::lacks(Ability ability) const
{
    switch (ability) {
    case Ability::Touch: return "weston's X11 backend gives its seat no touch device";
    default: return {};
    }
}

void WaylandDriver::start(const Launch& launch)
{
    ASSERT_FALSE(weston.socket().empty()) << "weston did not come up:\n" << weston.log();
    shaders.copyShaders();
    writeShaderFiles(shaders.path(), launch);
    ProgramOptions options{launch.args, shaders.path(), {}, {}, {}};
    weston.addTo(options);
    // Mesa then offers no more than OpenGL 3.1, as an old driver would.
    if (launch.withoutOpenGL33)
        options.setEnv.emplace_back("MESA_GL_VERSION_OVERRIDE", "3.1");
    options.setEnv.insert(options.setEnv.end(), launch.setEnv.begin(), launch.setEnv.end());
    countFrames(options);
    program = std::make_unique<Program>(options);
}

// Shown once weston has it wholly on the output, mapped and so focused: keys
// reach it from then on.
bool WaylandDriver::waitForWindow()
{
    return program &&
           eventually([&] { return picture().width > 0 || !program->running(); }, startSeconds) &&
           picture().width > 0;
}

Image WaylandDriver::picture()
{
    const auto rect = weston.window();
    return rect ? weston.shot(*rect) : Image{};
}

// Weston's output is 8 bits a channel.
float WaylandDriver::tolerance() const
{
    return screenshotTolerance;
}

// SDL gives the output's mode in its pixels.
std::pair<int, int> WaylandDriver::screenSize()
{
    const Weston::Output& output = weston.output();
    return {output.width * output.scale, output.height * output.scale};
}

std::string WaylandDriver::modeLine()
{
    const auto [width, height] = screenSize();
    return ::modeLine(width, height);
}

std::vector<std::string> WaylandDriver::noOpenGL33Lines()
{
    return {"Couldn't configure GLEW: Could not create EGL context"};
}

void WaylandDriver::press(const std::string& keys)
{
    weston.key(keys);
}

void WaylandDriver::hold(const std::string& key, double seconds)
{
    weston.holdKey(key, seconds);
}

// As a person resizes it: dragging the window's top left corner, where
// libdecor's border around it and its title bar starts weston's resize. (The
// bottom of the "-w" window reaches the output's.)
void WaylandDriver::resize(int width, int height)
{
    const auto rect = weston.window();
    const auto bar = weston.titleBar();
    ASSERT_TRUE(rect && bar) << "no window with a title bar on weston";
    const int cornerX = bar->x - intoTheBorder;
    const int cornerY = bar->y - intoTheBorder;
    weston.point(cornerX, cornerY);
    const bool resized =
        weston.dragTo(cornerX + rect->width - width, cornerY + rect->height - height, [&] {
            const auto now = weston.window();
            return now && now->width == width && now->height == height;
        });
    EXPECT_TRUE(resized) << "weston did not resize the window to " << width << "x" << height;
}

// As a person closes it: the title bar's close button, which libdecor turns
// into the toplevel's close.
void WaylandDriver::requestClose()
{
    ASSERT_TRUE(eventually([&] { return weston.titleBar().has_value(); }, settleSeconds))
        << "the window has no title bar";
    const std::string missed = weston.pressTitleButton(Weston::closeButton);
    EXPECT_TRUE(missed.empty()) << missed;
}

// The program's process has been reaped, no other of its file runs, and
// weston shows no window of it.
void WaylandDriver::expectNothingLeft()
{
    EXPECT_TRUE(ofThisTestRun(processesRunning(VEMTOR_BINARY)).empty())
        << "a process of the program remains";
    ASSERT_TRUE(program);
    errno = 0;
    EXPECT_EQ(kill(program->pid(), 0), -1) << "the program's process was not reaped";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(weston.window().has_value()) << "weston still shows the window";
}

// By the time the window shows, a normal run has written the mode line
// alone: libdecor found its plugin (it says so when it has none) and SDL had
// nothing to complain of. The "-w" window is 800 x 600 points under a title
// bar of its width; full screen covers the output from its corner, bare.
void WaylandDriver::expectWindowKind(bool windowed)
{
    EXPECT_EQ(program->output(), "INFO: " + modeLine() + "\n");
    const auto rect = weston.window();
    ASSERT_TRUE(rect.has_value()) << "no window on weston";
    if (windowed) {
        EXPECT_EQ((std::pair{rect->width, rect->height}), (std::pair{800, 600}));
        ASSERT_TRUE(eventually([&] { return weston.titleBar().has_value(); }, settleSeconds))
            << "the window has no title bar";
        const auto bar = weston.titleBar();
        ASSERT_TRUE(bar.has_value()) << "the title bar went away";
        EXPECT_EQ(bar->width, rect->width);
    } else {
        const Weston::Output& output = weston.output();
        EXPECT_EQ((std::pair{rect->x, rect->y}), (std::pair{0, 0}));
        EXPECT_EQ((std::pair{rect->width, rect->height}), (std::pair{output.width, output.height}));
        EXPECT_FALSE(weston.titleBar().has_value()) << "a title bar over the full screen";
    }
}

std::string WaylandDriver::describe()
{
    if (!program)
        return "not started; weston's log:\n" + weston.log();
    return std::string(program->running() ? "running" : "ended") + "; its output:\n" +
           program->output();
}
