#pragma once

#include <SDL.h>

#ifdef __EMSCRIPTEN__
#include <functional>
#endif

class Application;

// The OpenGL context the program asks for: at least 5 bits per colour, a
// 16-bit depth buffer, double buffering, 3.3 compatibility profile.
void setGLAttributes();

// True when GLEW found the entry points of the current context, also where
// only its GLX extension query had no GLX display to ask.
bool initGlew();

// Whether SDL's video driver of this name (as SDL_GetCurrentVideoDriver
// gives it) draws nowhere a person can see.
bool showsNothing(const char* videoDriver);

// What one key press does to the application and the loop's two flags.
void handleKey(Application& app, SDL_Keycode key, bool& paused, bool& done);

// What one polled event does; the main loop calls it for every event it reads.
void handleEvent(Application& app, const SDL_Event& ev, bool& paused, bool& done);

// One turn of the main loop: every queued event handled (none after the one
// that sets `done`), then, unless paused, one frame drawn and presented. In
// a browser, a turn that resized the paused canvas presents the held
// picture again, at the new size, since the browser cleared it.
// The loop itself is the platform's: a `while` on the desktop, the
// browser's own loop on the web. It never blocks, so a loop the platform
// drives (one turn per animation frame) can call it as it is.
void runLoopTurn(Application& app, SDL_Window* window, bool& paused, bool& done);

// Blocks until the next event comes and handles it. The desktop's loop calls
// it before a turn while paused, so that a paused program sleeps instead of
// polling a core away; nothing is drawn while paused, so nothing is lost. A
// page must never block: the browser's loop does without it.
void waitForEvent(Application& app, bool& paused, bool& done);

#ifdef __EMSCRIPTEN__
// Hands the loop to the browser, which runs one turn per animation frame.
// After the turn that sets `done` no turn follows: `shutDown` runs and the
// program ends with exit code 0. Never returns.
void runBrowserLoop(Application& app, SDL_Window* window, bool& paused, bool& done,
                    std::function<void()> shutDown);
#endif
