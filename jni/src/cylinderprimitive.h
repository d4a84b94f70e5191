#pragma once

#include "primitive.h"

// A closed upright truncated cone on y = 0 to y = height, in 20 slices: a
// bottom cap, a top cap and the wall. A top radius of 0 makes a cone.
class CylinderPrimitive : public Primitive {
  public:
    CylinderPrimitive(float bottomRadius, float topRadius, float height);
};
