#pragma once

#include "node.h"

#include <memory>
#include <vector>

// A composite node: owns its children and forwards every operation to them in
// the order they were added. Concrete shapes derive from it and build their
// children in their constructors.
class Primitive : public Node {
  public:
    ~Primitive() override;

    void setTransform(const glm::mat4& transform) override;
    void setColor(float red, float green, float blue, float alpha) override;
    void update(float seconds) override;
    void draw(Effect& effect) override;

    const std::vector<std::unique_ptr<Node>>& getChildren() const { return children; }

  protected:
    Primitive() = default;
    void addChild(std::unique_ptr<Node> child);

  private:
    std::vector<std::unique_ptr<Node>> children;
};
