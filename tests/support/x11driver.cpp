#include "x11driver.h"

#include "procfs.h"
#include "sdlerrors.h"
#include "x11pictures.h"
#include "x11window.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace {

// Whether the process has Mesa's EGL loaded: its context then comes from EGL.
bool usesEgl(pid_t pid)
{
    return loadsLibrary(pid, "libEGL_mesa");
}

} // namespace

std::string X11Driver::lacks(Ability ability) const
{
    if (ability == Ability::Touch)
        return "the test X server has no touch device";
    return {};
}

void X11Driver::start(const Launch& launch)
{
    environment = launch.setEnv;
    ProgramOptions options =
        installed ? *installed : ProgramOptions{{}, shaders.path(), {}, {}, {}};
    options.args.insert(options.args.end(), launch.args.begin(), launch.args.end());
    options.setEnv.insert(options.setEnv.end(), launch.setEnv.begin(), launch.setEnv.end());
    if (!installed) {
        shaders.copyShaders();
        writeShaderFiles(shaders.path(), launch);
    }
    if (egl)
        options.setEnv.emplace_back("SDL_VIDEO_X11_FORCE_EGL", "1");
    // Mesa then offers no more than OpenGL 3.1, as an old driver would.
    if (launch.withoutOpenGL33)
        options.setEnv.emplace_back("MESA_GL_VERSION_OVERRIDE", "3.1");
    countFrames(options);
    program = std::make_unique<Program>(options);
}

std::pair<int, int> X11Driver::screenSize()
{
    return ::screenSize();
}

std::string X11Driver::modeLine()
{
    const auto [width, height] = ::screenSize();
    return ::modeLine(width, height);
}

std::vector<std::string> X11Driver::noOpenGL33Lines()
{
    // Nothing checks the version: GLEW without a current context is the
    // check that stops the start, and the text is SDL's, about the context.
    return {egl ? "Couldn't configure GLEW: Could not create EGL context"
                : "Couldn't configure GLEW: Could not create GL context"};
}

// No process of the program's file is left of the run, and no unreaped child
// of this test.
void X11Driver::expectNothingLeft()
{
    EXPECT_TRUE(ofThisTestRun(processesRunning(VEMTOR_BINARY)).empty())
        << "a process of the program remains";
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "this test still has a child";
    EXPECT_EQ(errno, ECHILD);
}

// By the time the window shows, a normal run has written the mode line
// alone, and its "\n" makes no empty line of its own: SDL takes one
// trailing newline.
void X11Driver::expectWindowKind(bool windowed)
{
    EXPECT_EQ(program->output(), "INFO: " + modeLine() + "\n");
    X11WindowDriver::expectWindowKind(windowed);
    if (windowed) {
        const Placement placement = placementOf(window);
        const auto [width, height] = ::screenSize();
        EXPECT_EQ((std::pair{placement.x, placement.y}),
                  (std::pair{(width - placement.width) / 2, (height - placement.height) / 2}))
            << "the window is not centred on the screen";
    }
    if (egl) {
        EXPECT_TRUE(usesEgl(program->pid())) << "the context is not EGL's";
    }
}

// A video driver that SDL does not have fails its start in SDL's own words.
void X11Driver::expectStartupFailureShown(const std::string& line)
{
    for (const auto& variable : environment)
        if (variable.first == "SDL_VIDEODRIVER") {
            const std::string& driver = variable.second;
            EXPECT_EQ(line, "Error initializing SDL " +
                                sdlErrorAfter([&] { SDL_VideoInit(driver.c_str()); }));
        }
}
