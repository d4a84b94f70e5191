#pragma once

#include "pixels.h"
#include "x11connection.h"

#include <optional>
#include <string>

// A rectangle of a window, in the window's own pixels.
struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The root window of a display, for a picture of the whole screen.
constexpr unsigned long rootWindow = 0;

// What the X server shows of the window (or of the area of it), read
// directly with XGetImage: the window's pixels alone, not the whole screen's.
// Empty when the window is gone or does not lie wholly on the screen, or the
// area does not lie wholly in it. Display: empty for the test's own.
Image windowPicture(unsigned long window, const std::string& display = {},
                    const std::optional<Area>& area = std::nullopt);

// Pictures as windowPicture takes them, over one connection kept for all of
// them: opening a connection takes the X server longer (some 40 ms here)
// than reading an 800 by 600 window and converting it (some 2 ms). For the
// test's own server, which lives as long as the test.
class X11Pictures {
  public:
    explicit X11Pictures(const std::string& display = {}) : connection(display) {}

    Image of(unsigned long window, const std::optional<Area>& area = std::nullopt) const;

  private:
    X11Connection connection;
};
