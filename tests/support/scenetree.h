#pragma once

// Reading the scene tree back in tests: children by type, every mesh below a
// node, vertices, the GL buffer behind a mesh, and exact comparisons that say
// where two lists or matrices differ.

#include "mesh.h"
#include "primitive.h"

#include <GL/glew.h>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The single-precision pi of the program, and degrees to radians in its order:
// the product first, then the division.
inline constexpr float pi = 3.14159274f;
inline float radiansOf(float degrees)
{
    return degrees * pi / 180.0f;
}

inline const glm::mat4 identity(1.0f);

// How many top-level entries Scene::build makes; scenelayout_test's table
// gives each its type, place and colour.
inline constexpr std::size_t sceneEntries = 9;
inline const glm::vec3 xAxis(1, 0, 0);
inline const glm::vec3 yAxis(0, 1, 0);
inline const glm::vec3 zAxis(0, 0, 1);

// Child `index` of `parent` as a T, or nullptr when it is missing or of another type.
template <class T> const T* childAs(const Primitive& parent, std::size_t index)
{
    const auto& children = parent.getChildren();
    if (index >= children.size())
        return nullptr;
    return dynamic_cast<const T*>(children[index].get());
}

// Every mesh at every depth below `node`, in draw order (the node itself if it is one).
inline void collectMeshes(const Node& node, std::vector<const Mesh*>& out)
{
    if (const auto* mesh = dynamic_cast<const Mesh*>(&node)) {
        out.push_back(mesh);
        return;
    }
    if (const auto* primitive = dynamic_cast<const Primitive*>(&node))
        for (const auto& child : primitive->getChildren())
            collectMeshes(*child, out);
}

inline std::vector<const Mesh*> meshesBelow(const Node& node)
{
    std::vector<const Mesh*> out;
    collectMeshes(node, out);
    return out;
}

inline glm::vec3 vertexAt(const Mesh& mesh, std::size_t index)
{
    const auto& v = mesh.getVertices();
    return {v.at(3 * index), v.at(3 * index + 1), v.at(3 * index + 2)};
}

// What the driver holds in the mesh's buffer, read back with glGetBufferSubData.
inline std::vector<float> bufferContents(const Mesh& mesh)
{
    glBindBuffer(GL_ARRAY_BUFFER, mesh.getBuffer());
    GLint bytes = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    std::vector<float> data(static_cast<std::size_t>(bytes) / sizeof(float));
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, bytes, data.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return data;
}

// Floats printed so that two different values never look alike.
inline std::string exactText(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g (%a)", static_cast<double>(value),
                  static_cast<double>(value));
    return text;
}

inline std::string matrixText(const glm::mat4& m)
{
    std::string text;
    for (int row = 0; row < 4; ++row) {
        text += "\n  [";
        for (int column = 0; column < 4; ++column)
            text += " " + exactText(m[column][row]);
        text += " ]";
    }
    return text;
}

// Bit-for-bit equal lists of floats; names the first differing index otherwise.
inline ::testing::AssertionResult sameFloats(const std::vector<float>& actual,
                                             const std::vector<float>& expected)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << actual.size() << " floats where " << expected.size() << " were expected";
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (!(actual[i] == expected[i]))
            return ::testing::AssertionFailure()
                   << "float " << i << " (vertex " << i / 3 << ", component " << i % 3 << ") is "
                   << exactText(actual[i]) << ", expected " << exactText(expected[i]);
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult sameMatrix(const glm::mat4& actual, const glm::mat4& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "matrix" << matrixText(actual) << "\nexpected" << matrixText(expected);
}

inline ::testing::AssertionResult sameColor(const glm::vec4& actual, const glm::vec4& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "colour (" << actual.r << ", " << actual.g << ", " << actual.b << ", " << actual.a
           << "), expected (" << expected.r << ", " << expected.g << ", " << expected.b << ", "
           << expected.a << ")";
}

// Where the matrix takes a point; for mappings that hold only up to rounding.
inline ::testing::AssertionResult mapsPointNear(const glm::mat4& m, const glm::vec3& from,
                                                const glm::vec3& to, float tolerance)
{
    const glm::vec4 got = m * glm::vec4(from, 1.0f);
    for (int i = 0; i < 3; ++i)
        if (!(std::abs(got[i] - to[i]) <= tolerance))
            return ::testing::AssertionFailure()
                   << "(" << from.x << ", " << from.y << ", " << from.z << ") goes to (" << got.x
                   << ", " << got.y << ", " << got.z << "), expected (" << to.x << ", " << to.y
                   << ", " << to.z << ") within " << tolerance;
    return ::testing::AssertionSuccess();
}
