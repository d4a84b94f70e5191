#pragma once

#include "primitive.h"

#include <glm/vec3.hpp>

#include <vector>

// The 36 vertices (twelve triangles) of the cube with corners at +-1 that
// every box draws; a box's size lives in its transform, not in its vertices.
extern const std::vector<float> cubeVertices;

// An axis-aligned box centred on its transform's origin.
class BoxPrimitive : public Primitive {
  public:
    BoxPrimitive(float width, float height, float depth);

    // Applies the box's half sizes on the right, to the unit cube first.
    void setTransform(const glm::mat4& m) override;

    const glm::vec3& getHalfSize() const { return halfSize; }

  private:
    const glm::vec3 halfSize;
};
