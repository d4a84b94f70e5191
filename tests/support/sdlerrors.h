#pragma once

// SDL's own wording of an error, for a test that expects the program to log
// it: the text comes from the same SDL library the program uses.
#include <SDL.h>

#include <functional>
#include <string>

// SDL's error text after an action in this process.
inline std::string sdlErrorAfter(const std::function<void()>& action)
{
    SDL_ClearError();
    action();
    const std::string error = SDL_GetError();
    SDL_AudioQuit();
    SDL_VideoQuit();
    return error;
}
