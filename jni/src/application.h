#pragma once

#include "scene.h"

#include <SDL.h>

// The state behind the window: its size, the camera, the frame clock and the
// scene. Makes no GL call until initGL.
class Application {
  public:
    // Whole milliseconds since some fixed start.
    using Clock = Uint64 (*)();

    explicit Application(Clock clock = SDL_GetTicks64);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    virtual ~Application() = default;

    void initGL();
    void resize(int width, int height);
    void tick();
    // Draws the scene as it stands, with the camera of the last tick or
    // resize: nothing advances.
    void redraw();
    void updateCamera(int viewWidth, int viewHeight);

    void toggleTopView();
    void raiseEye();
    void lowerEye();

    bool isTopView() const { return topView; }
    int getWindowWidth() const { return windowWidth; }
    int getWindowHeight() const { return windowHeight; }
    float getEyeHeight() const { return eyeHeight; }
    float getFrameSeconds() const { return frameSeconds; }
    float getOrbitAngle() const { return orbitAngle; }
    const Scene& getScene() const { return scene; }

  private:
    const Clock clock;
    bool topView = false;
    int windowWidth = 0;
    int windowHeight = 0;
    float eyeHeight;
    Uint64 lastTicks;
    float frameSeconds = 0.0f;
    // Degrees along the orbit; advances with every camera update, never reset.
    float orbitAngle = 0.0f;
    Scene scene;
};
