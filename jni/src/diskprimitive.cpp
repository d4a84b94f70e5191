/*
 * Builds a flat ring as one triangle mesh, two triangles per slice, and uploads it before handing
 * it over as a child.
 */
#include "diskprimitive.h"

#include "mesh.h"

#include <cassert>
#include <cmath>
#include <memory>

namespace {

constexpr float pi = 3.14159274f;

void addRingVertex(Mesh& mesh, float radius, float angle)
{
    mesh.addVertex(std::cos(angle) * radius, std::sin(angle) * radius, 0.0f);
}

} // namespace

DiskPrimitive::DiskPrimitive(float innerRadius, float outerRadius, int slices)
{
    // The step below divides by the slice count.
    assert(slices > 0);
    const float step = 2.0f * pi / static_cast<float>(slices);

    auto mesh = std::make_unique<Mesh>(3, Mesh::DrawMode::Triangles);
    for (int i = 0; i < slices; ++i) {
        const float a = static_cast<float>(i) * step;
        // Computed just as the next slice computes its a, so neighbouring slices meet without a
        // gap.
        const float b = static_cast<float>(i + 1) * step;
        // The quad is split along its diagonal from O(b) to I(a).
        addRingVertex(*mesh, outerRadius, a);
        addRingVertex(*mesh, innerRadius, a);
        addRingVertex(*mesh, outerRadius, b);
        addRingVertex(*mesh, outerRadius, b);
        addRingVertex(*mesh, innerRadius, a);
        // With an inner radius of 0 this triangle collapses to a line, and the first one alone
        // fills the slice.
        addRingVertex(*mesh, innerRadius, b);
    }
    mesh->upload();
    addChild(std::move(mesh));
}
