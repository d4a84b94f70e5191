#pragma once

#include "programdriver.h"
#include "tempdir.h"
#include "testbounds.h"
#include "weston.h"

#include <memory>
#include <optional>

// The Linux build on a weston of the run's own: keys through weston's output
// window, pictures of the window where weston shows it, the close request
// from the title bar libdecor draws for it.
class WaylandDriver : public ProgramDriver {
  public:
    WaylandDriver() : ProgramDriver(::quitSeconds) {}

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
    void resize(int width, int height) override;
    void requestClose() override;
    void expectNothingLeft() override;
    void expectWindowKind(bool windowed) override;
    std::string describe() override;

  private:
    Weston weston;
    TempDir shaders;
};
