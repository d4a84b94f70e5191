#pragma once

#include "driver.h"
#include "program.h"
#include "tempdir.h"
#include "weston.h"

#include <memory>
#include <optional>

// The Linux build on a weston of the run's own: keys through weston's output
// window, pictures of the window where weston shows it, the close request
// from the title bar libdecor draws for it.
class WaylandDriver : public Driver {
  public:
    std::string lacks(Ability ability) const override;
    void start(const Launch& launch) override;
    bool waitForWindow() override;
    Image picture() override;
    float tolerance() const override;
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
    Weston weston;
    TempDir shaders;
    std::unique_ptr<Program> program;
};
