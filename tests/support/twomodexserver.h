#pragma once

#include "xserver.h"

#include <memory>
#include <string>
#include <utility>

struct _XDisplay;

// An X server of a test's own whose screen offers two display modes, so that
// a full-screen window can be seen to switch between them: the whole
// framebuffer (the larger, SDL's mode 0) and a smaller one added through
// RandR, which the desktop is set to at start.
class TwoModeXServer {
  public:
    TwoModeXServer(std::pair<int, int> framebuffer, std::pair<int, int> desktop);
    ~TwoModeXServer();
    TwoModeXServer(const TwoModeXServer&) = delete;
    TwoModeXServer& operator=(const TwoModeXServer&) = delete;

    // Empty when the server did not start or refused the second mode.
    const std::string& display() const { return name; }
    // The size of the mode the screen shows now (its CRTC's).
    std::pair<int, int> modeSize() const;
    // The size of an X window of this server as the server has it.
    std::pair<int, int> windowSize(unsigned long window) const;

  private:
    struct CloseDisplay {
        void operator()(_XDisplay* display) const;
    };

    PrivateXServer server;
    // Held open while the server lives: RandR drops the modes a client
    // created when that client disconnects.
    std::unique_ptr<_XDisplay, CloseDisplay> connection;
    std::string name;
};
