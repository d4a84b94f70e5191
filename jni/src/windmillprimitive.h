#pragma once

#include "primitive.h"

// A windmill on its placement's origin: a cylindrical tower, a cone roof on
// it, and turning sails on the tower's -z side where the roof begins.
class WindmillPrimitive : public Primitive {
  public:
    explicit WindmillPrimitive(const glm::mat4& placement);
};
