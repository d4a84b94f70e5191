#pragma once

#include <SDL.h>

// Drawing at the screen's own resolution on high-density screens (a phone,
// a scale-2 desktop, a laptop at 150 %), where a window's size is given in
// points and one point covers several pixels. The window asks for a
// drawable in pixels (SDL_WINDOW_ALLOW_HIGHDPI); the viewport and the camera
// are fitted to that drawable, not to the window's size in points. Without
// it the compositor or the browser scales a smaller picture up, and every
// edge blurs.
class PixelDensity {
  public:
    // Call before SDL_Init. On Windows, asks SDL to make the process aware of
    // each monitor's DPI and to scale windows by it, unless the user's
    // environment already says how; elsewhere it does nothing.
    static void followTheScreensScale();
};
