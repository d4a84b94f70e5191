#pragma once

#include <string>

// In a browser, lets the canvas fill the browser window and follow its size,
// which is what a page has in place of a full-screen display mode (a page
// may take the screen only from a gesture of the user). Elsewhere it does
// nothing.
class WebPage {
  public:
    // Call before the window is made: SDL takes the canvas's size from the
    // page's layout only when the page sets it at that moment.
    static void canvasFillsWindow();

    // A scene that cannot be drawn shows a blank canvas, and a visitor reads
    // no console: the page says it, with the first message of the failure as
    // it was logged. Call once, when the scene's program is known not valid.
    static void sceneCannotBeDrawn(const std::string& firstFailure);
};
