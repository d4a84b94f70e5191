#pragma once

#include "primitive.h"

// A flat face of the thick arch in the plane z: the ring between radii 4.5 and
// 5.5 around (0, 0.5), from 0 to 190 degrees in 19 strips of 10 degrees.
class ArcPrimitive : public Primitive {
  public:
    explicit ArcPrimitive(float z);
};
