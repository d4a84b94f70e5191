#include "cylinderprimitive.h"

#include "mesh.h"

#include <cmath>
#include <memory>

namespace {

constexpr int slices = 20;
constexpr float pi = 3.14159274f;

// Boundary i of the slices, rounded as i / 20 * 2 * pi, in that order.
float theta(int i)
{
    return static_cast<float>(i) / 20.0f * 2.0f * pi;
}

// The point of radius r at angle t on the plane y: (cos t * r, y, sin t * r).
void addRimVertex(Mesh& mesh, float r, float y, float t)
{
    mesh.addVertex(std::cos(t) * r, y, std::sin(t) * r);
}

std::unique_ptr<Mesh> makeCap(float radius, float y)
{
    auto mesh = std::make_unique<Mesh>(3, Mesh::DrawMode::TriangleFan);
    mesh->addVertex(0.0f, y, 0.0f);
    for (int i = 0; i < slices; ++i)
        addRimVertex(*mesh, radius, y, theta(i));
    mesh->addVertex(radius, y, 0.0f);
    mesh->upload();
    return mesh;
}

} // namespace

CylinderPrimitive::CylinderPrimitive(float bottomRadius, float topRadius, float height)
{
    addChild(makeCap(bottomRadius, 0.0f));
    addChild(makeCap(topRadius, height));

    auto mesh = std::make_unique<Mesh>(3, Mesh::DrawMode::Triangles);
    for (int k = 0; k < slices; ++k) {
        const float a = theta(k);
        const float b = theta(k + 1);
        // The quad is split along its diagonal from T(b) to B(a).
        addRimVertex(*mesh, topRadius, height, a);
        addRimVertex(*mesh, bottomRadius, 0.0f, a);
        addRimVertex(*mesh, topRadius, height, b);
        addRimVertex(*mesh, topRadius, height, b);
        addRimVertex(*mesh, bottomRadius, 0.0f, a);
        addRimVertex(*mesh, bottomRadius, 0.0f, b);
    }
    mesh->upload();
    addChild(std::move(mesh));
}
