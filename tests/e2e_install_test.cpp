// `cmake --install` of this build into a prefix of the test's own: exactly
// the program's files, a menu entry and metadata their validators accept,
// and the installed program started the way the menu entry says, which
// finds its shaders, while started from any other folder it finds none.
#include "installed.h"
#include "procfs.h"
#include "program.h"
#include "scenario.h"
#include "sceneexpectations.h"
#include "testbounds.h"
#include "waiting.h"
#include "windowidentity.h"
#include "x11driver.h"
#include "x11pictures.h"
#include "x11window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double installSeconds = 120.0;
constexpr double checkSeconds = 60.0;
const std::string appId = VEMTOR_APP_ID;

bool hasLine(const std::vector<std::string>& lines, const std::string& wanted)
{
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// A validator's report lines: E: errors, W: warnings, I: infos, P: pedantic notes.
::testing::AssertionResult reportsNothing(const RunResult& result)
{
    std::istringstream in(result.output);
    std::string line;
    while (std::getline(in, line))
        if (line.size() > 2 && line[1] == ':' &&
            std::string("EWIP").find(line[0]) != std::string::npos)
            return ::testing::AssertionFailure() << "reported: " << line << "\n" << result.output;
    if (result.status != 0)
        return ::testing::AssertionFailure() << "exit code " << result.status << "\n"
                                             << result.output;
    return ::testing::AssertionSuccess();
}

// This build installed into a prefix of the suite's own.
class Installed : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // An install staged elsewhere would leave the prefix empty.
        unsetenv("DESTDIR");
        prefix = std::make_unique<TempDir>();
        install = runToEnd({{"cmake", "--install", VEMTOR_BUILD_DIR, "--prefix", prefix->path()}},
                           installSeconds);
    }
    static void TearDownTestSuite() { prefix.reset(); }

    void SetUp() override { ASSERT_EQ(install.status, 0) << install.output; }

    static std::string installed(const std::string& relative)
    {
        return prefix->path() + "/" + relative;
    }
    static std::string program() { return installed("bin/vemtor"); }
    static std::string entryFile() { return installed("share/applications/" + appId + ".desktop"); }
    static InstalledTree tree() { return {"", installed("bin")}; }

    static inline std::unique_ptr<TempDir> prefix;
    static inline RunResult install;
};

TEST_F(Installed, PutsTheProgramAndItsFilesThereAndNothingElse)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(prefix->path())) {
        const std::string relative = fs::relative(entry.path(), prefix->path()).string();
        struct stat info {};
        ASSERT_EQ(lstat(entry.path().c_str(), &info), 0) << relative;
        const mode_t mode = info.st_mode & 07777;
        if (S_ISDIR(info.st_mode)) {
            EXPECT_EQ(mode, 0755u) << relative;
            continue;
        }
        EXPECT_TRUE(S_ISREG(info.st_mode)) << relative << " is not a regular file";
        EXPECT_EQ(mode, relative == "bin/vemtor" ? 0755u : 0644u) << relative;
        files.push_back(relative);
    }
    std::sort(files.begin(), files.end());
    // No test, benchmark, test library or GoogleTest among them.
    std::vector<std::string> expected = {
        "bin/vemtor",
        "share/applications/" + appId + ".desktop",
        "share/doc/vemtor/changelog.gz",
        "share/doc/vemtor/copyright",
        "share/man/man1/vemtor.1.gz",
        "share/metainfo/" + appId + ".metainfo.xml",
        "share/vemtor/frag.glsl",
        "share/vemtor/vertex.glsl",
    };
    for (const char* size : {"16x16", "32x32", "48x48", "64x64", "128x128", "256x256"})
        expected.push_back(std::string("share/icons/hicolor/") + size + "/apps/" + appId + ".png");
    expected.push_back("share/icons/hicolor/scalable/apps/" + appId + ".svg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
}

TEST_F(Installed, MenuEntryAndMetadataPassTheirValidators)
{
    EXPECT_TRUE(reportsNothing(runToEnd({{"desktop-file-validate", entryFile()}}, checkSeconds)));
    const RunResult appstream = runToEnd({{"appstreamcli", "validate", "--no-net", "--pedantic",
                                           installed("share/metainfo/" + appId + ".metainfo.xml")}},
                                         checkSeconds);
    EXPECT_TRUE(reportsNothing(appstream));
    // With nothing to report it gives no count of reports either.
    EXPECT_EQ(appstream.output.find("successful:"), std::string::npos) << appstream.output;
}

TEST_F(Installed, MenuEntryStartsTheProgramInItsShaderFolder)
{
    const DesktopEntry entry = readDesktopEntry(entryFile());
    const auto& main = entry.at("Desktop Entry");
    EXPECT_EQ(main.at("Exec"), "vemtor");
    EXPECT_EQ(main.at("Path"), installed("share/vemtor"));
    EXPECT_EQ(main.at("Icon"), appId);
    EXPECT_EQ(main.at("StartupWMClass"), appId);
    EXPECT_EQ(main.at("Actions"), "window;");
    ASSERT_EQ(entry.count("Desktop Action window"), 1u);
    EXPECT_EQ(entry.at("Desktop Action window").at("Name"), "In a window");
    EXPECT_EQ(entry.at("Desktop Action window").at("Exec"), "vemtor -w");

    const std::string metainfo = readFile(installed("share/metainfo/" + appId + ".metainfo.xml"));
    for (const std::string& part :
         {"<id>" + appId + "</id>",
          "<launchable type=\"desktop-id\">" + appId + ".desktop</launchable>",
          std::string("<binary>vemtor</binary>"),
          std::string("<release version=\"") + VEMTOR_VERSION + "\"",
          std::string("<content_rating type=\"oars-1.1\"/>"),
          std::string("<screenshot type=\"default\">")})
        EXPECT_NE(metainfo.find(part), std::string::npos) << part << " missing from\n" << metainfo;
}

// The entry's two ways to start the program.
struct LaunchCase {
    const char* name;
    const char* group;
    bool windowed; // false: full screen at the screen's size
};

void PrintTo(const LaunchCase& c, std::ostream* os)
{
    *os << c.name;
}

class MenuLaunch : public Installed, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(MenuLaunch, DrawsTheSceneAndEndsWithEscape)
{
    const LaunchCase& c = GetParam();
    const std::pair<int, int> size =
        c.windowed ? std::pair{windowedWidth, windowedHeight} : screenSize();
    const DesktopEntry entry = readDesktopEntry(entryFile());
    const ProgramOptions options = menuLaunch(entry, c.group, tree());
    ASSERT_FALSE(HasFailure()) << "the entry does not say how to start the program";
    {
        auto installed = std::make_unique<X11Driver>(options);
        const X11Driver& x11 = *installed;
        ScenarioRun run(std::move(installed));
        ASSERT_NO_FATAL_FAILURE(run.show({}));
        // The installed file is what runs, not a vemtor found elsewhere.
        EXPECT_FALSE(processesRunning(program()).empty()) << run.driver->describe();
        // A shell ties the window to the entry it was started from by its
        // class: the entry's StartupWMClass, which is the entry's own id.
        EXPECT_EQ(windowidentity::windowClass(x11.windowId()).second,
                  entry.at("Desktop Entry").at("StartupWMClass"));
        EXPECT_EQ(windowidentity::windowClass(x11.windowId()).second + ".desktop",
                  fs::path(entryFile()).filename().string());
        expectSceneThenEscape(run, size);
        for (const std::string& line : run.driver->logLines())
            EXPECT_EQ(line.find("Could not"), std::string::npos) << line;
    }
    expectNothingLeftOf(program());
}

INSTANTIATE_TEST_SUITE_P(Entry, MenuLaunch,
                         ::testing::Values(LaunchCase{"in_a_window", "Desktop Action window", true},
                                           LaunchCase{"main_full_screen", "Desktop Entry", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same program started from a terminal in any other folder: its
// shaders are read from the working directory, so it finds none.
TEST_F(Installed, StartedFromAnotherFolderShowsOnlyTheBackground)
{
    TempDir elsewhere;
    ProgramOptions options =
        menuLaunch(readDesktopEntry(entryFile()), "Desktop Action window", tree());
    ASSERT_FALSE(HasFailure()) << "the entry does not say how to start the program";
    options.workDir = elsewhere.path();
    {
        Program running(options);
        expectBackgroundOnlyThenEscape(running);
        EXPECT_TRUE(hasLine(running.logLines(), "Could not open shader file vertex.glsl"))
            << running.output();
    }
    expectNothingLeftOf(program());
}

} // namespace
