/*
 * Turns a desktop entry into a program start and checks how a started program looks and ends. The
 * groups and keys that readDesktopEntry collects go to menuLaunch, which makes start options from
 * one group. The two Escape helpers wait for a picture, judge it and only then send the key; a
 * failed ASSERT returns early, so Escape is not sent. expectNothingLeftOf belongs after the test
 * has reaped its children, since it counts any child.
 */
#include "installed.h"

#include "procfs.h"
#include "sceneexpectations.h"
#include "testbounds.h"
#include "waiting.h"
#include "x11pictures.h"
#include "x11window.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

DesktopEntry readDesktopEntry(const std::string& file)
{
    DesktopEntry entry;
    std::istringstream in(readFile(file));
    std::string line;
    std::string group;
    while (std::getline(in, line)) {
        // The empty test comes first because front() and back() below need at least one character.
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            continue;
        }
        // Only the first '=' splits, so "Exec=app --size=640" gives the key "Exec" and the value
        // "app --size=640". Nothing is trimmed, and a repeated key keeps its last value.
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            entry[group][line.substr(0, equals)] = line.substr(equals + 1);
    }
    return entry;
}

ProgramOptions menuLaunch(const DesktopEntry& entry, const std::string& group,
                          const InstalledTree& tree)
{
    ProgramOptions options;
    const auto found = entry.find(group);
    // ASSERT macros need a void function, so a missing group is recorded as a failure and default
    // options go back.
    if (found == entry.end()) {
        ADD_FAILURE() << "the desktop entry has no group [" << group << "]";
        return options;
    }
    const auto value = [&](const std::string& key) {
        const auto it = found->second.find(key);
        return it == found->second.end() ? std::string() : it->second;
    };
    // Without quotes or field codes the Exec line is plain words.
    const std::string exec = value("Exec");
    EXPECT_EQ(exec.find_first_of("\"'%\\"), std::string::npos) << "Exec=" << exec;
    const std::vector<std::string> command = words(exec);
    if (command.empty()) {
        ADD_FAILURE() << "[" << group << "] has no Exec";
        return options;
    }
    options.executable = command.front();
    options.args.assign(command.begin() + 1, command.end());
    // An action without a Path of its own runs where the main entry says.
    std::string path = value("Path");
    if (path.empty() && entry.count("Desktop Entry") != 0) {
        const auto& main = entry.at("Desktop Entry");
        if (main.count("Path") != 0)
            path = main.at("Path");
    }
    EXPECT_FALSE(path.empty()) << "the desktop entry names no Path";
    // Plain joining: root "/tmp/x" and Path "/opt/app" give "/tmp/x/opt/app", while an empty root
    // leaves the Path as it is.
    options.workDir = tree.root + path;
    const char* const searched = std::getenv("PATH");
    // The tree's folder stands first so that its program wins over one of the same name elsewhere
    // on PATH.
    options.setEnv.emplace_back("PATH",
                                tree.binDir + (searched ? std::string(":") + searched : ""));
    return options;
}

void expectSceneThenEscape(ScenarioRun& run, std::pair<int, int> size)
{
    // The eye rides half a unit over the ring and looks along it: the ring
    // fills the foreground once the frames have the window's size.
    Image image = run.shot();
    eventually(
        [&] {
            // The size is compared first, then the ring must cover over a twentieth: in 800x600,
            // more than 24000 of 480000 pixels.
            image = run.shot();
            const int total = image.width * image.height;
            return std::pair{image.width, image.height} == size &&
                   pixelsOf(image, sceneview::ring, run.tolerance()) > total / 20;
        },
        startSeconds);
    ASSERT_EQ((std::pair{image.width, image.height}), size);
    sceneview::expectOrbitView(image, run.tolerance());
    run.escape();
}

void expectBackgroundOnlyThenEscape(Program& program)
{
    using namespace sceneview;
    const unsigned long window = program.waitForWindow();
    ASSERT_NE(window, 0u) << program.output();
    const Placement placement = placementOf(window);
    const float tolerance = toleranceFor(placement);
    const Image image = backgroundSettled([&] { return windowPicture(window); }, tolerance);
    ASSERT_GT(image.width, 0) << "the window does not lie on the screen";
    EXPECT_EQ(pixelsOf(image, background, tolerance), image.width * image.height)
        << "pixels other than the background";
    expectColor(image, image.width / 2, image.height - 1, background, tolerance,
                "bottom of the window, where the ring would be");
    program.key("Escape");
    EXPECT_EQ(program.wait(quitSeconds), 0) << program.output();
}

void expectNothingLeftOf(const std::string& executable)
{
    EXPECT_TRUE(processesRunning(executable).empty())
        << "a process of " << executable << " remains";
    // Cleared so that an old ECHILD cannot satisfy the check below. With WNOHANG, waitpid gives 0
    // for a child still running and its pid for one that has ended; only -1 with ECHILD means
    // there is none.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "this test still has a child";
    EXPECT_EQ(errno, ECHILD);
}
