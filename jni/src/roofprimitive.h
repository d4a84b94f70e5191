#pragma once

#include "primitive.h"

// The vault of the arched passage: 19 flat strips of 10 degrees on a circle of
// radius 5.5 around (0, 0.5), from 0 to 190 degrees, between z = -2.5 and 2.5.
class RoofPrimitive : public Primitive {
  public:
    RoofPrimitive();
};
