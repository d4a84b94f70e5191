#include "wine.h"

#include "maketarget.h"
#include "procfs.h"
#include "testbounds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Making the prefix, a wineboot: some 13 s alone, many times that beside
// the builds of CI on shared cores.
constexpr double prefixSeconds = 180.0;
// flock's exit code (its -E) when the lock stayed taken past its wait.
constexpr int lockStayedTaken = 75;

// A command on the prefix: WINEPREFIX for Wine itself, VEMTOR_WINEPREFIX
// for scripts/wine-run.sh. Not in a group of its own, as runToEnd would
// start it: Wine's services that it starts on the way serve the prefix's
// other runs too, and end with the last of them.
int runOnPrefix(std::vector<std::string> argv, const std::string& prefix, double seconds,
                std::string& output)
{
    Child command({std::move(argv), {}, {{"WINEPREFIX", prefix}, {"VEMTOR_WINEPREFIX", prefix}}});
    const int code = command.wait(seconds);
    output = command.output();
    return code;
}

} // namespace

// `make test-windows` gives the zip it built and the prefix the cross-built
// tests have just made, since a wineboot takes seconds; without a prefix the
// tests make one of their own.
std::string testsPrefix()
{
    // As scripts/wine-run.sh spells it in the WINEPREFIX of every Wine
    // process, by which the tests find them: "build/../build-windows/wine"
    // found none, so a test took a run's processes for gone.
    fs::path prefix = fs::absolute(fromMakeTargetOr("VEMTOR_WINEPREFIX", VEMTOR_TEST_WINEPREFIX))
                          .lexically_normal();
    if (prefix.filename().empty())
        prefix = prefix.parent_path();
    return prefix.string();
}

std::string windowsZip()
{
    return fromMakeTarget("VEMTOR_WINDOWS_ZIP");
}

std::string windowsZipMissing()
{
    return fromMakeTargetMissing("VEMTOR_WINDOWS_ZIP", "make test-windows");
}

WindowsZip::WindowsZip(const std::string& zipFile) : zip(zipFile), exe(zip.find("vemtor.exe"))
{
    if (!zip.unpacked())
        std::cerr << "the zip did not unpack:\n" << zip.unpackOutput();
}

std::string WindowsZip::folder() const
{
    return fs::path(exe).parent_path().string();
}

std::vector<pid_t> wineProcesses(const std::string& prefix)
{
    return processesWithEnvironment("WINEPREFIX=" + prefix);
}

int runOnWine(const std::vector<std::string>& command, const std::string& prefix, double seconds)
{
    std::vector<std::string> argv = {VEMTOR_WINE_RUN};
    argv.insert(argv.end(), command.begin(), command.end());
    std::string output;
    const int code = runOnPrefix(argv, prefix, seconds, output);
    if (code != 0)
        std::cerr << command.front() << " ended with " << code << ":\n" << output;
    return code;
}

// flock hands the lock on to the wineserver command it runs, which holds it
// to its own end, even when this test is killed meanwhile: a -k left behind
// so would otherwise kill the server of the next run as it starts, and that
// run would end with 1 and not a word. Every run on the prefix holds the
// lock shared while it runs.
void endWine(const std::string& prefix)
{
    const std::string lock = prefix + ".lock";
    const std::string wait = std::to_string(static_cast<int>(quitSeconds));
    for (const char* option : {"-k", "-w"}) {
        std::string output;
        // wineserver -k fails when no wineserver runs: that is no failure.
        const int code = runOnPrefix({"flock", "-x", "-w", wait, "-E",
                                      std::to_string(lockStayedTaken), lock, "wineserver", option},
                                     prefix, 2 * quitSeconds, output);
        EXPECT_NE(code, lockStayedTaken) << lock << " stayed taken for " << wait
                                         << " s, and wineserver " << option << " did not run";
    }
}

void makeTheTestsPrefix()
{
    if (!fs::exists(fs::path(testsPrefix()) / "system.reg")) {
        ASSERT_EQ(runOnWine({"cmd.exe", "/c", "exit"}, testsPrefix(), prefixSeconds), 0)
            << "the Wine prefix could not be made";
    }
}

// Copied into a folder beside it, set there and then moved into place whole,
// so that a prefix found in place is one made to the end. Of two suites
// making it at once, the first to move its copy there keeps it, and the
// other drops its own.
void makeScaledPrefix(const std::string& prefix, int dpi)
{
    if (fs::exists(prefix))
        return;
    ASSERT_NO_FATAL_FAILURE(makeTheTestsPrefix());
    const std::string making = prefix + ".making." + std::to_string(getpid());
    fs::remove_all(making);
    const RunResult copied =
        runToEnd({{"cp", "-a", "--reflink=auto", testsPrefix(), making}}, prefixSeconds);
    ASSERT_EQ(copied.status, 0) << copied.output;
    ASSERT_EQ(runOnWine({"reg.exe", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                         "REG_DWORD", "/d", std::to_string(dpi), "/f"},
                        making, quitSeconds),
              0)
        << "the scale could not be set";
    std::error_code theOtherWasFirst;
    fs::rename(making, prefix, theOtherWasFirst);
    fs::remove_all(making);
    fs::remove(making + ".lock");
}

ProgramOptions windowsRun(const WindowsZip& zip, std::vector<std::string> args,
                          std::vector<std::pair<std::string, std::string>> setEnv,
                          const std::string& prefix)
{
    setEnv.emplace_back("VEMTOR_WINEPREFIX", prefix);
    return {std::move(args), zip.folder(), std::move(setEnv), {}, {VEMTOR_WINE_RUN}, zip.program()};
}

ProgramOptions terminalRun(const WindowsZip& zip, const std::vector<std::string>& launcherOptions,
                           const std::string& prefix)
{
    const fs::path launcher = fs::path(windowsZip()).parent_path() / "vemtor_consolelauncher.exe";
    if (!fs::exists(launcher)) {
        ADD_FAILURE() << launcher << " is not built beside the zip";
        return {};
    }
    std::vector<std::string> args = launcherOptions;
    // ".\\": the zip's program, not one beside the launcher, which Windows
    // would look for first.
    args.insert(args.end(), {".\\vemtor.exe", "-w"});
    return {args, zip.folder(),      {{"VEMTOR_WINEPREFIX", prefix}},
            {},   {VEMTOR_WINE_RUN}, launcher.string()};
}

std::vector<std::string> windowsLogLines(const Program& program)
{
    std::vector<std::string> lines = program.logLines();
    for (auto& line : lines) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "no Windows line end: " << line;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    }
    return lines;
}
