/*
 * Checks what a Mesh hands to OpenGL and how a Primitive passes calls on to its children, by
 * reading back the driver's own state instead of mocking it. A mesh is filled, uploaded and drawn
 * through an Effect, then its buffer, bindings, uniforms and primitive count are compared with
 * what the vertex list implies. Tests often set the opposite state first, such as a foreign buffer
 * or a sentinel uniform, so that a pass cannot come from state left untouched. All of it depends
 * on the fixture's current context and on the program in use. The order of calls in a tree is
 * checked with nodes that write to a shared journal, and broken preconditions in child processes
 * that must die.
 */
#include "effect.h"
#include "glcontext.h"
#include "logcapture.h"
#include "mesh.h"
#include "primitive.h"
#include "scenetree.h"
#include "tempdir.h"

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A fragment shader without a "color" uniform, so that looking the name up in a program linked
// with it finds nothing.
const std::string colourlessFragment = "#version 330 compatibility\n"
                                       "out vec4 fragColor;\n"
                                       "void main() { fragColor = vec4(1.0); }\n";

// Neighbouring values differ by 0.01, so a lost or swapped float shows in a comparison: rampOf(9)
// runs from -0.5 to -0.42. The points lie on one line, which makes the triangles degenerate, but
// they are still counted because the primitive query comes before culling.
std::vector<float> rampOf(size_t count)
{
    std::vector<float> values;
    for (size_t i = 0; i < count; ++i)
        values.push_back(0.01f * static_cast<float>(i) - 0.5f);
    return values;
}

// The upload has to come last: adding vertices to an uploaded mesh trips an assertion, which the
// death tests rely on.
std::unique_ptr<Mesh> uploadedMesh(Mesh::DrawMode mode, const std::vector<float>& values,
                                   unsigned componentsPerVertex = 3)
{
    auto mesh = std::make_unique<Mesh>(componentsPerVertex, mode);
    mesh->addVertices(values);
    mesh->upload();
    return mesh;
}

// count must be at least the uniform's own size, 3 for a vec3 or 16 for a mat4, because
// glGetUniformfv writes the whole uniform without knowing the vector's length. If the name has no
// location, the call fails and the -1 values remain.
std::vector<float> uniformFloats(GLuint program, const char* name, size_t count)
{
    std::vector<float> values(count, -1.0f);
    glGetUniformfv(program, glGetUniformLocation(program, name), values.data());
    return values;
}

// Column by column, the order in which glGetUniformfv returns a matrix, so both vectors can be
// compared directly.
std::vector<float> floatsOf(const glm::mat4& m)
{
    return {glm::value_ptr(m), glm::value_ptr(m) + 16};
}

// For state of a single value only; a name that returns several would write past the variable. The
// -1 remains if the query fails.
GLint integer(GLenum name)
{
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

GLint attribute0(GLenum name)
{
    GLint value = -1;
    glGetVertexAttribiv(0, name, &value);
    return value;
}

// vertices stays 0 where the driver lacks the statistics query, so a caller must check for the
// extension before it trusts that 0.
struct DrawCount {
    GLuint primitives = 0;
    GLuint vertices = 0;
};

// What the driver counts for one draw: primitives leaving the vertex stage
// and, where the driver offers it, vertices fed in.
template <class Draw> DrawCount countDraw(Draw draw)
{
    GLuint queries[2] = {};
    glGenQueries(2, queries);
    glBeginQuery(GL_PRIMITIVES_GENERATED, queries[0]);
    if (GLEW_ARB_pipeline_statistics_query)
        glBeginQuery(GL_VERTICES_SUBMITTED_ARB, queries[1]);
    draw();
    if (GLEW_ARB_pipeline_statistics_query)
        glEndQuery(GL_VERTICES_SUBMITTED_ARB);
    glEndQuery(GL_PRIMITIVES_GENERATED);
    DrawCount count;
    // Asking for GL_QUERY_RESULT waits until the draw has been counted, so no glFinish is needed
    // first.
    glGetQueryObjectuiv(queries[0], GL_QUERY_RESULT, &count.primitives);
    if (GLEW_ARB_pipeline_statistics_query)
        glGetQueryObjectuiv(queries[1], GL_QUERY_RESULT, &count.vertices);
    glDeleteQueries(2, queries);
    return count;
}

// A context with the program's own shader pair in use, as the scene draws.
class MeshTest : public GLTest {
  protected:
    void SetUp() override
    {
        GLTest::SetUp();
        shaders.copyShaders();
        effect = loaded(shaders);
        ASSERT_TRUE(effect->isValid());
        // The tests write uniforms with glUniform3f, which acts on the program in use and not on a
        // named one.
        effect->use();
        effect->setProjectionMatrix(glm::mat4(1.0f));
    }
    // The effect is destroyed only after this, with the fixture's members, and OpenGL puts off
    // deleting a program that is still in use.
    void TearDown() override { glUseProgram(0); }

    // Returns the effect whether or not it compiled; callers assert isValid() themselves, since a
    // fatal assertion cannot be used in a function that returns a value.
    static std::unique_ptr<Effect> loaded(const TempDir& dir)
    {
        auto loadedEffect = std::make_unique<Effect>();
        loadedEffect->load(dir.path() + "/vertex.glsl", dir.path() + "/frag.glsl");
        loadedEffect->validate();
        return loadedEffect;
    }

    // Asks the current effect each time, so it stays right in a test that replaces the fixture's
    // effect.
    GLuint program() const { return effect->getId(); }

    TempDir shaders;
    std::unique_ptr<Effect> effect;
};

// Single and bulk additions are mixed to show that they append in call order: 3 + 108 + 3 = 114
// floats. The tiny and huge values would show a detour through text or a narrower type.
TEST_F(MeshTest, UploadedBufferHoldsExactlyTheVertexList)
{
    const std::vector<float> table = rampOf(108);
    Mesh mesh(3, Mesh::DrawMode::Triangles);
    mesh.addVertex(1.5f, -2.25f, 1e-7f);
    mesh.addVertices(table);
    mesh.addVertex(-0.0f, 3.0e38f, -1.0f);
    std::vector<float> expected = {1.5f, -2.25f, 1e-7f};
    expected.insert(expected.end(), table.begin(), table.end());
    expected.insert(expected.end(), {-0.0f, 3.0e38f, -1.0f});
    ASSERT_EQ(mesh.getVertices(), expected);

    // With another buffer bound beforehand, a binding of 0 afterwards can only mean that upload
    // reset it.
    GLuint other = 0;
    glGenBuffers(1, &other);
    glBindBuffer(GL_ARRAY_BUFFER, other);
    mesh.upload();
    EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), 0) << "upload left its buffer bound";
    glDeleteBuffers(1, &other);

    ASSERT_NE(mesh.getBuffer(), 0u);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.getBuffer());
    GLint usage = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(usage, GL_STATIC_DRAW);
    EXPECT_EQ(bufferContents(mesh), expected);
    EXPECT_EQ(mesh.getVertices(), expected) << "the list is kept after the upload";
}

// The count is rounded down: 7 floats at 3 per vertex give 2 vertices, and a line strip of 2 makes
// 1 line. Triangles give a third of the vertices, strips and fans two fewer than the vertices,
// line strips one fewer.
TEST_F(MeshTest, VertexCountIsTheFloatCountOverTheComponentsPerVertex)
{
    struct Case {
        const char* what;
        Mesh::DrawMode mode;
        unsigned componentsPerVertex;
        size_t floats;
        GLuint vertices;
        GLuint primitives;
    };
    const Case cases[] = {
        {"108 floats of triangles", Mesh::DrawMode::Triangles, 3, 108, 36, 12},
        {"a strip of 5", Mesh::DrawMode::TriangleStrip, 3, 15, 5, 3},
        {"a fan of 6", Mesh::DrawMode::TriangleFan, 3, 18, 6, 4},
        {"7 floats: the partial vertex is dropped", Mesh::DrawMode::LineStrip, 3, 7, 2, 1},
        {"2 floats: less than a vertex", Mesh::DrawMode::LineStrip, 3, 2, 0, 0},
        {"2 floats of triangles", Mesh::DrawMode::Triangles, 3, 2, 0, 0},
        {"4 floats per vertex", Mesh::DrawMode::LineStrip, 4, 12, 3, 2},
    };
    // Eighths are exact in binary, so the value read back can be compared without a tolerance.
    const glm::vec3 sentinel(0.125f, 0.25f, 0.375f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto mesh = uploadedMesh(c.mode, rampOf(c.floats), c.componentsPerVertex);
        mesh->setColor(0.5f, 0.5f, 0.5f, 1.0f);
        // Written after setColor and before the draw, so the uniform still holds the sentinel if
        // draw returns early.
        glUniform3f(glGetUniformLocation(program(), "color"), sentinel.r, sentinel.g, sentinel.b);
        const DrawCount count = countDraw([&] { mesh->draw(*effect); });
        EXPECT_EQ(count.primitives, c.primitives);
        if (GLEW_ARB_pipeline_statistics_query) {
            EXPECT_EQ(count.vertices, c.vertices);
        }
        // A mesh with nothing to draw does not even set its colour.
        const float expected = c.vertices > 0 ? 0.5f : sentinel.r;
        EXPECT_EQ(uniformFloats(program(), "color", 3)[0], expected);
    }
}

TEST_F(MeshTest, DrawLeavesNoArrayBufferBoundAndAttributeZeroDisabled)
{
    // Four floats per vertex, so 12 floats make 3 vertices, while the attribute size expected
    // below is still 3.
    auto mesh = uploadedMesh(Mesh::DrawMode::TriangleFan, rampOf(12), 4);
    GLuint other = 0;
    glGenBuffers(1, &other);
    // Both states start as the reverse of what is expected, so the checks fail unless draw itself
    // resets them.
    glBindBuffer(GL_ARRAY_BUFFER, other);
    glEnableVertexAttribArray(0);

    mesh->draw(*effect);

    EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), 0);
    EXPECT_EQ(attribute0(GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE);
    // The pointer it drew with stays behind: three tight floats from its buffer,
    // whatever the mesh's own count of floats per vertex.
    EXPECT_EQ(attribute0(GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING),
              static_cast<GLint>(mesh->getBuffer()));
    EXPECT_EQ(attribute0(GL_VERTEX_ATTRIB_ARRAY_SIZE), 3);
    EXPECT_EQ(attribute0(GL_VERTEX_ATTRIB_ARRAY_TYPE), GL_FLOAT);
    EXPECT_EQ(attribute0(GL_VERTEX_ATTRIB_ARRAY_STRIDE), 0);
    EXPECT_EQ(attribute0(GL_VERTEX_ATTRIB_ARRAY_NORMALIZED), GL_FALSE);
    glDeleteBuffers(1, &other);
}

TEST_F(MeshTest, MeshNeverUploadedDrawsNothingAndSaysNothing)
{
    // With "color" missing every real draw logs; this one must not.
    TempDir colourless;
    colourless.copyShaders();
    colourless.write("frag.glsl", colourlessFragment);
    effect = loaded(colourless);
    ASSERT_TRUE(effect->isValid());
    effect->use();
    // A matrix no mesh here carries: a draw that sent its transform would replace it with the
    // identity.
    const glm::mat4 sentinel = glm::translate(glm::mat4(1.0f), glm::vec3(7.0f, 8.0f, 9.0f));
    effect->setModelViewMatrix(sentinel);

    // Its list is filled, so it must be the missing upload, not an empty list, that stops the
    // draw.
    Mesh filling(3, Mesh::DrawMode::Triangles);
    filling.addVertices(rampOf(9));
    auto uploaded = uploadedMesh(Mesh::DrawMode::Triangles, rampOf(9));
    // The order matters: the uploaded mesh overwrites the sentinel matrix, so the one that must
    // leave it alone goes first.
    const struct {
        const char* what;
        Mesh* mesh;
        bool drawn;
    } cases[] = {{"never uploaded", &filling, false}, {"uploaded", uploaded.get(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const DrawCount count = countDraw([&] { c.mesh->draw(*effect); });
        EXPECT_EQ(count.primitives, c.drawn ? 1u : 0u);
        EXPECT_EQ(log.lines(), c.drawn ? std::vector<std::string>{"Could not bind uniform color"}
                                       : std::vector<std::string>{});
        EXPECT_EQ(uniformFloats(program(), "modelViewMatrix", 16),
                  floatsOf(c.drawn ? glm::mat4(1.0f) : sentinel));
    }
}

TEST_F(MeshTest, ColourSentIsRedGreenBlueAndBlackUntilSet)
{
    auto mesh = uploadedMesh(Mesh::DrawMode::Triangles, rampOf(9));
    // White first, so that the black read back must have been sent by the draw.
    glUniform3f(glGetUniformLocation(program(), "color"), 1.0f, 1.0f, 1.0f);
    mesh->draw(*effect);
    EXPECT_EQ(uniformFloats(program(), "color", 3), (std::vector<float>{0.0f, 0.0f, 0.0f}));

    mesh->setColor(0.25f, 0.5f, 0.75f, 0.9f);
    mesh->draw(*effect);
    EXPECT_EQ(uniformFloats(program(), "color", 3), (std::vector<float>{0.25f, 0.5f, 0.75f}));
}

// The two matrices are chosen so that combining them would show: the scale times the translation
// would move by (-2, 1.5, 24) instead of (-1, 0.5, 6). The update in between must not change the
// matrix either.
TEST_F(MeshTest, SetTransformReplacesTheOldMatrix)
{
    auto mesh = uploadedMesh(Mesh::DrawMode::Triangles, rampOf(9));
    const glm::mat4 first = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f, 3.0f, 4.0f));
    const glm::mat4 second = glm::translate(glm::mat4(1.0f), glm::vec3(-1.0f, 0.5f, 6.0f));
    mesh->setTransform(first);
    mesh->setTransform(second);
    mesh->update(12.5f);
    mesh->draw(*effect);
    EXPECT_EQ(uniformFloats(program(), "modelViewMatrix", 16), floatsOf(second));
}

// Writes down every call it gets, so that order can be checked across nodes.
class RecordingNode : public Node {
  public:
    // Keeps a reference to the journal, which must outlive the node because the destructor writes
    // to it too.
    RecordingNode(std::string name, std::vector<std::string>& journal)
        : name(std::move(name)), journal(journal)
    {
    }
    ~RecordingNode() override { journal.push_back(name + " destroyed"); }

    void setTransform(const glm::mat4& m) override
    {
        // Column 3, row 0 is the x translation, enough to recognise the matrix: a move by 2.5 is
        // written as "2.500000".
        journal.push_back(name + " transform " + std::to_string(m[3][0]));
    }
    void setColor(float red, float green, float blue, float alpha) override
    {
        journal.push_back(name + " colour " + std::to_string(red) + " " + std::to_string(green) +
                          " " + std::to_string(blue) + " " + std::to_string(alpha));
    }
    void update(float seconds) override
    {
        journal.push_back(name + " update " + std::to_string(seconds));
    }
    void draw(Effect& effect) override
    {
        journal.push_back(name + (&effect == drawnWith ? " draw" : " draw with another effect"));
    }

    // Shared by all nodes and compared by address. It must be set before a draw, or each node
    // reports another effect.
    static inline const Effect* drawnWith = nullptr;

  private:
    const std::string name;
    std::vector<std::string>& journal;
};

// Makes addChild public so that the tests can build trees directly.
class TestPrimitive : public Primitive {
  public:
    using Primitive::addChild;
};

// The tree is a, then an inner primitive holding b and c, then d. The journal reads a, b, c, d
// only if each primitive finishes one child, with everything below it, before it goes on to the
// next.
TEST_F(MeshTest, PrimitiveForwardsAndDestroysInTheOrderOfAddChild)
{
    // Declared before the tree, so it is still there if the nodes are destroyed on leaving the
    // test.
    std::vector<std::string> journal;
    auto root = std::make_unique<TestPrimitive>();
    auto inner = std::make_unique<TestPrimitive>();
    inner->addChild(std::make_unique<RecordingNode>("b", journal));
    inner->addChild(std::make_unique<RecordingNode>("c", journal));
    auto first = std::make_unique<RecordingNode>("a", journal);
    root->addChild(std::move(first));
    root->addChild(std::move(inner));
    root->addChild(std::make_unique<RecordingNode>("d", journal));

    const auto each = [](const std::string& suffix) {
        std::vector<std::string> lines;
        for (const char* name : {"a", "b", "c", "d"})
            lines.push_back(name + suffix);
        return lines;
    };
    RecordingNode::drawnWith = effect.get();
    // The reset has to stay last, since the other operations use the root that it destroys.
    const struct {
        std::function<void()> call;
        std::vector<std::string> expected;
    } operations[] = {
        {[&] { root->setTransform(glm::translate(glm::mat4(1.0f), glm::vec3(2.5f, 0, 0))); },
         each(" transform 2.500000")},
        {[&] { root->setColor(0.25f, 0.5f, 0.75f, 1.0f); },
         each(" colour 0.250000 0.500000 0.750000 1.000000")},
        {[&] { root->update(0.125f); }, each(" update 0.125000")},
        {[&] { root->draw(*effect); }, each(" draw")},
        {[&] { root.reset(); }, each(" destroyed")},
    };
    for (const auto& operation : operations) {
        journal.clear();
        operation.call();
        EXPECT_EQ(journal, operation.expected);
    }
}

TEST_F(MeshTest, PrimitiveGivesEveryMeshTheSameMatrixAndDeletesTheirBuffers)
{
    auto primitive = std::make_unique<TestPrimitive>();
    auto placed = uploadedMesh(Mesh::DrawMode::Triangles, rampOf(9));
    // A transform of its own beforehand, so the check below shows that the primitive's matrix
    // replaces it and is not multiplied with it.
    placed->setTransform(glm::scale(glm::mat4(1.0f), glm::vec3(5.0f)));
    // Plain pointers, because addChild takes the ownership; they are valid only until the
    // primitive is reset.
    const Mesh* meshes[] = {placed.get(), nullptr};
    primitive->addChild(std::move(placed));
    auto plain = uploadedMesh(Mesh::DrawMode::LineStrip, rampOf(6));
    meshes[1] = plain.get();
    primitive->addChild(std::move(plain));

    const glm::mat4 m = glm::rotate(glm::mat4(1.0f), 0.75f, glm::vec3(0.0f, 1.0f, 0.0f));
    primitive->setTransform(m);
    primitive->setColor(0.1f, 0.2f, 0.3f, 0.4f);
    // The buffer names are collected now, as the meshes can no longer be asked once they are
    // destroyed.
    std::vector<GLuint> buffers;
    for (const Mesh* mesh : meshes) {
        EXPECT_EQ(mesh->getTransform(), m);
        EXPECT_EQ(mesh->getColor(), glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
        buffers.push_back(mesh->getBuffer());
        EXPECT_EQ(glIsBuffer(buffers.back()), GL_TRUE);
    }
    const DrawCount count = countDraw([&] { primitive->draw(*effect); });
    // One triangle from 9 floats and one line from 6.
    EXPECT_EQ(count.primitives, 1u + 1u);
    EXPECT_EQ(uniformFloats(program(), "modelViewMatrix", 16), floatsOf(m));

    primitive.reset();
    for (const GLuint buffer : buffers)
        EXPECT_EQ(glIsBuffer(buffer), GL_FALSE) << "buffer " << buffer << " outlived its mesh";
}

class MeshDeathTest : public MeshTest {
  protected:
    void SetUp() override
    {
        // In this style the child starts the test program afresh and runs the test up to the death
        // statement, instead of going on in a fork of a process that already holds a context.
        // SetUp therefore runs again in each child.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        MeshTest::SetUp();
    }

    // A child that aborts runs no destructors, so its own objects cannot clean up after it.
    const OwnTemporaryFolder childrensFolders;
};

// The pattern is looked for in the child's error output, where a failed assert prints its
// condition, so these tests need a build with asserts enabled. The mesh is made inside the
// statement, so the upload also happens in the child.
TEST_F(MeshDeathTest, AppendingAfterUploadIsAProgrammingError)
{
    EXPECT_DEATH(uploadedMesh(Mesh::DrawMode::Triangles, rampOf(9))->addVertex(1, 2, 3),
                 "!uploaded");
    EXPECT_DEATH(uploadedMesh(Mesh::DrawMode::Triangles, rampOf(9))->addVertices({1, 2, 3}),
                 "!uploaded");
}

TEST_F(MeshDeathTest, DrawModeOutsideTheFourIsAProgrammingError)
{
    // The whole chain runs in the child, so the test passes whichever step dies, as long as the
    // message contains "false".
    EXPECT_DEATH(uploadedMesh(static_cast<Mesh::DrawMode>(4), rampOf(9))->draw(*effect), "false");
}

} // namespace
