#pragma once

#include "primitive.h"

// A flat ring between two radii in the x-y plane, cut into equal slices;
// an inner radius of 0 makes a full disk.
class DiskPrimitive : public Primitive {
  public:
    DiskPrimitive(float innerRadius, float outerRadius, int slices);
};
