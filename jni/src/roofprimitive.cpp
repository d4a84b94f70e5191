/*
 * Builds a curved roof from flat quads, each its own uploaded mesh handed to the base class, which
 * forwards placing, colouring and drawing. Construction needs a current GL context.
 */
#include "roofprimitive.h"

#include "mesh.h"
#include "toradians.h"

#include <cmath>
#include <memory>

namespace {

constexpr int strips = 19;
constexpr float degreesPerStrip = 10.0f;
constexpr float radius = 5.5f;
constexpr float centreY = 0.5f;
constexpr float halfLength = 2.5f;

} // namespace

RoofPrimitive::RoofPrimitive()
{
    // Each strip starts from the edge the previous one computed, so
    // neighbouring strips share their edge points exactly.
    float px = radius;
    float py = centreY;
    for (int i = 0; i < strips; ++i) {
        // The strip's far edge: i = 0 ends at 10 degrees and i = 18 at 190, where y is about
        // -0.46, slightly below zero.
        const float angle = toRadians(static_cast<float>(i + 1) * degreesPerStrip);
        auto mesh = std::make_unique<Mesh>(3, Mesh::DrawMode::TriangleFan);
        mesh->addVertex(px, py, halfLength);
        mesh->addVertex(px, py, -halfLength);
        const float x = std::cos(angle) * radius;
        const float y = std::sin(angle) * radius + centreY;
        mesh->addVertex(x, y, -halfLength);
        mesh->addVertex(x, y, halfLength);
        px = x;
        py = y;
        mesh->upload();
        addChild(std::move(mesh));
    }
}
