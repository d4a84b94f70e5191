#pragma once

#include <glm/mat4x4.hpp>

class Effect;

// An element of the scene tree: it can be placed, coloured, advanced in time
// and drawn. Transforms are replaced, never composed, on the way down.
class Node {
  public:
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node() = default;

    virtual void setTransform(const glm::mat4& transform) = 0;
    virtual void setColor(float red, float green, float blue, float alpha) = 0;
    virtual void update(float seconds) = 0;
    virtual void draw(Effect& effect) = 0;
};
