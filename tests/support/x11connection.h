#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

// One connection of the test to an X server: the test's own (DISPLAY) or the
// one named, closed when it goes. Empty when the server cannot be reached.
class X11Connection {
  public:
    explicit X11Connection(const std::string& name = {})
        : display(XOpenDisplay(name.empty() ? nullptr : name.c_str()))
    {
    }

    explicit operator bool() const { return display != nullptr; }
    Display* get() const { return display.get(); }

  private:
    struct Close {
        void operator()(Display* display) const { XCloseDisplay(display); }
    };
    std::unique_ptr<Display, Close> display;
};
