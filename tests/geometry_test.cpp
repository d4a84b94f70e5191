// The vertex data every primitive generates: draw modes, counts and every
// point, recomputed here in the single-precision order each shape is defined
// with and compared bit for bit, plus the named points and the seams between
// neighbouring strips, and what the driver holds in the buffers.

#include "glcontext.h"
#include "scenetree.h"

#include "arcprimitive.h"
#include "boxprimitive.h"
#include "cylinderprimitive.h"
#include "diskprimitive.h"
#include "mesh.h"
#include "roofprimitive.h"
#include "sail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using DrawMode = Mesh::DrawMode;

// Double precision on purpose: the named-point tests work out their expected positions in double,
// independently of the float formulas in the list builders above them.
constexpr double degree = 3.14159265358979323846 / 180.0;

// Appends one vertex as three consecutive floats, so vertex n of a list starts at float 3n and a
// list of 36 vertices holds 108 floats.
void put(std::vector<float>& list, float x, float y, float z)
{
    list.push_back(x);
    list.push_back(y);
    list.push_back(z);
}

// --- The shapes recomputed from their definitions, one vertex list per mesh. ---

using MeshLists = std::vector<std::vector<float>>;

// Returns bottom cap, top cap and wall in that order. The tests compare list i with child i of the
// primitive, so the order counts as much as the numbers.
MeshLists cylinderLists(float bottomRadius, float topRadius, float height)
{
    // The grouping matters: i / 20 is formed first and then scaled to a full turn. Multiplying i
    // by a precomputed step is the same mathematically but can differ in the last bit, which the
    // bitwise comparison would report. For i = 5 this is 0.25 * 2 * pi, a quarter turn.
    const auto theta = [](int i) { return static_cast<float>(i) / 20.0f * 2.0f * pi; };
    const auto point = [](std::vector<float>& list, float r, float y, float t) {
        put(list, std::cos(t) * r, y, std::sin(t) * r);
    };
    // One fan: the centre, twenty rim points and a closing point, 22 vertices in all.
    const auto cap = [&](float r, float y) {
        std::vector<float> list;
        put(list, 0.0f, y, 0.0f);
        for (int i = 0; i < 20; ++i)
            point(list, r, y, theta(i));
        // The closing point is written out as (r, y, 0) instead of being computed from theta(20).
        // The sine of a rounded full turn is not exactly zero, so the computed point would miss
        // rim point 0 by a tiny z.
        put(list, r, y, 0.0f);
        return list;
    };
    std::vector<float> wall;
    // Each pass adds two triangles for one of twenty wall segments, 120 vertices in total. The far
    // angle of segment k comes from the same call as the near angle of segment k + 1, which makes
    // neighbouring edges identical bit for bit.
    for (int k = 0; k < 20; ++k) {
        const float a = theta(k);
        const float b = theta(k + 1);
        point(wall, topRadius, height, a);
        point(wall, bottomRadius, 0.0f, a);
        point(wall, topRadius, height, b);
        point(wall, topRadius, height, b);
        point(wall, bottomRadius, 0.0f, a);
        point(wall, bottomRadius, 0.0f, b);
    }
    return {cap(bottomRadius, 0.0f), cap(topRadius, height), wall};
}

// Builds a flat ring in the plane z = 0, six vertices per slice, as a single mesh. slices must be
// positive, since it divides the full turn.
MeshLists diskLists(float innerRadius, float outerRadius, int slices)
{
    // Here the step is rounded once and then multiplied by the index, unlike the cylinder's angle,
    // which divides the index first. The two orders are not interchangeable in a bitwise
    // comparison.
    const float step = 2.0f * pi / static_cast<float>(slices);
    const auto point = [](std::vector<float>& list, float r, float t) {
        put(list, std::cos(t) * r, std::sin(t) * r, 0.0f);
    };
    std::vector<float> list;
    for (int i = 0; i < slices; ++i) {
        const float a = static_cast<float>(i) * step;
        // The addition is done on integers before the cast, so this equals the next slice's a
        // exactly. Writing a + step would round differently and could open a gap between slices.
        const float b = static_cast<float>(i + 1) * step;
        point(list, outerRadius, a);
        point(list, innerRadius, a);
        point(list, outerRadius, b);
        point(list, outerRadius, b);
        point(list, innerRadius, a);
        point(list, innerRadius, b);
    }
    return {list};
}

// Builds nineteen separate quads along a vault of radius 5.5 around the height y = 0.5, each
// spanning 10 degrees and reaching from z = 2.5 to z = -2.5.
MeshLists roofLists()
{
    MeshLists lists;
    // The start point is the vault at 0 degrees: x = 5.5 and y = 0 + 0.5. It is given as literals,
    // which lets the named-point test demand it exactly.
    float px = 5.5f;
    float py = 0.5f;
    for (int i = 0; i < 19; ++i) {
        // The angle is that of the strip's far edge: 10 degrees for strip 0, 90 for strip 8 and
        // 190 for strip 18.
        const float angle = radiansOf(static_cast<float>(i + 1) * 10.0f);
        std::vector<float> list;
        put(list, px, py, 2.5f);
        put(list, px, py, -2.5f);
        const float x = std::cos(angle) * 5.5f;
        const float y = std::sin(angle) * 5.5f + 0.5f;
        put(list, x, y, -2.5f);
        put(list, x, y, 2.5f);
        // The far edge is carried over as the next strip's near edge rather than recomputed, so
        // both strips hold the same bits.
        px = x;
        py = y;
        lists.push_back(list);
    }
    return lists;
}

// Builds the face between radius 4.5 and radius 5.5 at one fixed z, with the same nineteen angles
// as the roof. Each quad runs inner start, outer start, outer end, inner end.
MeshLists arcLists(float z)
{
    MeshLists lists;
    float ox = 5.5f, oy = 0.5f;
    float ix = 4.5f, iy = 0.5f;
    for (int i = 0; i < 19; ++i) {
        const float angle = radiansOf(static_cast<float>(i + 1) * 10.0f);
        std::vector<float> list;
        // Both start points have to be stored before ox, oy, ix and iy are overwritten below,
        // because those variables hold the previous strip's end until then.
        put(list, ix, iy, z);
        put(list, ox, oy, z);
        ox = std::cos(angle) * 5.5f;
        oy = std::sin(angle) * 5.5f + 0.5f;
        put(list, ox, oy, z);
        ix = std::cos(angle) * 4.5f;
        iy = std::sin(angle) * 4.5f + 0.5f;
        put(list, ix, iy, z);
        lists.push_back(list);
    }
    return lists;
}

// Splits the circle of radius 0.75 into twelve sectors of 30 degrees. Blades fill the even sectors
// as triangles, while the rim collects every sector boundary for one line strip.
MeshLists sailLists()
{
    const float s = 2.0f * pi / 12.0f;
    const auto point = [](std::vector<float>& list, float t) {
        put(list, 0.75f * std::cos(t), 0.75f * std::sin(t), 0.0f);
    };
    std::vector<float> blades;
    std::vector<float> rim;
    for (int k = 0; k < 6; ++k) {
        // Blade k starts at sector 2k, so blade 2 starts at 4 * 30 = 120 degrees and ends at 150.
        const float a = static_cast<float>(2 * k) * s;
        point(blades, a);
        put(blades, 0.0f, 0.0f, 0.0f);
        point(rim, a);
        // The blade's end is a + s, not (2k + 1) * s, which may round to a different float. Blade
        // and rim use the same sum, so the rim passes exactly through the tip.
        point(blades, a + s);
        point(rim, a + s);
    }
    // The loop gives the rim twelve points, and this thirteenth one closes it. It is computed from
    // a full turn, not copied from the first point, so the two agree only up to rounding.
    point(rim, 12.0f * s);
    return {blades, rim};
}

// The cube table as listed: twelve triangles, in the order of the data.
const std::vector<float> listedCube = {
    -1, -1, -1, -1, -1, 1,  -1, 1,  1,  // 1, x = -1
    1,  1,  -1, -1, -1, -1, -1, 1,  -1, // 2, z = -1
    1,  -1, 1,  -1, -1, -1, 1,  -1, -1, // 3, y = -1
    1,  1,  -1, 1,  -1, -1, -1, -1, -1, // 4, z = -1
    -1, -1, -1, -1, 1,  1,  -1, 1,  -1, // 5, x = -1
    1,  -1, 1,  -1, -1, 1,  -1, -1, -1, // 6, y = -1
    -1, 1,  1,  -1, -1, 1,  1,  -1, 1,  // 7, z = 1
    1,  1,  1,  1,  -1, -1, 1,  1,  -1, // 8, x = 1
    1,  -1, -1, 1,  1,  1,  1,  -1, 1,  // 9, x = 1
    1,  1,  1,  1,  1,  -1, -1, 1,  -1, // 10, y = 1
    1,  1,  1,  -1, 1,  -1, -1, 1,  1,  // 11, y = 1
    1,  1,  1,  -1, 1,  1,  1,  -1, 1,  // 12, z = 1
};

// --- The table of primitives. ---

struct MeshShape {
    DrawMode mode;
    // Counts vertices, not floats; the vertex list is three times as long.
    std::size_t vertexCount;
};

// Gives the roof and the arcs their nineteen equal entries, one per strip.
std::vector<MeshShape> repeated(MeshShape shape, std::size_t times)
{
    return std::vector<MeshShape>(times, shape);
}

// One row of the table: how to build a primitive and what it must then contain. The primitive is
// built by a callback because the table is initialised before any test runs, whereas its meshes
// are expected to be uploaded as soon as they are built.
struct PrimitiveCase {
    // Becomes part of the test's name, so it must be unique within the table and use only letters,
    // digits and underscores; GoogleTest rejects other names.
    std::string name;
    std::function<std::unique_ptr<Primitive>()> make;
    std::vector<MeshShape> shapes; // the meshes as stated, in child order
    // Produces the lists in child order, and only when a test asks for them.
    std::function<MeshLists()> expected;
};

// One centre, twenty rim points and the repeated first rim point make 22.
const MeshShape cylinderCap{DrawMode::TriangleFan, 22};
// Twenty segments of two triangles each: 20 * 6 = 120.
const MeshShape cylinderWall{DrawMode::Triangles, 120};
// A fan over four vertices draws the triangles (0, 1, 2) and (0, 2, 3), which together form one
// quad.
const MeshShape strip{DrawMode::TriangleFan, 4};

// Besides ordinary sizes the rows cover the edges of the formulas: a zero radius, zero and
// negative heights, a single slice, and an inner radius larger than the outer. Both boxes expect
// the same cube, since size does not enter the vertex data. Disk counts are six per slice, so 97
// slices give 582.
const std::vector<PrimitiveCase> primitiveCases = {
    {"Box_2_4_6",
     [] { return std::make_unique<BoxPrimitive>(2.0f, 4.0f, 6.0f); },
     {{DrawMode::Triangles, 36}},
     [] { return MeshLists{listedCube}; }},
    {"Box_flat_and_mirrored",
     [] { return std::make_unique<BoxPrimitive>(0.0f, -3.0f, 1.0f); },
     {{DrawMode::Triangles, 36}},
     [] { return MeshLists{listedCube}; }},
    {"Cylinder_1_1_1",
     [] { return std::make_unique<CylinderPrimitive>(1.0f, 1.0f, 1.0f); },
     {cylinderCap, cylinderCap, cylinderWall},
     [] { return cylinderLists(1.0f, 1.0f, 1.0f); }},
    {"Cone_1_0_half",
     [] { return std::make_unique<CylinderPrimitive>(1.0f, 0.0f, 0.5f); },
     {cylinderCap, cylinderCap, cylinderWall},
     [] { return cylinderLists(1.0f, 0.0f, 0.5f); }},
    {"Cylinder_odd_radii_below_ground",
     [] { return std::make_unique<CylinderPrimitive>(0.3f, 2.7f, -1.3f); },
     {cylinderCap, cylinderCap, cylinderWall},
     [] { return cylinderLists(0.3f, 2.7f, -1.3f); }},
    {"Cylinder_flat",
     [] { return std::make_unique<CylinderPrimitive>(1.0f, 1.0f, 0.0f); },
     {cylinderCap, cylinderCap, cylinderWall},
     [] { return cylinderLists(1.0f, 1.0f, 0.0f); }},
    {"Disk_0_50_10",
     [] { return std::make_unique<DiskPrimitive>(0.0f, 50.0f, 10); },
     {{DrawMode::Triangles, 60}},
     [] { return diskLists(0.0f, 50.0f, 10); }},
    {"Disk_9_11_25",
     [] { return std::make_unique<DiskPrimitive>(9.0f, 11.0f, 25); },
     {{DrawMode::Triangles, 150}},
     [] { return diskLists(9.0f, 11.0f, 25); }},
    {"Disk_one_slice",
     [] { return std::make_unique<DiskPrimitive>(1.0f, 2.0f, 1); },
     {{DrawMode::Triangles, 6}},
     [] { return diskLists(1.0f, 2.0f, 1); }},
    {"Disk_inner_beyond_outer",
     [] { return std::make_unique<DiskPrimitive>(11.0f, 9.0f, 7); },
     {{DrawMode::Triangles, 42}},
     [] { return diskLists(11.0f, 9.0f, 7); }},
    {"Disk_many_slices",
     [] { return std::make_unique<DiskPrimitive>(0.1f, 3.3f, 97); },
     {{DrawMode::Triangles, 582}},
     [] { return diskLists(0.1f, 3.3f, 97); }},
    {"Roof", [] { return std::make_unique<RoofPrimitive>(); }, repeated(strip, 19), roofLists},
    {"Arc_front", [] { return std::make_unique<ArcPrimitive>(2.5f); }, repeated(strip, 19),
     [] { return arcLists(2.5f); }},
    {"Arc_back", [] { return std::make_unique<ArcPrimitive>(-2.5f); }, repeated(strip, 19),
     [] { return arcLists(-2.5f); }},
    {"Sail",
     [] { return std::make_unique<Sail>(glm::mat4(1.0f)); },
     {{DrawMode::Triangles, 18}, {DrawMode::LineStrip, 13}},
     sailLists},
};

// Parameters show as their names in test output.
void PrintTo(const PrimitiveCase& c, std::ostream* os)
{
    *os << c.name;
}

// Throws instead of using an ASSERT macro, because those need a function returning void.
// GoogleTest reports the exception as a failure of the running test. The reference is valid only
// while the primitive's child lives, so callers keep the primitive in a local variable or use the
// result within the same expression.
const Mesh& meshChild(const Primitive& primitive, std::size_t index)
{
    const Mesh* mesh = childAs<Mesh>(primitive, index);
    if (mesh == nullptr)
        throw std::runtime_error("child " + std::to_string(index) + " is not a mesh");
    return *mesh;
}

// Each TEST_P on this fixture runs once for every row of primitiveCases.
class PrimitiveGeometry : public GLTest, public ::testing::WithParamInterface<PrimitiveCase> {};

TEST_P(PrimitiveGeometry, HasTheStatedMeshesModesAndCounts)
{
    const auto primitive = GetParam().make();
    const auto& shapes = GetParam().shapes;
    // A fatal check, because the loop below indexes the children by the positions in shapes.
    ASSERT_EQ(primitive->getChildren().size(), shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE("mesh " + std::to_string(i));
        const Mesh* mesh = childAs<Mesh>(*primitive, i);
        // Has to stop the test here, since the following lines dereference the pointer.
        ASSERT_NE(mesh, nullptr) << "child is not a mesh";
        EXPECT_EQ(mesh->getDrawMode(), shapes[i].mode);
        EXPECT_EQ(mesh->getComponentsPerVertex(), 3u);
        EXPECT_EQ(mesh->getVertices().size(), 3 * shapes[i].vertexCount);
        EXPECT_TRUE(mesh->isUploaded());
        // OpenGL reserves the name 0 for no buffer, so a mesh that reports itself uploaded must
        // have another one.
        EXPECT_NE(mesh->getBuffer(), 0u);
    }
}

TEST_P(PrimitiveGeometry, EveryVertexIsTheFormulaInItsOwnRounding)
{
    const auto primitive = GetParam().make();
    const MeshLists expected = GetParam().expected();
    // Checked first so that an extra mesh fails the test too; the loop alone would look only at
    // the expected ones.
    ASSERT_EQ(primitive->getChildren().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(sameFloats(meshChild(*primitive, i).getVertices(), expected[i]))
            << "mesh " << i;
}

TEST_P(PrimitiveGeometry, DriverBufferHoldsExactlyTheVertexList)
{
    const auto primitive = GetParam().make();
    for (std::size_t i = 0; i < primitive->getChildren().size(); ++i) {
        const Mesh& mesh = meshChild(*primitive, i);
        // Compares the buffer with the mesh's own list, not with the recomputed one. A failure
        // here alone therefore points to the upload and not to the geometry.
        EXPECT_TRUE(sameFloats(bufferContents(mesh), mesh.getVertices())) << "mesh " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(AllShapes, PrimitiveGeometry, ::testing::ValuesIn(primitiveCases),
                         [](const auto& info) { return info.param.name; });

// --- Seams: points that two strips, slices or meshes must share bit for bit. ---

struct VertexRef {
    // Index of the child within the primitive.
    std::size_t mesh;
    // Index of the vertex within that mesh, not of a float.
    std::size_t vertex;
};

// Like PrimitiveCase, but lists pairs of vertices that must coincide instead of expected
// coordinates. It can thus detect cracks without knowing where the points should lie.
struct SeamCase {
    std::string name;
    std::function<std::unique_ptr<Primitive>()> make;
    std::function<std::vector<std::pair<VertexRef, VertexRef>>()> pairs;
};

// The roof and the arc are 19 strips of four: strip i ends with its new edge
// (the roof's at z -2.5 then +2.5, the arc's outer then inner point) and strip
// i + 1 starts from that edge in the other order.
std::vector<std::pair<VertexRef, VertexRef>> stripSeams()
{
    std::vector<std::pair<VertexRef, VertexRef>> pairs;
    // Nineteen strips have eighteen seams; the last strip has no successor.
    for (std::size_t i = 0; i + 1 < 19; ++i) {
        pairs.push_back({{i, 3}, {i + 1, 0}});
        pairs.push_back({{i, 2}, {i + 1, 1}});
    }
    return pairs;
}

// Quads of six vertices: first edge (0, 1), far edge (2, 5), diagonal (2 = 3, 1 = 4).
std::vector<std::pair<VertexRef, VertexRef>> quadSeams(std::size_t mesh, std::size_t quads)
{
    std::vector<std::pair<VertexRef, VertexRef>> pairs;
    for (std::size_t q = 0; q < quads; ++q) {
        // First vertex of quad q, so the next quad starts at v + 6.
        const std::size_t v = 6 * q;
        pairs.push_back({{mesh, v + 2}, {mesh, v + 3}});
        pairs.push_back({{mesh, v + 1}, {mesh, v + 4}});
        // The last quad is not paired with the first. Its far edge is computed at a full turn and
        // the first edge at angle zero, so they match only up to rounding.
        if (q + 1 < quads) {
            // Vertices 2 and 5 form this quad's far edge, and 6 and 7 are vertices 0 and 1 of the
            // next quad.
            pairs.push_back({{mesh, v + 2}, {mesh, v + 6}});
            pairs.push_back({{mesh, v + 5}, {mesh, v + 7}});
        }
    }
    return pairs;
}

// The wall is child 2, the bottom cap child 0 and the top cap child 1.
std::vector<std::pair<VertexRef, VertexRef>> cylinderSeams()
{
    auto pairs = quadSeams(2, 20);
    // The caps' rims are the wall's edges: top ring at wall vertex 6i, bottom at 6i + 1.
    for (std::size_t i = 0; i < 20; ++i) {
        // A cap's vertex 0 is its centre, which shifts its rim by one. For i = 3, bottom cap
        // vertex 4 must equal wall vertex 19 and top cap vertex 4 must equal wall vertex 18.
        pairs.push_back({{0, i + 1}, {2, 6 * i + 1}});
        pairs.push_back({{1, i + 1}, {2, 6 * i}});
    }
    return pairs;
}

std::vector<std::pair<VertexRef, VertexRef>> sailSeams()
{
    // The rim runs through every blade tip.
    std::vector<std::pair<VertexRef, VertexRef>> pairs;
    // Blade k has its tips at 3k and 3k + 2; the vertex between them is the centre and has no
    // partner on the rim. For k = 2, blade vertices 6 and 8 meet rim vertices 4 and 5.
    for (std::size_t k = 0; k < 6; ++k) {
        pairs.push_back({{0, 3 * k}, {1, 2 * k}});
        pairs.push_back({{0, 3 * k + 2}, {1, 2 * k + 1}});
    }
    return pairs;
}

// The cylinder has two different radii, so a mix-up of the top and bottom rings would show up in
// the pairs.
const std::vector<SeamCase> seamCases = {
    {"Roof", [] { return std::make_unique<RoofPrimitive>(); }, stripSeams},
    {"Arc", [] { return std::make_unique<ArcPrimitive>(-2.5f); }, stripSeams},
    {"Cylinder", [] { return std::make_unique<CylinderPrimitive>(1.7f, 0.6f, 2.2f); },
     cylinderSeams},
    {"Disk", [] { return std::make_unique<DiskPrimitive>(9.0f, 11.0f, 25); },
     [] { return quadSeams(0, 25); }},
    {"Sail", [] { return std::make_unique<Sail>(glm::mat4(1.0f)); }, sailSeams},
};

void PrintTo(const SeamCase& c, std::ostream* os)
{
    *os << c.name;
}

class SharedEdges : public GLTest, public ::testing::WithParamInterface<SeamCase> {};

TEST_P(SharedEdges, NeighboursShareTheirEdgePointsExactly)
{
    const auto primitive = GetParam().make();
    for (const auto& [a, b] : GetParam().pairs()) {
        const glm::vec3 p = vertexAt(meshChild(*primitive, a.mesh), a.vertex);
        const glm::vec3 q = vertexAt(meshChild(*primitive, b.mesh), b.vertex);
        // Exact comparison without a tolerance, since neighbouring points that differ by one
        // rounding step can leave visible cracks.
        EXPECT_TRUE(p == q) << "mesh " << a.mesh << " vertex " << a.vertex << " (" << exactText(p.x)
                            << ", " << exactText(p.y) << ", " << exactText(p.z) << ") vs mesh "
                            << b.mesh << " vertex " << b.vertex << " (" << exactText(q.x) << ", "
                            << exactText(q.y) << ", " << exactText(q.z) << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(AllShapes, SharedEdges, ::testing::ValuesIn(seamCases),
                         [](const auto& info) { return info.param.name; });

// --- Named points, against the plain geometry they stand for. ---

::testing::AssertionResult isPoint(const glm::vec3& p, const glm::vec3& expected)
{
    // Exact on all three coordinates, except that -0 and 0 count as equal. The cone's apex relies
    // on this: a negative cosine times the zero radius gives -0.
    if (p == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << exactText(p.x) << ", " << exactText(p.y) << ", " << exactText(p.z) << ")";
}

// Within the rounding of single precision; the large ground disk passes a larger tolerance.
::testing::AssertionResult nearPoint(const glm::vec3& p, double x, double y, double z,
                                     double tolerance = 1e-5)
{
    // The tolerance applies to each axis separately and includes its limit. A NaN coordinate makes
    // the comparison false and therefore fails.
    if (std::abs(p.x - x) <= tolerance && std::abs(p.y - y) <= tolerance &&
        std::abs(p.z - z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << p.x << ", " << p.y << ", " << p.z
                                         << ") is not near (" << x << ", " << y << ", " << z << ")";
}

using GeometryPoints = GLTest;

TEST_F(GeometryPoints, BoxIsTheListedCubeWithEveryCoordinateOne)
{
    const BoxPrimitive box(2.0f, 4.0f, 6.0f);
    const Mesh& mesh = meshChild(box, 0);
    EXPECT_TRUE(sameFloats(cubeVertices, listedCube));
    EXPECT_TRUE(sameFloats(mesh.getVertices(), listedCube));
    // Without a transform of its own the box is the plain cube, whatever its size.
    EXPECT_TRUE(sameMatrix(mesh.getTransform(), glm::mat4(1.0f)));
}

TEST_F(GeometryPoints, CylinderCapsAndWallBeginWhereTheyAreNamed)
{
    const CylinderPrimitive cylinder(1.0f, 1.0f, 1.0f);
    const Mesh& bottom = meshChild(cylinder, 0);
    const Mesh& top = meshChild(cylinder, 1);
    const Mesh& wall = meshChild(cylinder, 2);
    EXPECT_TRUE(isPoint(vertexAt(bottom, 0), {0, 0, 0}));
    EXPECT_TRUE(isPoint(vertexAt(bottom, 1), {1, 0, 0}));
    // Vertex 21 is the fan's closing point, which can be demanded exactly because it is not
    // computed from an angle.
    EXPECT_TRUE(isPoint(vertexAt(bottom, 21), {1, 0, 0}));
    EXPECT_TRUE(isPoint(vertexAt(top, 0), {0, 1, 0}));
    EXPECT_TRUE(isPoint(vertexAt(top, 1), {1, 1, 0}));
    EXPECT_TRUE(isPoint(vertexAt(top, 21), {1, 1, 0}));
    EXPECT_TRUE(isPoint(vertexAt(wall, 0), {1, 1, 0}));
    EXPECT_TRUE(isPoint(vertexAt(wall, 1), {1, 0, 0}));
    // Rim vertex i lies at i * 18 degrees from +x towards +z.
    for (std::size_t i = 0; i < 20; ++i) {
        const double t = 18.0 * static_cast<double>(i) * degree;
        EXPECT_TRUE(nearPoint(vertexAt(bottom, i + 1), std::cos(t), 0, std::sin(t))) << i;
    }
}

TEST_F(GeometryPoints, ConeTopCapCollapsesOntoTheApex)
{
    const CylinderPrimitive cone(1.0f, 0.0f, 0.5f);
    const Mesh& top = meshChild(cone, 1);
    for (std::size_t i = 0; i < 22; ++i)
        EXPECT_TRUE(isPoint(vertexAt(top, i), {0, 0.5f, 0})) << "top cap vertex " << i;
    // The wall runs from the bottom ring to the apex: its top vertices are all the apex.
    const Mesh& wall = meshChild(cone, 2);
    // In each group of six, vertices 0, 2 and 3 belong to the top ring and 1, 4 and 5 to the
    // bottom one.
    for (std::size_t k = 0; k < 20; ++k)
        for (std::size_t v : {0u, 2u, 3u})
            EXPECT_TRUE(isPoint(vertexAt(wall, 6 * k + v), {0, 0.5f, 0})) << 6 * k + v;
}

TEST_F(GeometryPoints, DiskFirstSixVerticesAndSixPerSlice)
{
    const DiskPrimitive ring(9.0f, 11.0f, 25);
    const Mesh& mesh = meshChild(ring, 0);
    const float step = 2.0f * pi / 25.0f;
    // These two points are formed in float, in the disk's own order, so that isPoint can compare
    // them exactly.
    const glm::vec3 outerStep(std::cos(step) * 11.0f, std::sin(step) * 11.0f, 0.0f);
    const glm::vec3 innerStep(std::cos(step) * 9.0f, std::sin(step) * 9.0f, 0.0f);
    const std::vector<glm::vec3> firstSix = {{11, 0, 0}, {9, 0, 0}, outerStep,
                                             outerStep,  {9, 0, 0}, innerStep};
    for (std::size_t i = 0; i < firstSix.size(); ++i)
        EXPECT_TRUE(isPoint(vertexAt(mesh, i), firstSix[i])) << "vertex " << i;
    // Ties the float reference point to the true geometry: one slice of 25 spans 360 / 25 = 14.4
    // degrees.
    EXPECT_TRUE(
        nearPoint(outerStep, 11 * std::cos(14.4 * degree), 11 * std::sin(14.4 * degree), 0));

    for (int slices : {1, 2, 3, 10, 25, 64, 360})
        EXPECT_EQ(meshChild(DiskPrimitive(0.5f, 1.0f, slices), 0).getVertices().size(),
                  3u * 6u * static_cast<std::size_t>(slices))
            << slices << " slices";
}

TEST_F(GeometryPoints, FullDiskHasTwoVerticesOfEverySecondTriangleAtTheCentre)
{
    const DiskPrimitive ground(0.0f, 50.0f, 10);
    const Mesh& mesh = meshChild(ground, 0);
    for (std::size_t slice = 0; slice < 10; ++slice) {
        // Vertices 4 and 5 are the second triangle's two inner points. With an inner radius of
        // zero both fall on the centre, so that triangle has no area.
        EXPECT_TRUE(isPoint(vertexAt(mesh, 6 * slice + 4), {0, 0, 0})) << slice;
        EXPECT_TRUE(isPoint(vertexAt(mesh, 6 * slice + 5), {0, 0, 0})) << slice;
        const double t = 36.0 * static_cast<double>(slice) * degree;
        // The radius of 50 multiplies the rounding error of the angle, hence 1e-4 in place of the
        // default 1e-5.
        EXPECT_TRUE(
            nearPoint(vertexAt(mesh, 6 * slice), 50 * std::cos(t), 50 * std::sin(t), 0, 1e-4))
            << slice;
    }
}

// Where the roof's and the arc's strips start and end, by strip index.
struct NamedStrip {
    // Strip i runs from 10 * i to 10 * (i + 1) degrees.
    std::size_t index;
    double startDegrees;
    double endDegrees;
};

const std::vector<NamedStrip> namedStrips = {
    {0, 0, 10},     // first
    {8, 80, 90},    // ninth: ends at the top
    {17, 170, 180}, // eighteenth: ends on the horizontal
    {18, 180, 190}, // last: runs on below it
};

TEST_F(GeometryPoints, RoofNamedStripsRunAlongTheVault)
{
    const RoofPrimitive roof;
    ASSERT_EQ(roof.getChildren().size(), 19u);
    for (const auto& strip : namedStrips) {
        SCOPED_TRACE("strip " + std::to_string(strip.index));
        const Mesh& mesh = meshChild(roof, strip.index);
        const double s = strip.startDegrees * degree;
        const double e = strip.endDegrees * degree;
        // The vault's centre lies at y = 0.5, so that offset is added after scaling the sine by
        // the radius.
        const double sx = 5.5 * std::cos(s), sy = 5.5 * std::sin(s) + 0.5;
        const double ex = 5.5 * std::cos(e), ey = 5.5 * std::sin(e) + 0.5;
        EXPECT_TRUE(nearPoint(vertexAt(mesh, 0), sx, sy, 2.5));
        EXPECT_TRUE(nearPoint(vertexAt(mesh, 1), sx, sy, -2.5));
        EXPECT_TRUE(nearPoint(vertexAt(mesh, 2), ex, ey, -2.5));
        EXPECT_TRUE(nearPoint(vertexAt(mesh, 3), ex, ey, 2.5));
    }
    EXPECT_TRUE(isPoint(vertexAt(meshChild(roof, 0), 0), {5.5f, 0.5f, 2.5f}));
    EXPECT_TRUE(isPoint(vertexAt(meshChild(roof, 0), 1), {5.5f, 0.5f, -2.5f}));
    // At 90 degrees the single-precision sine rounds to exactly 1, so the crown is 5.5 + 0.5 = 6
    // with no tolerance needed.
    EXPECT_EQ(vertexAt(meshChild(roof, 8), 3).y, 6.0f);
}

TEST_F(GeometryPoints, ArcNamedStripsRunBetweenBothRadii)
{
    const ArcPrimitive arc(-2.5f);
    ASSERT_EQ(arc.getChildren().size(), 19u);
    for (const auto& strip : namedStrips) {
        SCOPED_TRACE("strip " + std::to_string(strip.index));
        const Mesh& mesh = meshChild(arc, strip.index);
        const double s = strip.startDegrees * degree;
        const double e = strip.endDegrees * degree;
        EXPECT_TRUE(nearPoint(vertexAt(mesh, 0), 4.5 * std::cos(s), 4.5 * std::sin(s) + 0.5, -2.5));
        EXPECT_TRUE(nearPoint(vertexAt(mesh, 1), 5.5 * std::cos(s), 5.5 * std::sin(s) + 0.5, -2.5));
        EXPECT_TRUE(nearPoint(vertexAt(mesh, 2), 5.5 * std::cos(e), 5.5 * std::sin(e) + 0.5, -2.5));
        EXPECT_TRUE(nearPoint(vertexAt(mesh, 3), 4.5 * std::cos(e), 4.5 * std::sin(e) + 0.5, -2.5));
    }
    // The first strip starts from literal values on both radii, so its first two points are exact.
    EXPECT_TRUE(isPoint(vertexAt(meshChild(arc, 0), 0), {4.5f, 0.5f, -2.5f}));
    EXPECT_TRUE(isPoint(vertexAt(meshChild(arc, 0), 1), {5.5f, 0.5f, -2.5f}));
}

TEST_F(GeometryPoints, ArcFacesDifferOnlyInZAndFollowTheVaultExactly)
{
    const ArcPrimitive front(2.5f);
    const ArcPrimitive back(-2.5f);
    const RoofPrimitive roof;
    for (std::size_t i = 0; i < 19; ++i) {
        const Mesh& f = meshChild(front, i);
        const Mesh& b = meshChild(back, i);
        const Mesh& r = meshChild(roof, i);
        for (std::size_t v = 0; v < 4; ++v) {
            // The expected point takes x and y from the front face itself, so the two faces must
            // agree in every bit and not merely lie close together.
            EXPECT_TRUE(isPoint(vertexAt(b, v), {vertexAt(f, v).x, vertexAt(f, v).y, -2.5f}))
                << "strip " << i << " vertex " << v;
            EXPECT_EQ(vertexAt(f, v).z, 2.5f);
        }
        // The arc's outer edge is the roof's cross-section, bit for bit.
        EXPECT_EQ(vertexAt(f, 1).x, vertexAt(r, 0).x) << i;
        // The indices differ because the arc's vertex 0 is on the inner radius: its outer start is
        // vertex 1, while the roof starts with vertex 0. The outer end is vertex 2 in both.
        EXPECT_EQ(vertexAt(f, 1).y, vertexAt(r, 0).y) << i;
        EXPECT_EQ(vertexAt(f, 2).x, vertexAt(r, 2).x) << i;
        EXPECT_EQ(vertexAt(f, 2).y, vertexAt(r, 2).y) << i;
    }
}

TEST_F(GeometryPoints, SailBladesFillEveryOtherSectorAndTheRimCloses)
{
    const Sail sail(glm::mat4(1.0f));
    const Mesh& blades = meshChild(sail, 0);
    const Mesh& rim = meshChild(sail, 1);
    for (std::size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE("blade " + std::to_string(k));
        // Blades start every 60 degrees and are 30 wide, which leaves the sector after each one
        // open.
        const double from = 60.0 * static_cast<double>(k) * degree;
        const double to = from + 30.0 * degree;
        EXPECT_TRUE(
            nearPoint(vertexAt(blades, 3 * k), 0.75 * std::cos(from), 0.75 * std::sin(from), 0));
        EXPECT_TRUE(isPoint(vertexAt(blades, 3 * k + 1), {0, 0, 0}));
        EXPECT_TRUE(
            nearPoint(vertexAt(blades, 3 * k + 2), 0.75 * std::cos(to), 0.75 * std::sin(to), 0));
    }
    // Thirteen points at 30-degree steps, the last at 360 degrees and so back at the first within
    // the tolerance.
    for (std::size_t j = 0; j < 13; ++j) {
        const double t = 30.0 * static_cast<double>(j) * degree;
        EXPECT_TRUE(nearPoint(vertexAt(rim, j), 0.75 * std::cos(t), 0.75 * std::sin(t), 0)) << j;
        EXPECT_EQ(vertexAt(rim, j).z, 0.0f) << j;
    }
    // Closed: the loop's last pass finds vertex 12 back at the first (up to the
    // rounding of 2 pi), which lies exactly on +x.
    EXPECT_TRUE(isPoint(vertexAt(rim, 0), {0.75f, 0, 0}));
}

// --- A disk of no slices is a programming error. ---

class DiskDeath : public GLTest, public ::testing::WithParamInterface<int> {};

TEST_P(DiskDeath, AssertsThatSlicesArePositive)
{
    // The threadsafe style starts the test program anew for the dying child instead of continuing
    // in a bare fork, which is unreliable once other threads are running, as graphics drivers may
    // have.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int slices = GetParam();
    // The second argument is a pattern searched for in what the dying process writes to stderr, so
    // ending for another reason does not pass. The text has to follow the wording of the condition
    // in DiskPrimitive.
    EXPECT_DEATH(DiskPrimitive(0.0f, 1.0f, slices), "slices > 0");
}

// Zero is the boundary value; the negative counts show that the check is not merely a test for
// zero.
INSTANTIATE_TEST_SUITE_P(NoSlices, DiskDeath, ::testing::Values(0, -1, -25));

} // namespace
