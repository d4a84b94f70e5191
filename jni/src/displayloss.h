#pragma once

// Ends the process at once, with exit code 1 and a line that names the
// display, when its connection to the display is lost (the X server or the
// Wayland compositor is killed, a forwarded display drops, the session ends).
//
// Why this reaches below SDL: on X11, Xlib's own handler for a lost
// connection calls exit(), whose at-exit SDL_Quit then talks to the dead
// connection and spins forever; on Wayland, SDL turns the broken connection
// into an ordinary quit event, which would end the program as if the user had
// quit. SDL neither hooks the X11 case nor tells a lost connection from a
// quit, so each platform's part asks its own library. Each part is built only
// where its platform is.
class DisplayLoss {
  public:
    // The exit code after the display was lost.
    static constexpr int exitCode = 1;

    // Call once SDL has opened the display, so that nothing SDL sets up
    // replaces what is set here.
    static void endProcessOnLoss();
};
