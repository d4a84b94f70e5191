// The Windows build under Wine, as a Windows user gets it: the zip of `make
// windows` unpacked into an empty folder, vemtor.exe started there through
// scripts/wine-run.sh on the test X server, on the Wine prefix the build
// gives it (its own by default). The same real input and the same pixel
// probes as the Linux build's tests judge it.
#include "pixels.h"
#include "process.h"
#include "program.h"
#include "scenario.h"
#include "sceneexpectations.h"
#include "testbounds.h"
#include "waiting.h"
#include "windowidentity.h"
#include "wine.h"
#include "winedriver.h"
#include "x11window.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace sceneview;

constexpr int startupFailureExit = 255; // -1 as Wine reports it

// Each test drives vemtor.exe through a WineDriver on its prefix, which
// unpacks the zip afresh for every run and leaves nothing of Wine on the
// prefix when it goes, whether the test passed or not.
class WindowsProgram : public ::testing::Test {
  protected:
    explicit WindowsProgram(std::string prefixFolder = testsPrefix())
        : prefix(std::move(prefixFolder))
    {
    }

    void SetUp() override
    {
        ASSERT_FALSE(windowsZip().empty()) << windowsZipMissing();
        run.driver = std::make_unique<WineDriver>(windowsZip(), prefix);
    }

    void TearDown() override { run.driver.reset(); }

    // What Wine alone has: the X window's id, the zip's folder, a start
    // from a terminal.
    WineDriver& wine() { return static_cast<WineDriver&>(*run.driver); }

    const std::string prefix;
    ScenarioRun run;
};

// ---------------------------------------------------------------------------
// The "-w" window with the scene drawn, for what the desktop shows of it.

class WindowsScene : public WindowsProgram {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WindowsProgram::SetUp());
        ASSERT_NO_FATAL_FAILURE(run.show({{"-w"}}));
        const Placement placement = placementOf(wine().windowId());
        ASSERT_EQ(placement.width, windowedWidth);
        ASSERT_EQ(placement.height, windowedHeight);
    }

    void TearDown() override
    {
        if (run.driver && wine().windowId() != 0)
            run.escape();
        WindowsProgram::TearDown();
    }
};

// ---------------------------------------------------------------------------
// Windows turns Alt+F4 into the window's close; Wine gets it as real keys.

TEST_F(WindowsProgram, AltF4EndsWithExitCodeZero)
{
    // Drawing, it is in its loop and takes keys.
    ASSERT_NO_FATAL_FAILURE(run.show({{"-w"}}));
    run.driver->press("alt+F4");
    run.endsWith(0);
}

// ---------------------------------------------------------------------------
// How Windows and a desktop know the program: the exe's icon and version,
// the window's icon, and a pause that leaves the CPU alone.

// The resources of one type of the exe, extracted by wrestool (Debian's
// icoutils) into files of the folder; `raw` keeps a version resource as the
// exe holds it.
RunResult extractResources(const std::string& exe, const char* type, const TempDir& dir, bool raw)
{
    std::vector<std::string> argv = {"wrestool", "-x",       std::string("--type=") + type,
                                     "-o",       dir.path(), exe};
    if (raw)
        argv.insert(argv.begin() + 2, "--raw");
    constexpr double toolSeconds = 30.0;
    return runToEnd({argv}, toolSeconds);
}

std::string onlyFileIn(const TempDir& dir)
{
    std::string found;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        found = entry.path().string();
    return found;
}

// A value of the version resource's string table, by its key: both are
// UTF-16 as Windows keeps them, the value after the key's NUL and the NULs
// that align it. ASCII only.
std::string versionString(const std::string& resource, const std::string& key)
{
    std::string wanted;
    for (const char c : key + '\0')
        wanted += std::string{c, '\0'};
    size_t at = resource.find(wanted);
    while (at != std::string::npos && at % 2 != 0)
        at = resource.find(wanted, at + 1);
    if (at == std::string::npos)
        return {};
    const auto unit = [&](size_t i) {
        return static_cast<unsigned>(static_cast<unsigned char>(resource[i]) |
                                     static_cast<unsigned char>(resource[i + 1]) << 8);
    };
    size_t i = at + wanted.size();
    while (i + 1 < resource.size() && unit(i) == 0)
        i += 2;
    std::string value;
    for (; i + 1 < resource.size() && unit(i) != 0; i += 2)
        value += static_cast<char>(unit(i));
    return value;
}

// The four 32-bit words of VS_FIXEDFILEINFO after its signature: the
// structure's version, the file version's high and low halves, the
// product version's high half.
std::vector<std::uint32_t> fixedFileInfo(const std::string& bytes)
{
    const std::string signature = "\xbd\x04\xef\xfe";
    const size_t at = bytes.find(signature);
    std::vector<std::uint32_t> words;
    for (size_t word = 1; at != std::string::npos && word <= 5; ++word) {
        const size_t from = at + 4 * word;
        if (from + 4 > bytes.size())
            break;
        std::uint32_t value = 0;
        for (int b = 3; b >= 0; --b)
            value = value << 8 | static_cast<unsigned char>(bytes[from + b]);
        words.push_back(value);
    }
    return words;
}

// Explorer's icon of every size from 16 to 256, and the project's version
// with the product's name and the licence, as the exe's resources.
TEST(WindowsExe, CarriesTheIconInEverySizeAndTheProjectsVersion)
{
    ASSERT_FALSE(windowsZip().empty()) << windowsZipMissing();
    const WindowsZip zip;
    ASSERT_FALSE(zip.program().empty()) << "no vemtor.exe in " << windowsZip();

    const TempDir icons;
    const RunResult group = extractResources(zip.program(), "group_icon", icons, false);
    ASSERT_EQ(group.status, 0) << group.output;
    const RunResult listed = runToEnd({{"icotool", "-l", onlyFileIn(icons)}}, quitSeconds);
    ASSERT_EQ(listed.status, 0) << listed.output;
    std::vector<std::pair<int, int>> sizes;
    std::istringstream lines(listed.output);
    std::string line;
    while (std::getline(lines, line)) {
        int index = 0, width = 0, height = 0;
        if (std::sscanf(line.c_str(), "--icon --index=%d --width=%d --height=%d", &index, &width,
                        &height) == 3)
            sizes.emplace_back(width, height);
    }
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{
                         {16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}))
        << listed.output;

    const TempDir versions;
    const RunResult version = extractResources(zip.program(), "version", versions, true);
    ASSERT_EQ(version.status, 0) << version.output;
    const std::string resource = readFile(onlyFileIn(versions));
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(VEMTOR_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
    const std::uint32_t high = major << 16 | minor;
    const std::uint32_t low = patch << 16;
    EXPECT_EQ(fixedFileInfo(resource), (std::vector<std::uint32_t>{0x10000, high, low, high, low}))
        << "VS_FIXEDFILEINFO: structure version, file version, product version";
    EXPECT_EQ(versionString(resource, "ProductName"), "Vemtor");
    EXPECT_EQ(versionString(resource, "FileVersion"), VEMTOR_VERSION);
    EXPECT_EQ(versionString(resource, "ProductVersion"), VEMTOR_VERSION);
    const std::string copyright = versionString(resource, "LegalCopyright");
    EXPECT_EQ(copyright.rfind("Copyright (c) ", 0), 0u) << copyright;
    EXPECT_NE(copyright.find("MIT License"), std::string::npos) << copyright;
}

// The text of the first element of this name in an XML document and the
// namespace it declares; nothing when there is none. Enough for a manifest,
// whose elements hold text alone.
struct Element {
    std::string xmlns;
    std::string text;
};

std::optional<Element> elementOf(const std::string& xml, const std::string& name)
{
    const std::string open = "<" + name;
    size_t at = xml.find(open);
    // Not a longer name that begins with this one (dpiAware, dpiAwareness).
    while (at != std::string::npos && at + open.size() < xml.size() &&
           std::isalnum(static_cast<unsigned char>(xml[at + open.size()])))
        at = xml.find(open, at + 1);
    const size_t tagEnd = at == std::string::npos ? at : xml.find('>', at);
    const size_t close = tagEnd == std::string::npos ? tagEnd : xml.find("</" + name + ">", tagEnd);
    if (close == std::string::npos)
        return std::nullopt;
    Element element;
    element.text = xml.substr(tagEnd + 1, close - tagEnd - 1);
    const std::string tag = xml.substr(at, tagEnd - at);
    const std::string attribute = "xmlns=\"";
    const size_t value = tag.find(attribute);
    if (value != std::string::npos) {
        const size_t from = value + attribute.size();
        element.xmlns = tag.substr(from, tag.find('"', from) - from);
    }
    return element;
}

// The first of a comma-separated list of values, without the spaces around it.
std::string firstOf(const std::string& list)
{
    const std::string first = list.substr(0, list.find(','));
    const size_t from = first.find_first_not_of(" \t\r\n");
    const size_t to = first.find_last_not_of(" \t\r\n");
    return from == std::string::npos ? std::string() : first.substr(from, to - from + 1);
}

// The manifest Windows reads as it starts the exe (RT_MANIFEST, 24, of id 1)
// declares it aware of each monitor's DPI: PerMonitorV2 first in
// dpiAwareness, which Windows 10 from 1703 takes, and per monitor in
// dpiAware, which the Windows before it read. Windows then neither scales the
// window up nor blurs it, from the process's start.
TEST(WindowsExe, ItsManifestDeclaresItAwareOfEachMonitorsDpi)
{
    ASSERT_FALSE(windowsZip().empty()) << windowsZipMissing();
    const WindowsZip zip;
    ASSERT_FALSE(zip.program().empty()) << "no vemtor.exe in " << windowsZip();
    const TempDir manifests;
    const RunResult extracted = runToEnd({{"wrestool", "-x", "--raw", "--type=24", "--name=1", "-o",
                                           manifests.path(), zip.program()}},
                                         quitSeconds);
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    const std::string file = onlyFileIn(manifests);
    ASSERT_FALSE(file.empty()) << "the exe carries no manifest of id 1";
    const std::string manifest = readFile(file);

    const auto awareness = elementOf(manifest, "dpiAwareness");
    ASSERT_TRUE(awareness.has_value()) << manifest;
    EXPECT_EQ(awareness->xmlns, "http://schemas.microsoft.com/SMI/2016/WindowsSettings");
    EXPECT_EQ(firstOf(awareness->text), "PerMonitorV2") << awareness->text;
    const auto aware = elementOf(manifest, "dpiAware");
    ASSERT_TRUE(aware.has_value()) << manifest;
    EXPECT_EQ(aware->xmlns, "http://schemas.microsoft.com/SMI/2005/WindowsSettings");
    EXPECT_EQ(aware->text, "true/pm");
}

// Wine gives the X window the icon of the exe that SDL's window class takes.
TEST_F(WindowsScene, WindowShowsTheExesIcon)
{
    // Wine scales nothing (it takes the 32 and 16 pixel images); its copy of
    // a colour may be off by a rounding step.
    constexpr int rounding = 1;
    EXPECT_TRUE(windowidentity::carriesTheIcon(wine().windowId(), rounding));
}

// ---------------------------------------------------------------------------
// A desktop at 150 %, as Windows' display settings set it: the user's scale
// is LogPixels 144 (96 is 100 %), which Wine takes for the screen's DPI. The
// program asks SDL to size its window in that scale and to make the process
// aware of each monitor's DPI, so that it draws in the screen's pixels: "-w"
// opens 800 x 600 points, 1200 x 900 pixels, and full screen still covers the
// screen at the screen's own resolution. Wine 8 scales no window itself: a
// program that asks for neither shows 800 x 600 pixels there.

constexpr int scaledDpi = 144;
constexpr double userScale = 1.5;
// The prefix: a copy of the tests' prefix with the scale set, which costs
// some 2 s where a wineboot of its own takes 13.
const std::string scaledPrefix = testsPrefix() + "-150-percent";
// A screen on which a window of 1200 x 900 pixels fits whole.
const std::string scaledScreen = "1280x1024x24";

class ScaledDesktop : public WindowsProgram {
  protected:
    ScaledDesktop() : WindowsProgram(scaledPrefix) {}

    // The driver takes its pictures from the display it finds as it is made.
    void SetUp() override
    {
        ASSERT_FALSE(screen.display().empty()) << "no X server of the test's own";
        display.emplace("DISPLAY", screen.display());
        ASSERT_NO_FATAL_FAILURE(makeScaledPrefix(scaledPrefix, scaledDpi));
        ASSERT_NO_FATAL_FAILURE(WindowsProgram::SetUp());
    }

    // Waits, bounded, for the window to take this size in pixels, and expects it.
    void expectWindowSize(const std::pair<int, int>& expected)
    {
        const unsigned long window = wine().windowId();
        eventually([&] { return windowSize(window) == expected; }, settleSeconds);
        const Placement placement = placementOf(window);
        EXPECT_EQ((std::pair{placement.width, placement.height}), expected);
    }

    // A screen larger than the test's own, which the window scaled up would
    // not fit: this test, and what it starts, are on it while it lives.
    const PrivateXServer screen{scaledScreen};
    std::optional<EnvironmentVariableSet> display;
};

using Settings = std::vector<std::pair<std::string, std::string>>;

struct ScaledCase {
    const char* name;
    bool windowed; // false: full screen at display mode 0, which is the screen
    // The user's own settings in the environment, which win over the program's.
    Settings setEnv;
    // The window's pixels a point of "-w" covers.
    double windowScale;
};

void PrintTo(const ScaledCase& c, std::ostream* os)
{
    *os << c.name;
}

class AtOneAndAHalf : public ScaledDesktop, public ::testing::WithParamInterface<ScaledCase> {};

// The window's size in pixels, and the top view's ring where the camera puts
// it for a drawable of that size: drawn in every pixel of the window. The log
// gives the screen's mode in its pixels.
TEST_P(AtOneAndAHalf, DrawsInTheScreensPixels)
{
    const ScaledCase& c = GetParam();
    const auto [screenWidth, screenHeight] = run.driver->screenSize();
    ASSERT_GT(screenWidth, 0) << "no X display";
    const std::pair<int, int> expected =
        c.windowed ? std::pair{static_cast<int>(windowedWidth * c.windowScale),
                               static_cast<int>(windowedHeight * c.windowScale)}
                   : std::pair{screenWidth, screenHeight};

    run.driver->start(
        {c.windowed ? std::vector<std::string>{"-w"} : std::vector<std::string>{}, {}, c.setEnv});
    ASSERT_TRUE(run.driver->waitForWindow()) << run.driver->describe();
    expectWindowSize(expected);
    if (!c.windowed) {
        const Placement placement = placementOf(wine().windowId());
        EXPECT_EQ((std::pair{placement.x, placement.y}), (std::pair{0, 0}))
            << "a full-screen window covers it all";
    }

    expectRing(run.topView(), topViewHeight, run.tolerance());

    ASSERT_NO_FATAL_FAILURE(run.escape());
    EXPECT_EQ(run.driver->logLines(), std::vector<std::string>{modeLine(screenWidth, screenHeight)})
        << run.driver->describe();
}

// The user's own settings: a program that Windows does not know to be aware
// of its DPI, and that SDL does not scale, opens 800 x 600 pixels.
const Settings leftUnaware = {{"SDL_WINDOWS_DPI_AWARENESS", "unaware"},
                              {"SDL_WINDOWS_DPI_SCALING", "0"}};

INSTANTIATE_TEST_SUITE_P(OnWine, AtOneAndAHalf,
                         ::testing::Values(ScaledCase{"window", true, {}, userScale},
                                           ScaledCase{"full_screen", false, {}, userScale},
                                           ScaledCase{"window_the_user_left_unaware", true,
                                                      leftUnaware, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A resize from outside, in pixels: SDL's event gives the new size in points,
// two thirds of them here, and the picture must fill the window's pixels, as
// the top view's ring shows where the camera puts it for the whole window.
TEST_F(ScaledDesktop, AResizedWindowIsDrawnInAllItsPixels)
{
    run.driver->start({{"-w"}});
    ASSERT_TRUE(run.driver->waitForWindow()) << run.driver->describe();
    expectWindowSize({static_cast<int>(windowedWidth * userScale),
                      static_cast<int>(windowedHeight * userScale)});

    // Whole points, so that SDL's rounding plays no part.
    const std::pair<int, int> resized{960, 720};
    run.driver->resize(resized.first, resized.second);
    ASSERT_TRUE(eventually(
        [&] {
            const Image now = run.shot();
            return std::pair{now.width, now.height} == resized;
        },
        settleSeconds))
        << "the window did not take the size it was given";
    expectRing(run.topView(), topViewHeight, run.tolerance());
    run.escape();
}

// ---------------------------------------------------------------------------
// Started from a terminal, through the console launcher (terminalRun says how).

class FromTerminal : public WindowsProgram {
  protected:
    // Runs `.\vemtor.exe -w` from the launcher's console until Escape ends it.
    void runThere(const std::vector<std::string>& launcherOptions)
    {
        ASSERT_NO_FATAL_FAILURE(wine().startFromTerminal(launcherOptions));
        ASSERT_TRUE(run.driver->waitForWindow()) << run.driver->describe();
        run.driver->press("Escape");
        run.endsWith(0);
    }

    std::string modeLineLogged() { return "INFO: " + run.driver->modeLine(); }
};

TEST_F(FromTerminal, LogShowsInTheConsoleOfTheTerminalThatStartedIt)
{
    ASSERT_NO_FATAL_FAILURE(runThere({}));
    const std::string shown = "console| " + modeLineLogged() + "\n";
    const std::string output = run.driver->output();
    const size_t first = output.find(shown);
    EXPECT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(shown, first + 1), std::string::npos) << "shown twice:\n" << output;
}

// The zip's README offers `vemtor.exe -w 2> vemtor-log.txt` to keep the log:
// standard error that goes somewhere is left as it is, so the lines go into
// the file and none into the console.
TEST_F(FromTerminal, RedirectedStandardErrorGetsTheLogAndTheConsoleNone)
{
    const std::string file = "vemtor-log.txt";
    ASSERT_NO_FATAL_FAILURE(runThere({"--stderr", file}));
    const std::string log = readFile((fs::path(wine().folder()) / file).string());
    EXPECT_NE(log.find(modeLineLogged() + "\r\n"), std::string::npos) << "the file holds:\n" << log;
    const std::string output = run.driver->output();
    EXPECT_EQ(output.find("console| INFO: "), std::string::npos) << output;
}

// ---------------------------------------------------------------------------
// The exe in the zip is a GUI-subsystem program: a double-click opens no
// console window beside it. Read from its PE header: the optional header's
// Subsystem field, at the same offset in PE32 and PE32+.

constexpr int guiSubsystem = 2; // 3 is a console program

// The Subsystem of a PE file's bytes; -1 when they are no PE file.
int peSubsystem(const std::string& bytes)
{
    constexpr size_t peHeaderOffsetAt = 0x3c; // e_lfanew in the MS-DOS header
    constexpr size_t signatureSize = 4;       // "PE\0\0"
    constexpr size_t fileHeaderSize = 20;
    constexpr size_t subsystemAt = 68; // in the optional header
    const auto little = [&](size_t at, int size) {
        unsigned long value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    if (bytes.size() < peHeaderOffsetAt + 4 || bytes.compare(0, 2, "MZ") != 0)
        return -1;
    const size_t pe = little(peHeaderOffsetAt, 4);
    const size_t subsystem = pe + signatureSize + fileHeaderSize + subsystemAt;
    if (subsystem + 2 > bytes.size() ||
        bytes.compare(pe, signatureSize, std::string("PE\0\0", 4)) != 0)
        return -1;
    return static_cast<int>(little(subsystem, 2));
}

TEST(TheZip, HoldsAGuiSubsystemProgram)
{
    ASSERT_FALSE(windowsZip().empty()) << windowsZipMissing();
    const WindowsZip zip;
    ASSERT_FALSE(zip.program().empty()) << "no vemtor.exe in " << windowsZip();
    EXPECT_EQ(peSubsystem(readFile(zip.program())), guiSubsystem);
}

// ---------------------------------------------------------------------------
// Windows has no DISPLAY or WAYLAND_DISPLAY to name: SDL's dummy video driver
// is a start-up failure of one line and exit code -1, without a mode line.

TEST_F(WindowsProgram, DummyVideoDriverLogsOneLineAndExitsWithMinusOne)
{
    run.driver->start({{"-w"}, {}, {{"SDL_VIDEODRIVER", "dummy"}}});
    ASSERT_NO_FATAL_FAILURE(run.endsWith(startupFailureExit));
    const auto lines = run.driver->logLines();
    ASSERT_EQ(lines.size(), 1u) << run.driver->describe();
    EXPECT_EQ(lines[0],
              "No display could be opened: SDL's video driver is dummy, which shows nothing");
}

} // namespace
