#include "application.h"
#include "desktopidentity.h"
#include "displayloss.h"
#include "mainloop.h"
#include "parentconsole.h"
#include "pixeldensity.h"
#include "webpage.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr Uint32 sdlSubsystems = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO |
                                 SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER |
                                 SDL_INIT_EVENTS;
constexpr int windowedWidth = 800;
constexpr int windowedHeight = 600;
constexpr int startupFailure = -1;
#ifdef __EMSCRIPTEN__
// A page may go full screen only from a gesture of the user: the canvas
// fills the browser window instead and follows its size.
constexpr Uint32 fullScreenFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
#else
constexpr Uint32 fullScreenFlags = SDL_WINDOW_FULLSCREEN | SDL_WINDOW_OPENGL;
#endif
constexpr Uint32 windowedFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
// Both draw in the screen's own pixels where a point covers several.
constexpr Uint32 highDensity = SDL_WINDOW_ALLOW_HIGHDPI;

#ifndef _WIN32
// How an environment variable that names a display is set, for the log.
std::string described(const char* variable)
{
    const char* const value = std::getenv(variable);
    if (value == nullptr)
        return std::string(variable) + " unset";
    return std::string(variable) + "=\"" + value + "\"";
}
#endif

// The line of a run that has nothing to show on. On Linux it names the two
// variables through which SDL finds an X server or a Wayland compositor;
// Windows has no such variables, its desktop is there for every program.
void logNoDisplay(const char* videoDriver)
{
#ifdef _WIN32
    SDL_Log("No display could be opened: SDL's video driver is %s, which shows nothing\n",
            videoDriver);
#else
    SDL_Log("No display could be opened: SDL's video driver is %s, which shows nothing (%s, "
            "%s)\n",
            videoDriver, described("DISPLAY").c_str(), described("WAYLAND_DISPLAY").c_str());
#endif
}

} // namespace

int main(int argc, char* argv[])
{
    // On Windows a GUI program started from a terminal has no standard error
    // of its own: without this its log would go nowhere.
    ParentConsole::attachWhenNoStandardError();
    // SDL is shut down only at exit, which also closes the window.
    std::atexit(SDL_Quit);
    auto app = std::make_unique<Application>();

    // Setup SDL, its windows named for the menu entry
    DesktopIdentity::nameWindows();
    PixelDensity::followTheScreensScale();
    if (SDL_Init(sdlSubsystems) < 0) {
        SDL_Log("Error initializing SDL %s\n", SDL_GetError());
        return startupFailure;
    }
    // Where no display answers, SDL falls back to a driver that shows
    // nothing; the window is all this program gives, so it does not run there.
    const char* const videoDriver = SDL_GetCurrentVideoDriver();
    if (showsNothing(videoDriver)) {
        logNoDisplay(videoDriver);
        return startupFailure;
    }
    DisplayLoss::endProcessOnLoss();
    if (SDL_GetNumDisplayModes(0) < 1) {
        SDL_Log("Couldn't not query number of available display modes: %s\n", SDL_GetError());
        return startupFailure;
    }
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, 0, &mode) < 0) {
        SDL_Log("Couldn't not query display modes: %s\n", SDL_GetError());
        return startupFailure;
    }
    SDL_Log("mode: %d x %d\n", mode.w, mode.h);

    // Create window with graphics context
    setGLAttributes();
    const bool windowed = argc > 1 && std::strncmp(argv[1], "-w", 2) == 0;
    const int width = windowed ? windowedWidth : mode.w;
    const int height = windowed ? windowedHeight : mode.h;
    const Uint32 flags = (windowed ? windowedFlags : fullScreenFlags) | highDensity;
    if (!windowed)
        WebPage::canvasFillsWindow();
    SDL_Window* const window = SDL_CreateWindow("Vemtor", SDL_WINDOWPOS_UNDEFINED,
                                                SDL_WINDOWPOS_UNDEFINED, width, height, flags);
    if (window == nullptr) {
        SDL_Log("Couldn't set GL mode: %s\n", SDL_GetError());
        return startupFailure;
    }
    DesktopIdentity::showIcon(window);
    // A failed context is caught by GLEW, which needs a current one.
    const SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!initGlew()) {
        SDL_Log("Couldn't configure GLEW: %s\n", SDL_GetError());
        return startupFailure;
    }

    // Set up GL state, build the scene and fit it to the window's pixels
    app->initGL();
    WebPage::followDevicePixels(window);
    int drawableWidth = 0;
    int drawableHeight = 0;
    WebPage::fitDrawable(window, drawableWidth, drawableHeight);
    app->resize(drawableWidth, drawableHeight);

    // Cleanup: GL objects go while their context is still current
    const auto shutDown = [&app, context] {
        app.reset();
        SDL_GL_DeleteContext(context);
    };

    // Main loop
    bool done = false;
    bool paused = false;
#ifdef __EMSCRIPTEN__
    runBrowserLoop(*app, window, paused, done, shutDown);
#else
    while (!done) {
        if (paused)
            waitForEvent(*app, paused, done);
        runLoopTurn(*app, window, paused, done);
    }
    shutDown();
#endif
    return 0;
}
