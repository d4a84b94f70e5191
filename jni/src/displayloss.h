#pragma once

// Ends the process at once when its connection to the X server is lost (the
// server is killed, a forwarded display drops, the session ends).
//
// Why this reaches below SDL: Xlib's own handler for a lost connection calls
// exit(), whose at-exit SDL_Quit then talks to the dead connection and spins
// forever. SDL offers no hook for this, so the handler is set on Xlib itself.
class DisplayLoss {
  public:
    // The exit code after the display was lost.
    static constexpr int exitCode = 1;

    // Call once SDL has opened the display, so that nothing SDL sets up
    // replaces the handler.
    static void endProcessOnLoss();
};
