/*
 * Shares one hidden window and its context among the tests of a process: the first SetUp creates
 * them and later ones only bind them again.
 */
#include "glcontext.h"

#include "mainloop.h"

#include <GL/glew.h>

namespace {

SDL_Window* sharedWindow = nullptr;

} // namespace

void GLTest::SetUp()
{
    if (sharedWindow != nullptr) {
        // The context current now is bound to this window again, in case a test moved it to
        // another.
        SDL_GL_MakeCurrent(sharedWindow, SDL_GL_GetCurrentContext());
        return;
    }
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    // SDL reads these attributes when it creates the window, so they must be set first.
    setGLAttributes();
    sharedWindow =
        SDL_CreateWindow("Vemtor test", 0, 0, 800, 600, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(sharedWindow, nullptr) << SDL_GetError();
    ASSERT_NE(SDL_GL_CreateContext(sharedWindow), nullptr) << SDL_GetError();
    ASSERT_TRUE(initGlew());
}

SDL_Window* GLTest::window()
{
    return sharedWindow;
}

void GLTest::showWindow()
{
    SDL_ShowWindow(sharedWindow);
    SDL_RaiseWindow(sharedWindow);
    // Let the X server map it before anything is drawn and read back.
    for (int i = 0; i < 20; ++i) {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
}
