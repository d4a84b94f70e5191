#pragma once

#include <SDL.h>

// How a desktop knows the program's window as Vemtor's: the name that ties
// the window to the menu entry, and the icon the window shows.
//
// X11 shells match a window to its menu entry by its WM_CLASS, Wayland shells
// by its app_id; both must be the entry's id (the entry's name without
// ".desktop"), which the entry also names as its StartupWMClass. SDL names
// both after the executable unless its environment variables say otherwise
// (it reads them, not hints, when its video driver starts). On Windows the
// exe's own resources do all of this.
class DesktopIdentity {
  public:
    // Call before SDL_Init. A name the user has set already is kept; an
    // empty one counts as none.
    static void nameWindows();

    // Gives the window the icon where the platform takes it from the program
    // (X11's _NET_WM_ICON); elsewhere SDL keeps it and shows nothing.
    static void showIcon(SDL_Window* window);
};
