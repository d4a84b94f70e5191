#pragma once

// The Windows build under Wine, as a Windows user gets it: the zip of `make
// windows` unpacked into an empty folder, vemtor.exe started there through
// scripts/wine-run.sh on a Wine prefix of the tests (the build gives it one),
// and the prefix left with nothing of Wine running on it.
#include "program.h"
#include "zip.h"

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// The tests' prefix, made once by the first test that needs it.
std::string testsPrefix();
// The zip of the Windows build that `make test-windows` hands the tests;
// empty without it, when a test fails (or a scenario skips) with
// windowsZipMissing()'s reason.
std::string windowsZip();
std::string windowsZipMissing();

// The zip unpacked; vemtor.exe is found in it wherever the zip puts it.
class WindowsZip {
  public:
    explicit WindowsZip(const std::string& zipFile = windowsZip());

    // Empty when the zip holds no vemtor.exe.
    const std::string& program() const { return exe; }
    std::string folder() const;

  private:
    UnpackedZip zip;
    std::string exe;
};

// Every process of Wine's that runs on the prefix, found by the WINEPREFIX
// in its environment, so that another prefix's Wine is left alone.
std::vector<pid_t> wineProcesses(const std::string& prefix);

// Runs a Windows command (cmd.exe, reg.exe) on the prefix to its end and
// returns its exit code; a failure's output goes to standard error.
int runOnWine(const std::vector<std::string>& command, const std::string& prefix, double seconds);

// Ends whatever of Wine still runs on the prefix, as a test must whether it
// passed or not, under the prefix's lock as scripts/wine-run.sh takes it.
void endWine(const std::string& prefix);

// Makes the tests' prefix when it is missing; a failure to make it fails the test.
void makeTheTestsPrefix();

// Makes a copy of the tests' prefix at `prefix` with the user's display
// scale set to `dpi` (96 is 100 %), when it is missing.
void makeScaledPrefix(const std::string& prefix, int dpi);

// vemtor.exe run from its own folder as a double-click starts it, under Wine
// on the prefix.
ProgramOptions windowsRun(const WindowsZip& zip, std::vector<std::string> args,
                          std::vector<std::pair<std::string, std::string>> setEnv,
                          const std::string& prefix);

// `.\vemtor.exe -w` typed in a terminal. Windows gives a GUI program started
// from cmd neither the terminal's console nor a standard error; the launcher,
// a console program of the cross build beside the zip, starts vemtor.exe so
// and prints what its console then shows, each line after "console| ". With
// --stderr FILE it gives the program that file as its standard error, as cmd
// does for `vemtor.exe -w 2> FILE`. Empty options when there is no launcher.
ProgramOptions terminalRun(const WindowsZip& zip, const std::vector<std::string>& launcherOptions,
                           const std::string& prefix);

// The program's log lines as SDL writes them on Windows, each ending with
// "\r\n" as Windows text does; the "\r" is taken off, and a line without it
// fails the test.
std::vector<std::string> windowsLogLines(const Program& program);
