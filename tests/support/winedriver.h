#pragma once

#include "programdriver.h"
#include "wine.h"

#include <memory>
#include <optional>
#include <string>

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
    const std::string zipFile;
    const std::string prefix;
    std::unique_ptr<WindowsZip> zip;
};
