/*
 * Collects vertex floats in memory, copies them into a GL buffer and draws them with one colour
 * and one transform. The order is adding, then upload, then draw: adding asserts that nothing was
 * uploaded yet, and draw returns early until something was. Colour and transform are read at draw
 * time, so they may still change after the upload.
 */
#include "mesh.h"

#include "effect.h"

#include <glm/vec3.hpp>

#include <cassert>

namespace {

constexpr GLuint positionAttribute = 0;
constexpr GLint floatsPerPosition = 3;

} // namespace

Mesh::Mesh(unsigned componentsPerVertex, DrawMode drawMode)
    : componentsPerVertex(componentsPerVertex), drawMode(drawMode)
{
}

Mesh::~Mesh()
{
    // Zero means upload never ran, so no GL call is made; otherwise the context must still be
    // current.
    if (buffer != 0)
        glDeleteBuffers(1, &buffer);
}

void Mesh::addVertex(float x, float y, float z)
{
    assert(!uploaded);
    vertices.push_back(x);
    vertices.push_back(y);
    vertices.push_back(z);
}

void Mesh::addVertices(const std::vector<float>& values)
{
    assert(!uploaded);
    vertices.reserve(vertices.size() + values.size());
    vertices.insert(vertices.end(), values.begin(), values.end());
}

void Mesh::upload()
{
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                 vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    uploaded = true;
}

void Mesh::setTransform(const glm::mat4& m)
{
    transform = m;
}

void Mesh::setColor(float red, float green, float blue, float alpha)
{
    this->red = red;
    this->green = green;
    this->blue = blue;
    this->alpha = alpha;
}

void Mesh::update(float /*seconds*/) {}

void Mesh::draw(Effect& effect)
{
    if (!uploaded || vertices.empty())
        return;

    // 12 floats at 3 per vertex give 4 vertices; integer division drops an incomplete last one.
    const auto count = static_cast<GLsizei>(vertices.size() / componentsPerVertex);
    GLenum primitive = GL_TRIANGLES;
    switch (drawMode) {
    case DrawMode::Triangles: primitive = GL_TRIANGLES; break;
    case DrawMode::TriangleStrip: primitive = GL_TRIANGLE_STRIP; break;
    case DrawMode::TriangleFan: primitive = GL_TRIANGLE_FAN; break;
    case DrawMode::LineStrip: primitive = GL_LINE_STRIP; break;
    default: assert(false); return;
    }
    if (count <= 0)
        return;

    // Alpha is stored but not sent, so it has no effect on the picture.
    effect.setUniform("color", glm::vec3(red, green, blue));
    effect.setModelViewMatrix(transform);

    // No vertex array object: attribute 0 is set up on the default vertex-array
    // state and restored afterwards, so every draw starts from the same state.
    glEnableVertexAttribArray(positionAttribute);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // The null pointer means offset 0 in the bound buffer, so the bind has to come first.
    glVertexAttribPointer(positionAttribute, floatsPerPosition, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(primitive, 0, count);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableVertexAttribArray(positionAttribute);
}
