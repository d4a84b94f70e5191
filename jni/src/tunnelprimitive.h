#pragma once

#include "primitive.h"

// The flat-roofed passage along local z: two wall blocks and a thin roof slab
// lying on them, all placed by one matrix.
class TunnelPrimitive : public Primitive {
  public:
    explicit TunnelPrimitive(const glm::mat4& placement);
};
