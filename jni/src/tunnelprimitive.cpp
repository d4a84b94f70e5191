/*
 * Builds the tunnel from three boxes, each given the shared placement followed by its own local
 * offset and then handed to the parent with addChild.
 */
#include "tunnelprimitive.h"

#include "boxprimitive.h"

#include <glm/gtc/matrix_transform.hpp>

#include <memory>

TunnelPrimitive::TunnelPrimitive(const glm::mat4& placement)
{
    auto box = std::make_unique<BoxPrimitive>(1.0f, 1.0f, 5.0f);
    glm::mat4 transformTunnel = glm::translate(placement, glm::vec3(-5.0f, 0.0f, 0.0f));
    box->setTransform(transformTunnel);
    addChild(std::move(box));

    // The move above left the pointer empty, so it takes a new box before it is used again.
    box = std::make_unique<BoxPrimitive>(1.0f, 1.0f, 5.0f);
    transformTunnel = glm::translate(placement, glm::vec3(5.0f, 0.0f, 0.0f));
    box->setTransform(transformTunnel);
    addChild(std::move(box));

    // The slab's underside lies on the walls' tops, y = 0.5.
    box = std::make_unique<BoxPrimitive>(11.0f, 0.1f, 5.0f);
    // Half the walls' height plus half the slab's, 0.5 + 0.05.
    transformTunnel = glm::translate(placement, glm::vec3(0.0f, 0.55f, 0.0f));
    box->setTransform(transformTunnel);
    addChild(std::move(box));

    setColor(1.0f, 0.8f, 0.0f, 0.0f);
}
