#pragma once

#include <SDL.h>

class Application;

// The OpenGL context the program asks for: at least 5 bits per colour, a
// 16-bit depth buffer, double buffering, 3.3 compatibility profile.
void setGLAttributes();

// True exactly when GLEW found the entry points of the current context.
bool initGlew();

// What one key press does to the application and the loop's two flags.
void handleKey(Application& app, SDL_Keycode key, bool& paused, bool& done);

// What one polled event does; the main loop calls it for every event it reads.
void handleEvent(Application& app, const SDL_Event& ev, bool& paused, bool& done);
