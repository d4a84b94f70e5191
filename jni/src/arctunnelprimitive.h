#pragma once

#include "primitive.h"

// The arched passage along local z: two arch faces, the vault between them and
// a footing block under each foot, all placed by one matrix.
class ArcTunnelPrimitive : public Primitive {
  public:
    explicit ArcTunnelPrimitive(const glm::mat4& placement);
};
