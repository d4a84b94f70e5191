#pragma once

#include "programdriver.h"
#include "wine.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The Windows build as its zip delivers it, run under Wine on the test X
// server from the zip's folder, on the tests' Wine prefix: real keys through
// XTEST to Wine's X window, pictures of it read back from the server. Each
// run gets the zip unpacked afresh, and leaves nothing of Wine on the prefix.
class WineDriver : public X11WindowDriver {
  public:
    WineDriver(std::string zipFile, std::string prefix);
    // The driver of the zip that VEMTOR_WINDOWS_ZIP names, on the tests'
    // prefix; nothing, and why, without the zip.
    static std::unique_ptr<Driver> fromEnvironment(std::string& why);
    ~WineDriver() override;
    WineDriver(const WineDriver&) = delete;
    WineDriver& operator=(const WineDriver&) = delete;

    std::string lacks(Ability ability) const override;
    void start(const Launch& launch) override;
    // `.\vemtor.exe -w` typed in a terminal, through the console launcher
    // (terminalRun says how), with the launcher's options.
    void startFromTerminal(const std::vector<std::string>& launcherOptions);
    // The folder of the zip unpacked for the run; empty before a start.
    std::string folder() const;
    const std::string& prefixFolder() const { return prefix; }
    std::pair<int, int> screenSize() override;
    std::string modeLine() override;
    std::vector<std::string> noOpenGL33Lines() override;
    void signal(int number) override;
    std::vector<std::string> logLines() override;
    void expectNothingLeft() override;

  protected:
    // The program and wineserver, which serves every call it makes to wait
    // or to poll; the wake-ups, the program's alone.
    Watched watched() override;

  private:
    // The zip unpacked afresh, with its prefix made; a fatal failure without either.
    void unpack();

    const std::string zipFile;
    const std::string prefix;
    std::unique_ptr<WindowsZip> zip;
};
