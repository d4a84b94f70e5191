#include "arctunnelprimitive.h"

#include "arcprimitive.h"
#include "boxprimitive.h"
#include "roofprimitive.h"

#include <glm/gtc/matrix_transform.hpp>

#include <memory>

namespace {

constexpr float faceZ = 2.5f;
constexpr float footX = 5.0f;

} // namespace

ArcTunnelPrimitive::ArcTunnelPrimitive(const glm::mat4& placement)
{
    addChild(std::make_unique<ArcPrimitive>(faceZ));
    addChild(std::make_unique<ArcPrimitive>(-faceZ));
    addChild(std::make_unique<RoofPrimitive>());
    // Transforms are not composed down the tree: this reaches only the three
    // parts added so far, before the blocks get their own offset placements.
    setTransform(placement);

    auto modelData = std::make_unique<BoxPrimitive>(1.0f, 1.0f, 5.0f);
    glm::mat4 translate = glm::translate(placement, glm::vec3(-footX, 0.0f, 0.0f));
    modelData->setTransform(translate);
    addChild(std::move(modelData));

    modelData = std::make_unique<BoxPrimitive>(1.0f, 1.0f, 5.0f);
    translate = glm::translate(placement, glm::vec3(footX, 0.0f, 0.0f));
    modelData->setTransform(translate);
    addChild(std::move(modelData));

    setColor(1.0f, 0.8f, 0.0f, 0.0f);
}
