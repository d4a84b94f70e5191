#pragma once

#include "primitive.h"

// The turning wheel of a windmill: six blades around the hub and the rim
// through their tips, in the local plane z = 0, turning at 15 degrees a second.
class Sail : public Primitive {
  public:
    explicit Sail(const glm::mat4& placement);

    // Turns the wheel and re-places both meshes; not forwarded to them.
    void update(float seconds) override;

    float getAngle() const { return angle; }
    const glm::mat4& getBaseTransform() const { return baseTransform; }

  private:
    float angle = 0.0f;
    const glm::mat4 baseTransform;
};
