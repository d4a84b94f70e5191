#include "displayloss.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <unistd.h>

namespace {

int onLostConnection(Display* display)
{
    SDL_Log("Lost the connection to the display %s", DisplayString(display));
    // Not exit(): the at-exit SDL_Quit would wait on the dead connection.
    _exit(DisplayLoss::exitCode);
}

} // namespace

void DisplayLoss::endProcessOnLoss()
{
    XSetIOErrorHandler(onLostConnection);
}
