// The scene as Scene::build puts it together: the nine entries in order, the
// matrix and colour of every mesh below each, where their points land in the
// scene, and that the shader program comes only after every buffer.

#include "glcontext.h"
#include "scenetree.h"
#include "tempdir.h"

#include "arctunnelprimitive.h"
#include "boxprimitive.h"
#include "diskprimitive.h"
#include "scene.h"
#include "tunnelprimitive.h"
#include "windmillprimitive.h"

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// --- Which GL objects are made, in which order, while the scene is built. ---

// The program reaches GL through GLEW's function pointers; while the scene is
// built they are routed through these recorders, which call the driver.
std::vector<char> created; // 'b' buffer, 's' shader, 'p' program
// These hold GLEW's own pointers while a RecordCreation lives, and the recorders call through
// them. They are null until the first one is constructed.
PFNGLGENBUFFERSPROC driverGenBuffers = nullptr;
PFNGLCREATESHADERPROC driverCreateShader = nullptr;
PFNGLCREATEPROGRAMPROC driverCreateProgram = nullptr;

// The signature and GLAPIENTRY must match GLEW's pointer type, as this function stands in for the
// driver's.
void GLAPIENTRY recordGenBuffers(GLsizei n, GLuint* buffers)
{
    // One call may make several buffers, so n letters go in: the log counts buffers, not calls.
    created.insert(created.end(), static_cast<std::size_t>(n), 'b');
    driverGenBuffers(n, buffers);
}

GLuint GLAPIENTRY recordCreateShader(GLenum type)
{
    created.push_back('s');
    return driverCreateShader(type);
}

GLuint GLAPIENTRY recordCreateProgram()
{
    created.push_back('p');
    return driverCreateProgram();
}

// Swaps the recorders in for as long as it lives. Only one may live at a time: a second would save
// the recorders as the driver's functions, and each recorder would then call itself without end.
class RecordCreation {
  public:
    RecordCreation()
    {
        // The log is shared by all tests in the process, so what an earlier scene left must go
        // first.
        created.clear();
        // The three driver pointers are saved before any is replaced. GLEW must have loaded them
        // by now, which is why SetUp runs the base's SetUp first.
        driverGenBuffers = __glewGenBuffers;
        driverCreateShader = __glewCreateShader;
        driverCreateProgram = __glewCreateProgram;
        __glewGenBuffers = recordGenBuffers;
        __glewCreateShader = recordCreateShader;
        __glewCreateProgram = recordCreateProgram;
    }
    // Puts the driver's functions back but leaves the log as it is, so that a test can read it
    // after SetUp.
    ~RecordCreation()
    {
        __glewGenBuffers = driverGenBuffers;
        __glewCreateShader = driverCreateShader;
        __glewCreateProgram = driverCreateProgram;
    }
    RecordCreation(const RecordCreation&) = delete;
    RecordCreation& operator=(const RecordCreation&) = delete;
};

// Each test gets a newly built scene, with the log of what GL was asked to make during that build
// alone.
class SceneLayout : public GLTest {
  protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A fatal failure in the base's SetUp leaves only that function, so it has to be asked
        // about here before GL is used.
        if (HasFatalFailure())
            return;
        shaders.copyShaders();
        const WorkingDirectory inShaders(shaders.path());
        // Lives until SetUp returns, so just build() is recorded; GL calls made by the test bodies
        // reach the driver directly.
        const RecordCreation recording;
        scene.build();
    }

    const Primitive& entry(std::size_t index) const { return *scene.getPrimitives().at(index); }

    TempDir shaders;
    Scene scene;
};

// --- The nine entries. ---

struct Group {
    // A group that expects 3 meshes takes the next three of the entry's list, which must all hold
    // the same matrix and colour.
    std::size_t meshes; // this many meshes in a row, in draw order
    // The whole matrix down to the mesh, with those of its parents multiplied in.
    glm::mat4 transform;
    glm::vec4 colour;
};

// What one entry of the scene should be. The groups together must account for all its meshes; the
// type's name serves the failure messages only, while isType decides.
struct EntryCase {
    const char* type;
    std::function<bool(const Primitive&)> isType;
    std::vector<Group> groups;
};

template <class T> std::function<bool(const Primitive&)> is()
{
    // The cast gives null for another type, but a class derived from T passes too.
    return [](const Primitive& p) { return dynamic_cast<const T*>(&p) != nullptr; };
}

const glm::vec4 passageColour(1.0f, 0.8f, 0.0f, 0.0f);
// Scale factors for a box reaching from -1 to 1 on each axis, so the block is 1 wide, 1 high and 5
// long.
const glm::vec3 blockHalf(0.5f, 0.5f, 2.5f);
const glm::vec3 towerHalf(1.0f, 4.0f, 1.0f);

// Eight meshes in three groups: at the foot, one up, and one up and one towards -z. With the foot
// at (4.2, 0, 13) the last group sits at (4.2, 1, 12).
EntryCase windmillAt(const glm::vec3& foot)
{
    const glm::mat4 p = glm::translate(identity, foot);
    return {"WindmillPrimitive",
            is<WindmillPrimitive>(),
            {{3, p, {0.4f, 0.5f, 0.0f, 0.0f}},
             {3, glm::translate(p, glm::vec3(0, 1, 0)), {1.0f, 0.0f, 0.0f, 0.0f}},
             {2, glm::translate(p, glm::vec3(0, 1, -1)), {1.0f, 0.8f, 0.0f, 0.0f}}}};
}

// The last call applies to a point first: turn, then scale, then move. So local (5, 0, 0) turns to
// (0, 0, -5), is halved by the z factor to -2.5, and lands at z -12.5. Scaling before the turn
// would halve the passage's length instead of its width.
const glm::mat4 archPlacement = glm::rotate(
    glm::scale(glm::translate(identity, glm::vec3(0, 0, -10)), glm::vec3(1, 0.5f, 0.5f)),
    radiansOf(90), yAxis);
// x and z share the factor 0.5, so the turn keeps its 60 degrees in the scene; only the height is
// doubled.
const glm::mat4 tunnelPlacement =
    glm::rotate(glm::scale(glm::translate(identity, glm::vec3(-6, 0, 8)), glm::vec3(0.5f, 2, 0.5f)),
                radiansOf(60), yAxis);

// A centre at y 4 with a half height of 4 puts the foot at 0 and the top at 8.
EntryCase towerAt(const glm::vec3& centre, const glm::vec4& colour)
{
    return {"BoxPrimitive",
            is<BoxPrimitive>(),
            {{1, glm::scale(glm::translate(identity, centre), towerHalf), colour}}};
}

// The row's place is the entry's index, which the tests below also use as plain numbers. The
// constants it is built from must stay above it, since globals of one source file are initialised
// in the order they are defined.
const std::vector<EntryCase> entryCases = {
    {"DiskPrimitive",
     is<DiskPrimitive>(),
     {{1, glm::rotate(identity, radiansOf(-90), xAxis), {0.2f, 0.3f, 0.5f, 0.0f}}}},
    {"DiskPrimitive",
     is<DiskPrimitive>(),
     {{1,
       glm::rotate(glm::translate(identity, glm::vec3(0, 0.1f, 0)), radiansOf(-90), xAxis),
       {0, 0, 0, 0}}}},
    windmillAt({4.2f, 0, 13}),
    windmillAt({15, 0, -15}),
    {"ArcTunnelPrimitive",
     is<ArcTunnelPrimitive>(),
     {{19 + 19 + 19, archPlacement, passageColour},
      {1, glm::scale(glm::translate(archPlacement, glm::vec3(-5, 0, 0)), blockHalf), passageColour},
      {1, glm::scale(glm::translate(archPlacement, glm::vec3(5, 0, 0)), blockHalf),
       passageColour}}},
    {"TunnelPrimitive",
     is<TunnelPrimitive>(),
     {{1, glm::scale(glm::translate(tunnelPlacement, glm::vec3(-5, 0, 0)), blockHalf),
       passageColour},
      {1, glm::scale(glm::translate(tunnelPlacement, glm::vec3(5, 0, 0)), blockHalf),
       passageColour},
      {1,
       glm::scale(glm::translate(tunnelPlacement, glm::vec3(0, 0.55f, 0)),
                  glm::vec3(5.5f, 0.05f, 2.5f)),
       passageColour}}},
    towerAt({10, 4, -17}, {0, 0, 1, 0}),
    towerAt({-15, 4, -10}, {0, 1, 0, 0}),
    towerAt({13, 4, 8}, {1, 0, 0, 0}),
};

TEST_F(SceneLayout, NineEntriesOfTheirTypesInDrawOrder)
{
    const auto& primitives = scene.getPrimitives();
    // Checks the table itself, then the scene against it, so that the loop indexes neither past
    // its end.
    ASSERT_EQ(entryCases.size(), sceneEntries);
    ASSERT_EQ(primitives.size(), entryCases.size());
    for (std::size_t i = 0; i < entryCases.size(); ++i)
        EXPECT_TRUE(entryCases[i].isType(*primitives[i]))
            << "entry " << i << " is not a " << entryCases[i].type;
}

TEST_F(SceneLayout, EveryMeshHoldsItsEntrysMatrixAndColour)
{
    ASSERT_EQ(scene.getPrimitives().size(), entryCases.size());
    for (std::size_t i = 0; i < entryCases.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i) + " (" + entryCases[i].type + ")");
        const auto meshes = meshesBelow(entry(i));
        // Runs on across the groups: a windmill's 3, 3 and 2 check meshes 0 to 2, 3 to 5 and 6 to
        // 7.
        std::size_t next = 0;
        for (const Group& group : entryCases[i].groups)
            for (std::size_t m = 0; m < group.meshes; ++m, ++next) {
                ASSERT_LT(next, meshes.size());
                EXPECT_TRUE(sameMatrix(meshes[next]->getTransform(), group.transform))
                    << "mesh " << next;
                EXPECT_TRUE(sameColor(meshes[next]->getColor(), group.colour)) << "mesh " << next;
            }
        // Too few meshes stop at the assertion above; this catches extra ones after the last
        // group.
        EXPECT_EQ(meshes.size(), next);
    }
}

TEST_F(SceneLayout, DisksAndTowersHaveTheirSizes)
{
    // The ground: radius 50 in ten slices; the ring: radii 11 and 9 in 25 slices.
    const auto ground = meshesBelow(entry(0));
    const auto ring = meshesBelow(entry(1));
    ASSERT_EQ(ground.size(), 1u);
    ASSERT_EQ(ring.size(), 1u);
    // Six vertices a slice, as two triangles, and three floats a vertex: 10 slices give 60
    // vertices and 180 floats. The ring's 25 slices give 150 vertices.
    EXPECT_EQ(ground[0]->getVertices().size(), 3u * 60u);
    // Vertices are in the disk's own plane, before its matrix. The ground's inner radius is 0, so
    // its second vertex is the centre.
    EXPECT_EQ(vertexAt(*ground[0], 0), glm::vec3(50, 0, 0));
    EXPECT_EQ(vertexAt(*ground[0], 1), glm::vec3(0, 0, 0));
    EXPECT_EQ(ring[0]->getVertices().size(), 3u * 150u);
    EXPECT_EQ(vertexAt(*ring[0], 0), glm::vec3(11, 0, 0));
    EXPECT_EQ(vertexAt(*ring[0], 1), glm::vec3(9, 0, 0));
    for (std::size_t i = 6; i < 9; ++i) {
        const auto* tower = dynamic_cast<const BoxPrimitive*>(&entry(i));
        ASSERT_NE(tower, nullptr) << "entry " << i;
        EXPECT_EQ(tower->getHalfSize(), towerHalf) << "entry " << i;
    }
}

// --- Where points of the entries land in the scene. ---

struct Mapping {
    std::string what;
    std::size_t entry;
    std::size_t mesh; // among the meshes below the entry, in draw order
    // In the mesh's own space, before its matrix; a box's corners are at -1 and 1 there.
    glm::vec3 local;
    glm::vec3 scene;
};

// Expected points are worked out by hand rather than from the matrices above, so a mistake shared
// by those and the scene still shows here.
const std::vector<Mapping> mappings = {
    {"ground rim on +x stays", 0, 0, {50, 0, 0}, {50, 0, 0}},
    {"ground rim on +y goes to -z", 0, 0, {0, 50, 0}, {0, 0, -50}},
    {"ground's +z side faces up", 0, 0, {0, 0, 1}, {0, 1, 0}},
    {"ring on +x, raised", 1, 0, {10, 0, 0}, {10, 0.1f, 0}},
    {"ring on +y, raised, to -z", 1, 0, {0, 10, 0}, {0, 0.1f, -10}},
    {"first windmill's foot", 2, 0, {0, 0, 0}, {4.2f, 0, 13}},
    {"first windmill's hub", 2, 6, {0, 0, 0}, {4.2f, 1, 12}},
    {"second windmill's foot", 3, 0, {0, 0, 0}, {15, 0, -15}},
    {"arch centre", 4, 0, {0, 0, 0}, {0, 0, -10}},
    {"arch passage axis onto x", 4, 0, {0, 0, 2.5f}, {2.5f, 0, -10}},
    {"arch top halved", 4, 0, {0, 6, 0}, {0, 3, -10}},
    {"arch width halved onto z", 4, 0, {5, 0, 0}, {0, 0, -12.5f}},
    // The left wall sits 5 to the left of the passage's centre, at half its width.
    {"flat passage centre", 5, 0, {10, 0, 0}, {-6, 0, 8}},
    // The slab's underside, 0.5 up in the passage, twice as high in the scene.
    {"flat passage twice as high", 5, 2, {0, -1, 0}, {-6, 1, 8}},
    {"blue tower foot", 6, 0, {-1, -1, -1}, {9, 0, -18}},
    {"blue tower top", 6, 0, {1, 1, 1}, {11, 8, -16}},
    {"green tower foot", 7, 0, {-1, -1, -1}, {-16, 0, -11}},
    {"green tower top", 7, 0, {1, 1, 1}, {-14, 8, -9}},
    {"red tower foot", 8, 0, {-1, -1, -1}, {12, 0, 7}},
    {"red tower top", 8, 0, {1, 1, 1}, {14, 8, 9}},
};

TEST_F(SceneLayout, PointsLandWhereTheSceneHasThem)
{
    // Up to the rounding of the turns in single precision, at distances up to 50.
    constexpr float tolerance = 1e-4f;
    for (const auto& mapping : mappings) {
        const auto meshes = meshesBelow(entry(mapping.entry));
        ASSERT_LT(mapping.mesh, meshes.size()) << mapping.what;
        EXPECT_TRUE(mapsPointNear(meshes[mapping.mesh]->getTransform(), mapping.local,
                                  mapping.scene, tolerance))
            << mapping.what;
    }
}

TEST_F(SceneLayout, FlatPassageIsTurnedSixtyDegrees)
{
    // Its walls' axis (local x) points 60 degrees from +x towards -z, at half length.
    const auto meshes = meshesBelow(entry(5));
    ASSERT_EQ(meshes.size(), 3u);
    const glm::mat4& leftWall = meshes[0]->getTransform();
    const glm::mat4& rightWall = meshes[1]->getTransform();
    // Column 3 is where a mesh's origin lands. The walls' origins are at local x -5 and 5, and
    // subtracting them cancels the passage's own position.
    const glm::vec3 across = glm::vec3(rightWall[3] - leftWall[3]); // 10 local units of x
    // Ten units, times the scale 0.5, times the cosine of 60 degrees: 2.5. The z below uses the
    // sine, about -4.33.
    EXPECT_NEAR(across.x, 10 * 0.5 * 0.5, 1e-5);
    EXPECT_NEAR(across.y, 0, 1e-5);
    EXPECT_NEAR(across.z, -10 * 0.5 * 0.8660254037844386, 1e-5);
}

// --- The shader program comes after the buffers. ---

TEST_F(SceneLayout, ProgramIsMadeOnlyAfterEveryMeshIsUploaded)
{
    std::size_t meshCount = 0;
    std::set<GLuint> buffers;
    for (const auto& primitive : scene.getPrimitives())
        for (const Mesh* mesh : meshesBelow(*primitive)) {
            ++meshCount;
            EXPECT_TRUE(mesh->isUploaded());
            EXPECT_NE(mesh->getBuffer(), 0u);
            buffers.insert(mesh->getBuffer());
        }
    // The entries' meshes in draw order, the three towers last: 83 in all.
    EXPECT_EQ(meshCount, 1u + 1u + 8u + 8u + 59u + 3u + 3u);
    EXPECT_EQ(buffers.size(), meshCount) << "two meshes share a buffer";

    std::string order(created.begin(), created.end());
    // Equal counts mean that the build made no buffer besides the meshes' own.
    EXPECT_EQ(std::count(order.begin(), order.end(), 'b'), static_cast<long>(meshCount));
    const auto lastBuffer = order.rfind('b');
    const auto firstProgramObject = order.find_first_of("sp");
    // Without this, a build that made no shader or program would pass the next check, since npos
    // is greater than any position.
    ASSERT_NE(firstProgramObject, std::string::npos) << order;
    // In "bbbssp" the last buffer is at 2 and the first shader at 3, which passes; a buffer made
    // after any shader would fail.
    EXPECT_LT(lastBuffer, firstProgramObject) << order;
    EXPECT_EQ(std::count(order.begin(), order.end(), 'p'), 1) << order;

    EXPECT_NE(scene.getEffect().getId(), 0u);
    EXPECT_TRUE(scene.getEffect().isValid());
}

} // namespace
