/*
 * Holds geometry itself where other nodes forward to children, so calls passed down the tree end
 * here. The const members are fixed at construction, while the vertex list grows until the upload
 * freezes it.
 */
#pragma once

#include "node.h"

#include <GL/glew.h>
#include <glm/vec4.hpp>

#include <vector>

// The one leaf of the scene tree: a list of positions in one GL buffer, drawn
// in one mode with one colour and one model transform.
class Mesh : public Node {
  public:
    enum class DrawMode { Triangles = 0, TriangleStrip = 1, TriangleFan = 2, LineStrip = 3 };

    Mesh(unsigned componentsPerVertex, DrawMode drawMode);
    ~Mesh() override;

    void addVertex(float x, float y, float z);
    void addVertices(const std::vector<float>& values);
    void upload();

    void setTransform(const glm::mat4& m) override;
    void setColor(float red, float green, float blue, float alpha) override;
    void update(float seconds) override;
    void draw(Effect& effect) override;

    unsigned getComponentsPerVertex() const { return componentsPerVertex; }
    DrawMode getDrawMode() const { return drawMode; }
    const std::vector<float>& getVertices() const { return vertices; }
    glm::vec4 getColor() const { return {red, green, blue, alpha}; }
    const glm::mat4& getTransform() const { return transform; }
    bool isUploaded() const { return uploaded; }
    GLuint getBuffer() const { return buffer; }

  private:
    // Divides the float count in draw, so it must not be zero.
    const unsigned componentsPerVertex;
    const DrawMode drawMode;
    std::vector<float> vertices;
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;
    glm::mat4 transform{1.0f};
    bool uploaded = false;
    // Zero until upload creates the buffer, which this mesh then owns. Node forbids copying, so no
    // second mesh can delete the same buffer.
    GLuint buffer = 0;
};
