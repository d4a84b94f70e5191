#include "primitive.h"

#include <utility>

Primitive::~Primitive()
{
    // Children go in the order they were added. A vector's own destructor
    // leaves that order to the standard library, and they differ.
    for (auto& child : children)
        child.reset();
}

void Primitive::addChild(std::unique_ptr<Node> child)
{
    children.push_back(std::move(child));
}

void Primitive::setTransform(const glm::mat4& transform)
{
    for (const auto& child : children)
        child->setTransform(transform);
}

void Primitive::setColor(float red, float green, float blue, float alpha)
{
    for (const auto& child : children)
        child->setColor(red, green, blue, alpha);
}

void Primitive::update(float seconds)
{
    for (const auto& child : children)
        child->update(seconds);
}

void Primitive::draw(Effect& effect)
{
    for (const auto& child : children)
        child->draw(effect);
}
