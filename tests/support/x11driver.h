#pragma once

#include "driver.h"
#include "program.h"
#include "tempdir.h"
#include "x11pictures.h"

#include <memory>
#include <optional>
#include <utility>

// The Linux build on the test's X server, its context from GLX, or from EGL
// as SDL_VIDEO_X11_FORCE_EGL asks: real keys through XTEST, pictures of its
// window read back from the server.
class X11Driver : public Driver {
  public:
    explicit X11Driver(bool egl) : egl(egl) {}
    // The program as `installed` starts it (an install's or a package's, as
    // its menu entry says): a run adds its arguments and environment, and
    // the installed program finds its own shader files.
    explicit X11Driver(ProgramOptions installed) : egl(false), installed(std::move(installed)) {}

    // The program's X window, once it has shown.
    unsigned long windowId() const { return window; }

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
    std::string output() override { return program->output(); }
    std::vector<std::string> logLines() override { return program->logLines(); }
    void expectNothingLeft() override;
    void expectWindowKind(bool windowed) override;
    void expectStartupFailureShown(const std::string& line) override;
    std::string describe() override;

  private:
    const bool egl;
    const std::optional<ProgramOptions> installed;
    std::vector<std::pair<std::string, std::string>> environment; // what the run was given
    TempDir shaders;
    std::unique_ptr<Program> program;
    unsigned long window = 0;
    const X11Pictures pictures; // on the test's own X server
    float probeTolerance = 0.0f;
};
