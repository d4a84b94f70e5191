#include "winedriver.h"

#include "cputime.h"
#include "testbounds.h"
#include "x11pictures.h"
#include "x11window.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// They come with the run, from the target that built the zip: a build
// folder's cache would keep a zip that is gone or stale.
std::unique_ptr<Driver> WineDriver::fromEnvironment(std::string& why)
{
    const std::string zip = windowsZip();
    if (zip.empty()) {
        why = windowsZipMissing();
        return nullptr;
    }
    return std::make_unique<WineDriver>(zip, testsPrefix());
}

WineDriver::WineDriver(std::string zipFile, std::string prefix)
    : X11WindowDriver(quitSeconds), zipFile(std::move(zipFile)), prefix(std::move(prefix))
{
}

// Whether the test passed or not, nothing of Wine may stay on the prefix.
WineDriver::~WineDriver()
{
    if (!program)
        return;
    program.reset();
    endWine(prefix);
    EXPECT_EQ(wineProcesses(prefix), std::vector<pid_t>{}) << "Wine processes remain on the prefix";
}

std::string WineDriver::lacks(Ability ability) const
{
    switch (ability) {
    case Ability::Touch: return "Wine on the test X server has no touch device";
    case Ability::Signals: return "Wine gives a Windows program no POSIX signals it can see";
    case Ability::FrameCount:
        return "the Windows build's SDL is a DLL of its own, whose swaps no preloaded library sees";
    default: return {};
    }
}

void WineDriver::unpack()
{
    ASSERT_NO_FATAL_FAILURE(makeTheTestsPrefix());
    zip = std::make_unique<WindowsZip>(zipFile);
    ASSERT_FALSE(zip->program().empty()) << "no vemtor.exe in " << zipFile;
}

void WineDriver::start(const Launch& launch)
{
    ASSERT_NO_FATAL_FAILURE(unpack());
    writeShaderFiles(zip->folder(), launch);
    std::vector<std::pair<std::string, std::string>> setEnv = launch.setEnv;
    // Wine's OpenGL is the host's Mesa, which then offers no OpenGL 3.3.
    if (launch.withoutOpenGL33)
        setEnv.emplace_back("MESA_GL_VERSION_OVERRIDE", "3.0");
    program = std::make_unique<Program>(windowsRun(*zip, launch.args, std::move(setEnv), prefix));
}

void WineDriver::startFromTerminal(const std::vector<std::string>& launcherOptions)
{
    ASSERT_NO_FATAL_FAILURE(unpack());
    const ProgramOptions options = terminalRun(*zip, launcherOptions, prefix);
    ASSERT_FALSE(options.executable.empty());
    program = std::make_unique<Program>(options);
}

std::string WineDriver::folder() const
{
    return zip ? zip->folder() : std::string();
}

// Wine's display mode 0 is the X screen.
std::pair<int, int> WineDriver::screenSize()
{
    const std::pair<int, int> size = ::screenSize();
    EXPECT_GT(size.first, 0) << "no X display";
    return size;
}

std::string WineDriver::modeLine()
{
    const auto [width, height] = screenSize();
    return ::modeLine(width, height);
}

// SDL gets no context; its reason after the colon is WGL's.
std::vector<std::string> WineDriver::noOpenGL33Lines()
{
    return {"Couldn't configure GLEW: Could not create GL context"};
}

// Never asked for: lacks() declares signals, and the scenarios skip before.
void WineDriver::signal(int) {}

std::vector<std::string> WineDriver::logLines()
{
    return program ? windowsLogLines(*program) : std::vector<std::string>{};
}

// The runner has been reaped, and it ended Wine's processes as its program
// ended: none is left on the prefix.
void WineDriver::expectNothingLeft()
{
    EXPECT_EQ(wineProcesses(prefix), std::vector<pid_t>{}) << "the run left Wine's processes";
    if (!program)
        return;
    errno = 0;
    EXPECT_EQ(kill(program->pid(), 0), -1) << "the runner's process was not reaped";
    EXPECT_EQ(errno, ESRCH);
}

ProgramDriver::Watched WineDriver::watched()
{
    const std::vector<pid_t> wine = cputime::wineProgramAndServer(prefix);
    EXPECT_EQ(wine.size(), 2u) << "not the program and wineserver alone";
    // wineserver wakes for every process on the prefix: winedevice.exe
    // polls its devices through it whatever the program does.
    return {wine, processesNamed(wine, {"vemtor.exe"}),
            "the program (its CPU time with wineserver's)"};
}
