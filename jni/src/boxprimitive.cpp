/*
 * Draws a box as a shared cube of edge 2, stretched by the box's half sizes whenever a transform
 * is set. The constructor only uploads the cube, so a box takes on its own size with the first
 * setTransform call.
 */
#include "boxprimitive.h"

#include "mesh.h"

#include <glm/gtc/matrix_transform.hpp>

#include <memory>

const std::vector<float> cubeVertices = {
    -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, 1.0f,  -1.0f, 1.0f,  1.0f,  // x = -1
    1.0f,  1.0f,  -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, 1.0f,  -1.0f, // z = -1
    1.0f,  -1.0f, 1.0f,  -1.0f, -1.0f, -1.0f, 1.0f,  -1.0f, -1.0f, // y = -1
    1.0f,  1.0f,  -1.0f, 1.0f,  -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, // z = -1
    -1.0f, -1.0f, -1.0f, -1.0f, 1.0f,  1.0f,  -1.0f, 1.0f,  -1.0f, // x = -1
    1.0f,  -1.0f, 1.0f,  -1.0f, -1.0f, 1.0f,  -1.0f, -1.0f, -1.0f, // y = -1
    -1.0f, 1.0f,  1.0f,  -1.0f, -1.0f, 1.0f,  1.0f,  -1.0f, 1.0f,  // z = 1
    1.0f,  1.0f,  1.0f,  1.0f,  -1.0f, -1.0f, 1.0f,  1.0f,  -1.0f, // x = 1
    1.0f,  -1.0f, -1.0f, 1.0f,  1.0f,  1.0f,  1.0f,  -1.0f, 1.0f,  // x = 1
    1.0f,  1.0f,  1.0f,  1.0f,  1.0f,  -1.0f, -1.0f, 1.0f,  -1.0f, // y = 1
    1.0f,  1.0f,  1.0f,  -1.0f, 1.0f,  -1.0f, -1.0f, 1.0f,  1.0f,  // y = 1
    1.0f,  1.0f,  1.0f,  -1.0f, 1.0f,  1.0f,  1.0f,  -1.0f, 1.0f,  // z = 1
};

BoxPrimitive::BoxPrimitive(float width, float height, float depth)
    : halfSize(width / 2.0f, height / 2.0f, depth / 2.0f)
{
    auto mesh = std::make_unique<Mesh>(3, Mesh::DrawMode::Triangles);
    mesh->addVertices(cubeVertices);
    mesh->setTransform(glm::mat4(1.0f));
    mesh->upload();
    addChild(std::move(mesh));
}

void BoxPrimitive::setTransform(const glm::mat4& m)
{
    // Scaling starts from the given matrix, so repeated calls don't accumulate. A 1 x 1 x 5 box
    // has half sizes (0.5, 0.5, 2.5), which take the corner (1, 1, 1) to (0.5, 0.5, 2.5) before m
    // places it.
    Primitive::setTransform(glm::scale(m, halfSize));
}
