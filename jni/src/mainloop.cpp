#include "mainloop.h"

#include "application.h"
#include "webpage.h"

#include <GL/glew.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <emscripten/html5.h>

#include <utility>
#endif

namespace {

#ifdef __EMSCRIPTEN__
// A browser offers WebGL2, which is OpenGL ES 3.0; it has no desktop profile.
constexpr int contextProfile = SDL_GL_CONTEXT_PROFILE_ES;
constexpr int contextMajorVersion = 3;
constexpr int contextMinorVersion = 0;
#else
constexpr int contextProfile = SDL_GL_CONTEXT_PROFILE_COMPATIBILITY;
constexpr int contextMajorVersion = 3;
constexpr int contextMinorVersion = 3;
#endif

#ifdef __EMSCRIPTEN__
// A browser clears a canvas whose size changes, where a desktop window keeps
// its picture until the next frame: a paused page shows the scene again.
constexpr bool resizeClearsThePicture = true;
#else
constexpr bool resizeClearsThePicture = false;
#endif

bool isResize(const SDL_Event& ev)
{
    return ev.type == SDL_WINDOWEVENT && (ev.window.event == SDL_WINDOWEVENT_RESIZED ||
                                          ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED);
}

// The viewport is in pixels, which the event's size (in points on a
// high-density screen) is not; an event that names no window keeps its size.
void resizeToDrawable(Application& app, const SDL_WindowEvent& event)
{
    int width = event.data1;
    int height = event.data2;
    if (SDL_Window* const window = SDL_GetWindowFromID(event.windowID))
        WebPage::fitDrawable(window, width, height);
    app.resize(width, height);
}

} // namespace

void setGLAttributes()
{
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, contextProfile);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, contextMajorVersion);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, contextMinorVersion);
}

bool initGlew()
{
#ifdef __EMSCRIPTEN__
    // Emscripten's glewInit succeeds whether or not a context was made (a
    // browser without WebGL2 makes none), so the context itself is the check.
    return SDL_GL_GetCurrentContext() != nullptr && glewInit() == GLEW_OK;
#else
    const GLenum result = glewInit();
    // Debian's GLEW is built for GLX: on an EGL context (Wayland, or X11 with
    // EGL) it loads every GL entry point and only then, asking GLX for its own
    // extensions, finds no GLX display. The context is usable all the same.
    return result == GLEW_OK || result == GLEW_ERROR_NO_GLX_DISPLAY;
#endif
}

bool showsNothing(const char* videoDriver)
{
    // SDL falls back to "offscreen" when no display can be reached; "dummy"
    // and "evdev" (the dummy driver with Linux input) are used when named.
    for (const char* const invisible : {"offscreen", "dummy", "evdev"})
        if (SDL_strcmp(videoDriver, invisible) == 0)
            return true;
    return false;
}

void handleKey(Application& app, SDL_Keycode key, bool& paused, bool& done)
{
    switch (key) {
    case SDLK_ESCAPE: done = true; break;
    case SDLK_p: paused = !paused; break;
    case SDLK_v: app.toggleTopView(); break;
    case SDLK_UP: app.raiseEye(); break;
    case SDLK_DOWN: app.lowerEye(); break;
    default: break;
    }
}

void handleEvent(Application& app, const SDL_Event& ev, bool& paused, bool& done)
{
    switch (ev.type) {
    case SDL_QUIT: done = true; break;
    case SDL_WINDOWEVENT:
        if (isResize(ev))
            resizeToDrawable(app, ev.window);
        else if (ev.window.event == SDL_WINDOWEVENT_CLOSE)
            done = true;
        break;
    case SDL_KEYDOWN: handleKey(app, ev.key.keysym.sym, paused, done); break;
    // Every touch of every finger toggles, so each swipe also pauses or resumes.
    case SDL_FINGERDOWN: paused = !paused; break;
    case SDL_FINGERMOTION:
        if (ev.tfinger.dy > 0.0f)
            app.raiseEye();
        else if (ev.tfinger.dy < 0.0f)
            app.lowerEye();
        break;
    default: break;
    }
}

void runLoopTurn(Application& app, SDL_Window* window, bool& paused, bool& done)
{
    SDL_Event ev;
    bool resized = false;
    while (!done && SDL_PollEvent(&ev)) {
        resized = resized || isResize(ev);
        handleEvent(app, ev, paused, done);
    }
    if (!paused) {
        app.tick();
        SDL_GL_SwapWindow(window);
    } else if (resized && resizeClearsThePicture) {
        app.redraw();
        SDL_GL_SwapWindow(window);
    }
}

void waitForEvent(Application& app, bool& paused, bool& done)
{
    SDL_Event ev;
    if (SDL_WaitEvent(&ev) == 1)
        handleEvent(app, ev, paused, done);
}

#ifdef __EMSCRIPTEN__
namespace {

// What the browser's loop works on between its calls.
struct BrowserLoop {
    Application& app;
    SDL_Window* window;
    bool& paused;
    bool& done;
    std::function<void()> shutDown;
    // No turn is scheduled: the browser runs nothing of the program's until
    // an event comes, as the desktop's paused loop waits in SDL_WaitEvent.
    bool asleep = false;
    // The canvas's context is gone, and with it every GL object; the page
    // starts the program again when it comes back, and no turn runs before.
    bool contextLost = false;
};

void fallAsleep(BrowserLoop& loop)
{
    if (loop.asleep)
        return;
    loop.asleep = true;
    emscripten_pause_main_loop();
}

// SDL calls its event watches as it queues each event, from the browser's
// handler of a key, a touch or a resize: the next animation frame's turn
// handles it, and goes on drawing if the pause has ended.
int wakeForEvent(void* argument, SDL_Event*)
{
    BrowserLoop& loop = *static_cast<BrowserLoop*>(argument);
    if (loop.asleep && !loop.contextLost) {
        loop.asleep = false;
        emscripten_resume_main_loop();
    }
    return 0;
}

EM_BOOL stopOnContextLoss(int, const void*, void* argument)
{
    BrowserLoop& loop = *static_cast<BrowserLoop*>(argument);
    loop.contextLost = true;
    fallAsleep(loop);
    // Prevents the loss's default, without which it never comes back.
    return EM_TRUE;
}

void browserLoopTurn(void* argument)
{
    BrowserLoop& loop = *static_cast<BrowserLoop*>(argument);
    runLoopTurn(loop.app, loop.window, loop.paused, loop.done);
    if (!loop.done) {
        if (loop.paused)
            fallAsleep(loop);
        return;
    }
    emscripten_cancel_main_loop();
    loop.shutDown();
    emscripten_force_exit(0);
}

} // namespace

void runBrowserLoop(Application& app, SDL_Window* window, bool& paused, bool& done,
                    std::function<void()> shutDown)
{
    BrowserLoop loop{app, window, paused, done, std::move(shutDown)};
    SDL_AddEventWatch(wakeForEvent, &loop);
    constexpr EM_BOOL bubbling = EM_FALSE;
    emscripten_set_webglcontextlost_callback(WebPage::canvasTarget, &loop, bubbling,
                                             stopOnContextLoss);
    // At the browser's own pace (its animation frames), and as an endless
    // loop would: main does not return, so this frame and main's stay. The
    // runtime lives on while the loop is paused, which would otherwise end
    // it as a loop with nothing more to run.
    constexpr int browserPace = 0;
    constexpr int returns = 0;
    emscripten_set_main_loop_arg(browserLoopTurn, &loop, browserPace, returns);
    emscripten_exit_with_live_runtime();
}
#endif
