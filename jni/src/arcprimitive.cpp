/*
 * Builds a flat arch face as a row of four-cornered fans, each uploaded and then handed over as a
 * child. The far edge of one strip is carried in ox, oy, ix and iy to become the near edge of the
 * next.
 */
#include "arcprimitive.h"

#include "mesh.h"
#include "toradians.h"

#include <cmath>
#include <memory>

namespace {

constexpr int strips = 19;
constexpr float degreesPerStrip = 10.0f;
constexpr float outerRadius = 5.5f;
constexpr float innerRadius = 4.5f;
constexpr float centreY = 0.5f;

} // namespace

ArcPrimitive::ArcPrimitive(float z)
{
    // Each strip starts from the edges the previous one computed, so
    // neighbouring strips share their edge points exactly.
    float ox = outerRadius, oy = centreY;
    float ix = innerRadius, iy = centreY;
    for (int i = 0; i < strips; ++i) {
        // The angle of the strip's far edge: 10 degrees for the first strip, 190 for the last.
        const float angle = toRadians(static_cast<float>(i + 1) * degreesPerStrip);
        auto mesh = std::make_unique<Mesh>(3, Mesh::DrawMode::TriangleFan);
        mesh->addVertex(ix, iy, z);
        mesh->addVertex(ox, oy, z);
        ox = std::cos(angle) * outerRadius;
        oy = std::sin(angle) * outerRadius + centreY;
        mesh->addVertex(ox, oy, z);
        ix = std::cos(angle) * innerRadius;
        iy = std::sin(angle) * innerRadius + centreY;
        mesh->addVertex(ix, iy, z);
        mesh->upload();
        addChild(std::move(mesh));
    }
}
