#pragma once

#include "driver.h"
#include "program.h"
#include "wine.h"
#include "x11pictures.h"

#include <memory>
#include <optional>
#include <string>

// The Windows build as its zip delivers it, run under Wine on the test X
// server from the zip's folder, on the tests' Wine prefix: real keys through
// XTEST to Wine's X window, pictures of it read back from the server. Each
// run gets the zip unpacked afresh, and leaves nothing of Wine on the prefix.
class WineDriver : public Driver {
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
    bool waitForWindow() override;
    Image picture() override;
    float tolerance() const override { return probeTolerance; }
    std::pair<int, int> screenSize() override;
    std::string modeLine() override;
    std::vector<std::string> noOpenGL33Lines() override;
    void press(const std::string& keys) override;
    void hold(const std::string& key, double seconds) override;
    void touch(const std::vector<std::pair<float, float>>& fingers) override;
    void drag(float x, float y, float dy, int motions) override;
    void resize(int width, int height) override;
    void requestClose() override;
    void signal(int number) override;
    std::optional<int> waitForEnd() override;
    bool running() override;
    std::string output() override;
    std::vector<std::string> logLines() override;
    void expectNothingLeft() override;
    void expectWindowKind(bool windowed) override;
    void expectStartupFailureShown(const std::string&) override {}
    std::string describe() override;

  private:
    const std::string zipFile;
    const std::string prefix;
    std::unique_ptr<WindowsZip> zip;
    std::unique_ptr<Program> program;
    unsigned long window = 0;
    const X11Pictures pictures; // on the test's own X server
    float probeTolerance = 0.0f;
};
