#include "displayloss.h"

#include <SDL.h>

#if defined(VEMTOR_X11) || defined(VEMTOR_WAYLAND)
#include <csignal>
#include <unistd.h>
#endif

#ifdef VEMTOR_X11
#include <X11/Xlib.h>
#endif

#ifdef VEMTOR_WAYLAND
#include <SDL_syswm.h>
#include <wayland-client.h>

#include <cstdlib>
#endif

namespace {

// Elsewhere (Windows) SDL has no display connection that could be lost.
#if defined(VEMTOR_X11) || defined(VEMTOR_WAYLAND)
[[noreturn]] void endLost(const char* displayName)
{
    SDL_Log("Lost the connection to the display %s", displayName);
    // Not exit(): the at-exit SDL_Quit would talk to the dead connection.
    _exit(DisplayLoss::exitCode);
}
#endif

#ifdef VEMTOR_X11
int onLostXConnection(Display* display)
{
    endLost(DisplayString(display));
}
#endif

#ifdef VEMTOR_WAYLAND
// The name libwayland connects to, as SDL does: WAYLAND_DISPLAY, or its
// default.
const char* waylandDisplayName()
{
    const char* const name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr ? name : "wayland-0";
}

// SDL reports a broken Wayland connection as SDL_QUIT; a quit the user asked
// for finds the connection without an error.
int onQuitCheckWayland(void*, SDL_Event* event)
{
    if (event->type != SDL_QUIT)
        return 0;
    SDL_Window* const window = SDL_GL_GetCurrentWindow();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_WAYLAND)
        return 0;
    if (wl_display_get_error(info.info.wl.display) != 0)
        endLost(waylandDisplayName());
    return 0;
}
#endif

} // namespace

void DisplayLoss::endProcessOnLoss()
{
#if defined(VEMTOR_X11) || defined(VEMTOR_WAYLAND)
    // A write into a connection that the server has closed raises SIGPIPE,
    // whose default ends the process before the library sees the failed
    // write: a display lost while a frame was being sent would then end the
    // program by the signal, without the line and the exit code below.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef VEMTOR_X11
    XSetIOErrorHandler(onLostXConnection);
#endif
#ifdef VEMTOR_WAYLAND
    SDL_AddEventWatch(onQuitCheckWayland, nullptr);
#endif
}
