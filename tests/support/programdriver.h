#pragma once

// What the desktop drivers have in common: the program runs as a process of
// the test's (Program), and those on an X server show an X window of it.
#include "driver.h"
#include "framecounter.h"
#include "program.h"
#include "x11pictures.h"

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A driver whose run is a process: keys through its window, signals to its
// id, the end its exit code, the log its output. No desktop here has touch.
class ProgramDriver : public Driver {
  public:
    // A run that has not ended `endSeconds` after it was asked to is killed.
    explicit ProgramDriver(double endSeconds) : endSeconds(endSeconds) {}

    void press(const std::string& keys) override { program->key(keys); }
    void hold(const std::string& key, double seconds) override { program->holdKey(key, seconds); }
    void touch(const std::vector<std::pair<float, float>>& fingers) override;
    void drag(float x, float y, float dy, int motions) override;
    void signal(int number) override;
    // Its processes' wake-ups and CPU time, and the frames counted where
    // the run's options were given countFrames.
    Idling idle(double seconds) override;
    std::optional<int> waitForEnd() override;
    bool running() override { return program && program->running(); }
    std::string output() override { return program ? program->output() : std::string(); }
    std::vector<std::string> logLines() override;
    void expectStartupFailureShown(const std::string&) override {}
    std::string describe() override;

  protected:
    // The processes whose CPU time is the run's, and of them those whose
    // wake-ups are its own.
    struct Watched {
        std::vector<pid_t> processes;
        std::vector<pid_t> waking;
        std::string what;
    };
    virtual Watched watched() { return {{program->pid()}, {program->pid()}, "the program"}; }
    // Has the frames of a run started with these options counted.
    void countFrames(ProgramOptions& options);

    std::unique_ptr<Program> program;

  private:
    const double endSeconds;
    const TempDir counts;
    const FrameCounter frameCounter{counts};
    bool framesCounted = false;
};

// A driver whose program shows an X window on the test's own X server:
// pictures of the window read back from the server, a resize and a close
// request as a window manager makes them.
class X11WindowDriver : public ProgramDriver {
  public:
    using ProgramDriver::ProgramDriver;

    // The program's X window, once it has shown.
    unsigned long windowId() const { return window; }

    bool waitForWindow() override;
    Image picture() override { return window == 0 ? Image{} : pictures.of(window); }
    float tolerance() const override { return probeTolerance; }
    void resize(int width, int height) override;
    void requestClose() override;
    // A window a person can resize; full screen, one that covers the screen
    // from its corner.
    void expectWindowKind(bool windowed) override;

  protected:
    unsigned long window = 0;

  private:
    const X11Pictures pictures; // on the test's own X server
    float probeTolerance = 0.0f;
};
