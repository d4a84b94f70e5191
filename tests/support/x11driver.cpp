#include "x11driver.h"

#include "procfs.h"
#include "sdlerrors.h"
#include "x11pictures.h"
#include "x11window.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>

namespace {

constexpr double quitSeconds = 10.0; // beyond this a run that should have ended is killed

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
        for (const auto& [name, text] : launch.shaderFiles) {
            if (text)
                shaders.write(name, *text);
            else
                std::filesystem::remove(std::filesystem::path(shaders.path()) / name);
        }
    }
    if (egl)
        options.setEnv.emplace_back("SDL_VIDEO_X11_FORCE_EGL", "1");
    // Mesa then offers no more than OpenGL 3.1, as an old driver would.
    if (launch.withoutOpenGL33)
        options.setEnv.emplace_back("MESA_GL_VERSION_OVERRIDE", "3.1");
    program = std::make_unique<Program>(options);
}

bool X11Driver::waitForWindow()
{
    window = program->waitForWindow();
    if (window == 0)
        return false;
    const Placement placement = placementOf(window);
    EXPECT_GE(placement.bits, 5) << "bits a channel of the window's visual";
    probeTolerance = toleranceFor(placement);
    return true;
}

Image X11Driver::picture()
{
    return window == 0 ? Image{} : pictures.of(window);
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

void X11Driver::press(const std::string& keys)
{
    program->key(keys);
}

void X11Driver::hold(const std::string& key, double seconds)
{
    program->holdKey(key, seconds);
}

void X11Driver::touch(const std::vector<std::pair<float, float>>&)
{
    ADD_FAILURE() << lacks(Ability::Touch);
}

void X11Driver::drag(float, float, float, int)
{
    ADD_FAILURE() << lacks(Ability::Touch);
}

void X11Driver::resize(int width, int height)
{
    xdotool({"windowsize", std::to_string(window), std::to_string(width), std::to_string(height)});
}

void X11Driver::requestClose()
{
    EXPECT_TRUE(acceptsDeleteWindow(window)) << "the window takes no WM_DELETE_WINDOW";
    ::requestClose(window);
}

void X11Driver::signal(int number)
{
    kill(program->pid(), number);
}

std::optional<int> X11Driver::waitForEnd()
{
    const int code = program->wait(quitSeconds);
    if (code == -1000)
        return std::nullopt;
    return code;
}

bool X11Driver::running()
{
    return program && program->running();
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
    if (windowed) {
        EXPECT_TRUE(offersResizing(window)) << "the window's size hints fix its size";
    } else {
        const Placement placement = placementOf(window);
        EXPECT_EQ((std::pair{placement.x, placement.y}), (std::pair{0, 0}))
            << "a full-screen window covers it all";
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

std::string X11Driver::describe()
{
    if (!program)
        return "not started";
    return std::string(program->running() ? "running" : "ended") + "; its output:\n" +
           program->output();
}
