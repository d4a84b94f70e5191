/*
 * Builds a wheel from two meshes, filled blades and a rim line, and turns it over time. Each
 * update recomputes the whole transform from the stored placement and the current angle, so
 * rounding errors do not build up in the matrix.
 */
#include "sail.h"

#include "mesh.h"
#include "toradians.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <memory>

namespace {

constexpr float pi = 3.14159274f;
constexpr float radius = 0.75f;
constexpr int sectors = 12;
constexpr int blades = sectors / 2;
constexpr float degreesPerSecond = 15.0f;

void addRimVertex(Mesh& mesh, float angle)
{
    mesh.addVertex(radius * std::cos(angle), radius * std::sin(angle), 0.0f);
}

} // namespace

Sail::Sail(const glm::mat4& placement) : baseTransform(placement)
{
    auto sails = std::make_unique<Mesh>(3, Mesh::DrawMode::Triangles);
    auto sailLines = std::make_unique<Mesh>(3, Mesh::DrawMode::LineStrip);

    const float s = 2.0f * pi / static_cast<float>(sectors);
    for (int k = 0; k < blades; ++k) {
        // Blades fill every other sector of 30 degrees: k = 1 covers 60 to 90 and leaves 90 to 120
        // open.
        const float a = static_cast<float>(2 * k) * s;
        addRimVertex(*sails, a);
        sails->addVertex(0.0f, 0.0f, 0.0f);
        addRimVertex(*sailLines, a);
        addRimVertex(*sails, a + s);
        addRimVertex(*sailLines, a + s);
    }
    // Back to the first tip, closing the rim.
    addRimVertex(*sailLines, static_cast<float>(sectors) * s);

    sails->setColor(1.0f, 0.8f, 0.0f, 0.0f);
    sailLines->setColor(1.0f, 0.8f, 0.0f, 0.0f);
    sails->setTransform(placement);
    sailLines->setTransform(placement);
    sails->upload();
    sailLines->upload();
    addChild(std::move(sails));
    addChild(std::move(sailLines));
}

void Sail::update(float seconds)
{
    angle = degreesPerSecond * seconds + angle;
    // One subtraction is enough while a step stays below 24 seconds, a full turn: 350 + 15 gives
    // 365, then 5.
    if (angle > 360.0f)
        angle -= 360.0f;
    const glm::mat4 transform =
        glm::rotate(baseTransform, toRadians(angle), glm::vec3(0.0f, 0.0f, 1.0f));
    setTransform(transform);
}
