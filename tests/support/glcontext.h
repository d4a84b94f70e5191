#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

// A test that needs a current OpenGL context: the first one in the process
// opens a hidden 800 by 600 window with the program's own context attributes
// and initialises GLEW; later tests reuse it.
class GLTest : public ::testing::Test {
  protected:
    void SetUp() override;

    static SDL_Window* window();
    // Shows the window, for tests that read back what they drew.
    static void showWindow();
};
