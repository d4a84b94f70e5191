#pragma once

#include <SDL.h>

#include <string>

// In a browser, lets the canvas fill the browser window and follow its size,
// which is what a page has in place of a full-screen display mode (a page
// may take the screen only from a gesture of the user), and keeps a pixel of
// the canvas on every pixel of the screen. Elsewhere it does nothing, or
// what SDL does.
class WebPage {
  public:
    // The canvas the program draws on, as the browser's HTML5 calls name it.
    static constexpr const char* canvasTarget = "#canvas";

    // Call before the window is made: SDL takes the canvas's size from the
    // page's layout only when the page sets it at that moment.
    static void canvasFillsWindow();
    // Call once the window has its context. The page then tells the program
    // of every change of the canvas's size in the screen's pixels that no
    // resize of the browser's window brings (a zoom, another screen's
    // density, a size SDL set that misses the screen's pixels) as a change of
    // the window's size, which the program fits itself to.
    static void followDevicePixels(SDL_Window* window);
    // The pixels the program draws in, which its viewport is fitted to. In a
    // browser the canvas is first given a backing store of its size in the
    // screen's pixels: SDL's own sizes it to its CSS size times the pixel
    // ratio rounded down, which the browser would stretch, blurred, over the
    // pixels it lays the canvas on. Elsewhere the window's drawable.
    static void fitDrawable(SDL_Window* window, int& width, int& height);

    // A scene that cannot be drawn shows a blank canvas, and a visitor reads
    // no console: the page says it, with the first message of the failure as
    // it was logged. Call once, when the scene's program is known not valid.
    static void sceneCannotBeDrawn(const std::string& firstFailure);
};
