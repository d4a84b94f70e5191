/*
 * Assembles the windmill from two cylinders and a Sail, each positioned by the one placement
 * matrix with a local offset applied after it.
 */
#include "windmillprimitive.h"

#include "cylinderprimitive.h"
#include "sail.h"

#include <glm/gtc/matrix_transform.hpp>

#include <memory>

WindmillPrimitive::WindmillPrimitive(const glm::mat4& placement)
{
    auto base = std::make_unique<CylinderPrimitive>(1.0f, 1.0f, 1.0f);
    base->setColor(0.4f, 0.5f, 0.0f, 0.0f);
    base->setTransform(placement);
    addChild(std::move(base));

    auto roof = std::make_unique<CylinderPrimitive>(1.0f, 0.0f, 0.5f);
    const glm::mat4 roofTransform = glm::translate(placement, glm::vec3(0.0f, 1.0f, 0.0f));
    roof->setTransform(roofTransform);
    roof->setColor(1.0f, 0.0f, 0.0f, 0.0f);
    addChild(std::move(roof));

    // The offset is in the placement's own axes, so the sails stay on the same side of the tower
    // when the placement is rotated.
    const glm::mat4 sailsTransform = glm::translate(placement, glm::vec3(0.0f, 1.0f, -1.0f));
    addChild(std::make_unique<Sail>(sailsTransform));
}
