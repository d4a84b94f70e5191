#pragma once

#include "programdriver.h"
#include "tempdir.h"
#include "testbounds.h"

#include <memory>
#include <optional>
#include <utility>

// The Linux build on the test's X server, its context from GLX, or from EGL
// as SDL_VIDEO_X11_FORCE_EGL asks: real keys through XTEST, pictures of its
// window read back from the server.
class X11Driver : public X11WindowDriver {
  public:
    explicit X11Driver(bool egl) : X11WindowDriver(::quitSeconds), egl(egl) {}
    // The program as `installed` starts it (an install's or a package's, as
    // its menu entry says): a run adds its arguments and environment, and
    // the installed program finds its own shader files.
    explicit X11Driver(ProgramOptions installed)
        : X11WindowDriver(::quitSeconds), egl(false), installed(std::move(installed))
    {
    }

    std::string lacks(Ability ability) const override;
    void start(const Launch& launch) override;
    std::pair<int, int> screenSize() override;
    std::string modeLine() override;
    std::vector<std::string> noOpenGL33Lines() override;
    void expectNothingLeft() override;
    // Also the output so far, where the window lies, and the context's kind.
    void expectWindowKind(bool windowed) override;
    void expectStartupFailureShown(const std::string& line) override;

  private:
    const bool egl;
    const std::optional<ProgramOptions> installed;
    std::vector<std::pair<std::string, std::string>> environment; // what the run was given
    TempDir shaders;
};
