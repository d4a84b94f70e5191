#pragma once

#include "effect.h"
#include "primitive.h"

#include <glm/mat4x4.hpp>

#include <memory>
#include <vector>

// The fixed scene: its top-level primitives, the shader program they are drawn
// with, and the camera matrix of the current frame.
class Scene {
  public:
    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void build();
    void setCamera(const glm::mat4& m);
    void update(float seconds);
    void draw();

    const glm::mat4& getCamera() const { return camera; }
    const std::vector<std::unique_ptr<Primitive>>& getPrimitives() const { return primitives; }
    const Effect& getEffect() const { return effect; }

  private:
    glm::mat4 camera{1.0f};
    std::vector<std::unique_ptr<Primitive>> primitives;
    // Declared last so that the program is deleted before the buffers.
    Effect effect;
};
