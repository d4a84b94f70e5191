// Where the parts of the composite shapes end up: the box's own scale, the
// matrices and colours the passages and the windmill give their parts from one
// placement, and what forwarding a transform or a colour afterwards does.

#include "glcontext.h"
#include "scenetree.h"

#include "arcprimitive.h"
#include "arctunnelprimitive.h"
#include "boxprimitive.h"
#include "cylinderprimitive.h"
#include "roofprimitive.h"
#include "sail.h"
#include "tunnelprimitive.h"
#include "windmillprimitive.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The expected colours are written out here instead of being read from the primitives, so a colour
// changed in a primitive fails the tests. Both passages are held to the same one.
const glm::vec4 passageColour(1.0f, 0.8f, 0.0f, 0.0f);
const glm::vec4 towerColour(0.4f, 0.5f, 0.0f, 0.0f);
const glm::vec4 roofColour(1.0f, 0.0f, 0.0f, 0.0f);
const glm::vec4 sailColour(1.0f, 0.8f, 0.0f, 0.0f);

// Sets the three entries directly, so the box expectations do not depend on glm::scale.
glm::mat4 diagonal(float x, float y, float z)
{
    glm::mat4 m(1.0f);
    m[0][0] = x;
    m[1][1] = y;
    m[2][2] = z;
    return m;
}

// Overwrites the fourth column and does not multiply, so a scale already in m leaves the position
// alone: moved(diagonal(1, 2, 3), 4, 5, 6) sits at (4, 5, 6), where glm::translate would give (4,
// 10, 18). The matrix comes in by value, so the caller's stays as it was.
glm::mat4 moved(glm::mat4 m, float x, float y, float z)
{
    m[3] = glm::vec4(x, y, z, 1.0f);
    return m;
}

// --- The box: its half sizes are multiplied on the right, once. ---

struct BoxCase {
    std::string name;
    glm::vec3 size;
    std::vector<glm::mat4> transforms; // given in turn
    glm::mat4 expected;                // what the mesh holds afterwards
};

// Expected matrices are worked out by hand. ScaledPlacement gives 3 * 1, 5 * 2 and 7 * 3, hence 3,
// 10, 21. IdentityTwice would end at 1, 4, 9 if the half sizes were multiplied onto the matrix
// already held, and SecondReplacesFirst would show a leftover of the first position.
const std::vector<BoxCase> boxCases = {
    {"Identity", {2, 4, 6}, {identity}, diagonal(1, 2, 3)},
    {"IdentityTwice", {2, 4, 6}, {identity, identity}, diagonal(1, 2, 3)},
    {"SecondReplacesFirst",
     {2, 4, 6},
     {moved(identity, 1, 2, 3), moved(identity, 4, 5, 6)},
     moved(diagonal(1, 2, 3), 4, 5, 6)},
    {"Tower", {2, 8, 2}, {moved(identity, 10, 4, -17)}, moved(diagonal(1, 4, 1), 10, 4, -17)},
    {"FlatAndMirrored", {0, -2, 1}, {identity}, diagonal(0, -1, 0.5f)},
    {"RoofSlab", {11, 0.1f, 5}, {identity}, diagonal(5.5f, 0.05f, 2.5f)},
    {"ScaledPlacement", {2, 4, 6}, {diagonal(3, 5, 7)}, diagonal(3, 10, 21)},
};

// Parameters show as their names in test output.
void PrintTo(const BoxCase& c, std::ostream* os)
{
    *os << c.name;
}

class BoxScale : public GLTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxScale, MeshHoldsTheLastTransformTimesTheHalfSizes)
{
    const auto& param = GetParam();
    BoxPrimitive box(param.size.x, param.size.y, param.size.z);
    // Exact comparison is fine here: halving a float of this size loses no bits.
    EXPECT_EQ(box.getHalfSize(), param.size / 2.0f);
    for (const auto& m : param.transforms)
        box.setTransform(m);
    // A first child of another type gives null, which has to end the test before the mesh is read.
    const Mesh* mesh = childAs<Mesh>(box, 0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(sameMatrix(mesh->getTransform(), param.expected));
}

// The suffix of each test's name comes from the row, so row names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, BoxScale, ::testing::ValuesIn(boxCases),
                         [](const auto& info) { return info.param.name; });

// --- The composites: each part, its type, matrix and colour. ---

struct Part {
    // Used only in the trace message; isType does the actual check.
    const char* type;
    // Hides the concrete class behind one signature, so parts of different types fit in one
    // vector.
    std::function<bool(const Node&)> isType;
    glm::mat4 transform;         // held by every mesh below the part
    glm::vec4 colour;            // likewise
    // Stays zero for parts that are not boxes, where expectParts does not look at it.
    glm::vec3 halfSize{0, 0, 0}; // boxes only
};

// Builds a run-time check from a compile-time type. Being a dynamic_cast, it also accepts a class
// derived from T.
template <class T> std::function<bool(const Node&)> is()
{
    return [](const Node& node) { return dynamic_cast<const T*>(&node) != nullptr; };
}

// A box's mesh holds the matrix given to the box with the half sizes multiplied on the right. The
// position is therefore not scaled: a block moved to x = 5 stays at 5, although its half width is
// 0.5.
Part box(const glm::mat4& m, glm::vec3 halfSize, glm::vec4 colour)
{
    return {"BoxPrimitive", is<BoxPrimitive>(), glm::scale(m, halfSize), colour, halfSize};
}

// Half sizes of a block of 1 by 1 by 5 and, below, of a slab of 11 by 0.1 by 5.
const glm::vec3 blockHalf(0.5f, 0.5f, 2.5f);
const glm::vec3 slabHalf(5.5f, 0.05f, 2.5f);

// Rows stand in the order of the composite's children, because expectParts pairs them by index.
// glm::translate multiplies on the right, so the offsets of 5 run along the axes of p and take on
// its scale. The two faces and the roof get p itself.
std::vector<Part> arcTunnelParts(const glm::mat4& p)
{
    return {{"ArcPrimitive", is<ArcPrimitive>(), p, passageColour},
            {"ArcPrimitive", is<ArcPrimitive>(), p, passageColour},
            {"RoofPrimitive", is<RoofPrimitive>(), p, passageColour},
            box(glm::translate(p, glm::vec3(-5, 0, 0)), blockHalf, passageColour),
            box(glm::translate(p, glm::vec3(5, 0, 0)), blockHalf, passageColour)};
}

// A forwarded matrix replaces what each part held, offset included, so both blocks end with the
// same matrix and coincide. The boxes still apply their own half sizes to it.
std::vector<Part> arcTunnelForwarded(const glm::mat4& m)
{
    return {{"ArcPrimitive", is<ArcPrimitive>(), m, passageColour},
            {"ArcPrimitive", is<ArcPrimitive>(), m, passageColour},
            {"RoofPrimitive", is<RoofPrimitive>(), m, passageColour},
            box(m, blockHalf, passageColour),
            box(m, blockHalf, passageColour)};
}

// The numbers fit together: the walls reach from -5.5 to 5.5 in x, as wide as the slab, and their
// tops at 0.5 meet the slab's underside at 0.55 - 0.05.
std::vector<Part> tunnelParts(const glm::mat4& p)
{
    return {box(glm::translate(p, glm::vec3(-5, 0, 0)), blockHalf, passageColour),
            box(glm::translate(p, glm::vec3(5, 0, 0)), blockHalf, passageColour),
            box(glm::translate(p, glm::vec3(0, 0.55f, 0)), slabHalf, passageColour)};
}

// With the offsets gone, the walls and the slab are all centred on the origin of m.
std::vector<Part> tunnelForwarded(const glm::mat4& m)
{
    return {box(m, blockHalf, passageColour), box(m, blockHalf, passageColour),
            box(m, slabHalf, passageColour)};
}

// The cylinders' matrices carry no scale; their dimensions are in the vertices, which
// WindmillTowerIsACylinderAndItsRoofACone compares. The roof sits 1 above the foot, and the sails
// at that height, 1 towards -z.
std::vector<Part> windmillParts(const glm::mat4& p)
{
    return {{"CylinderPrimitive", is<CylinderPrimitive>(), p, towerColour},
            {"CylinderPrimitive", is<CylinderPrimitive>(), glm::translate(p, glm::vec3(0, 1, 0)),
             roofColour},
            {"Sail", is<Sail>(), glm::translate(p, glm::vec3(0, 1, -1)), sailColour}};
}

// Until the sails' next update every part holds the forwarded matrix.
std::vector<Part> windmillForwarded(const glm::mat4& m)
{
    return {{"CylinderPrimitive", is<CylinderPrimitive>(), m, towerColour},
            {"CylinderPrimitive", is<CylinderPrimitive>(), m, roofColour},
            {"Sail", is<Sail>(), m, sailColour}};
}

struct CompositeCase {
    std::string name;
    // Makes the composite inside the running test. The table itself is filled during static
    // initialisation, before a fixture has been set up.
    std::function<std::unique_ptr<Primitive>(const glm::mat4&)> make;
    // Both expectations are functions of a matrix, so one row serves every placement it is
    // combined with.
    std::function<std::vector<Part>(const glm::mat4&)> parts;
    std::function<std::vector<Part>(const glm::mat4&)> forwarded;
    std::size_t meshCount;
};

// The mesh counts are sums over the children in order: 19 for each arc and for the roof plus 1 for
// each block makes 59, and the windmill has 3 for each cylinder and 2 for the sails, 8 in all.
const std::vector<CompositeCase> compositeCases = {
    {"ArcTunnel", [](const glm::mat4& p) { return std::make_unique<ArcTunnelPrimitive>(p); },
     arcTunnelParts, arcTunnelForwarded, 19 + 19 + 19 + 1 + 1},
    {"Tunnel", [](const glm::mat4& p) { return std::make_unique<TunnelPrimitive>(p); }, tunnelParts,
     tunnelForwarded, 3},
    {"Windmill", [](const glm::mat4& p) { return std::make_unique<WindmillPrimitive>(p); },
     windmillParts, windmillForwarded, 3 + 3 + 2},
};

struct PlacementCase {
    std::string name;
    glm::mat4 placement;
};

// The call written last acts first on a point. In SceneArch the right block's offset (5, 0, 0) is
// turned to (0, 0, -5), squashed to (0, 0, -2.5) and then moved to (0, 0, -12.5), so the squash
// follows the scene's axes and not the passage's own.
const std::vector<PlacementCase> placementCases = {
    {"Identity", identity},
    {"Moved", glm::translate(identity, glm::vec3(4.2f, 0, 13))},
    {"Turned", glm::rotate(identity, radiansOf(90), yAxis)},
    {"TiltedAndMoved",
     glm::rotate(glm::translate(identity, glm::vec3(-3, 1, 2)), radiansOf(35), xAxis)},
    // The arched passage's placement in the scene: moved, squashed, turned.
    {"SceneArch", glm::rotate(glm::scale(glm::translate(identity, glm::vec3(0, 0, -10)),
                                         glm::vec3(1, 0.5f, 0.5f)),
                              radiansOf(90), yAxis)},
    {"SceneTunnel", glm::rotate(glm::scale(glm::translate(identity, glm::vec3(-6, 0, 8)),
                                           glm::vec3(0.5f, 2, 0.5f)),
                                radiansOf(60), yAxis)},
};

// Parameters show as their names in test output.
void PrintTo(const CompositeCase& c, std::ostream* os)
{
    *os << c.name;
}

// The composite tests take a tuple, which GoogleTest prints element by element, so this and the
// overload above are both used for one parameter.
void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

// Compares the children with the expected parts one by one, and every mesh below a child with that
// part's matrix and colour. A failed ASSERT leaves only this function: the remaining parts go
// unchecked, but the calling test continues.
void expectParts(const Primitive& composite, const std::vector<Part>& parts)
{
    // Has to come first, since the loop indexes the children by the number of expected parts.
    ASSERT_EQ(composite.getChildren().size(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE("part " + std::to_string(i) + " (" + parts[i].type + ")");
        const Node& child = *composite.getChildren()[i];
        ASSERT_TRUE(parts[i].isType(child)) << "part has another type";
        if (const auto* asBox = dynamic_cast<const BoxPrimitive*>(&child)) {
            EXPECT_EQ(asBox->getHalfSize(), parts[i].halfSize);
        }
        const auto meshes = meshesBelow(child);
        // Without this, a part with no meshes would pass, as the loop below would compare nothing.
        ASSERT_FALSE(meshes.empty());
        for (std::size_t m = 0; m < meshes.size(); ++m) {
            EXPECT_TRUE(sameMatrix(meshes[m]->getTransform(), parts[i].transform)) << "mesh " << m;
            EXPECT_TRUE(sameColor(meshes[m]->getColor(), parts[i].colour)) << "mesh " << m;
        }
    }
}

// Each test runs for every pairing of a composite with a placement: 3 times 6, or 18 runs.
class CompositePlacement
    : public GLTest,
      public ::testing::WithParamInterface<std::tuple<CompositeCase, PlacementCase>> {};

TEST_P(CompositePlacement, EveryPartHoldsThePlacementTimesItsOffset)
{
    const auto& [composite, placement] = GetParam();
    const auto primitive = composite.make(placement.placement);
    expectParts(*primitive, composite.parts(placement.placement));
    // expectParts asks only for at least one mesh in a part, so a mesh lost or added inside a part
    // shows up in this total.
    EXPECT_EQ(meshesBelow(*primitive).size(), composite.meshCount);
}

TEST_P(CompositePlacement, SetTransformOnTheFinishedCompositeForwardsTheMatrixUnchanged)
{
    const auto& [composite, placement] = GetParam();
    const auto primitive = composite.make(placement.placement);
    // A turn and a move unlike those in the placement table, so a matrix multiplied onto the old
    // placement, or an offset that survived, would not match. The 0.7 is in radians.
    const glm::mat4 m = glm::rotate(glm::translate(identity, glm::vec3(1, -2, 3)), 0.7f, zAxis);
    primitive->setTransform(m);
    expectParts(*primitive, composite.forwarded(m));
}

TEST_P(CompositePlacement, SetColorReachesEveryMeshAtEveryDepth)
{
    const auto& [composite, placement] = GetParam();
    const auto primitive = composite.make(placement.placement);
    // Differs from the colours the composites start with in every component, alpha included, so a
    // mesh that was passed over is noticed.
    const glm::vec4 colour(0.1f, 0.2f, 0.3f, 0.4f);
    primitive->setColor(colour.r, colour.g, colour.b, colour.a);
    const auto meshes = meshesBelow(*primitive);
    ASSERT_EQ(meshes.size(), composite.meshCount);
    for (std::size_t m = 0; m < meshes.size(); ++m)
        EXPECT_TRUE(sameColor(meshes[m]->getColor(), colour)) << "mesh " << m;
}

INSTANTIATE_TEST_SUITE_P(Placements, CompositePlacement,
                         ::testing::Combine(::testing::ValuesIn(compositeCases),
                                            ::testing::ValuesIn(placementCases)),
                         [](const auto& info) {
                             // Gives names such as Tunnel_Moved.
                             return std::get<0>(info.param).name + "_" +
                                    std::get<1>(info.param).name;
                         });

// --- With a placement that turns, the offsets follow the turned axes. ---

struct OffsetCase {
    std::string name;
    std::function<std::unique_ptr<Primitive>(const glm::mat4&)> make;
    glm::mat4 placement;
    std::size_t part;
    // Written as plain numbers and not computed with glm, so these cases check the direction of
    // the offsets independently of the tables above.
    glm::vec3 origin; // where the part's own origin lands in scene space
};

const auto makeArcTunnel = [](const glm::mat4& p) {
    return std::unique_ptr<Primitive>(std::make_unique<ArcTunnelPrimitive>(p));
};
const auto makeTunnel = [](const glm::mat4& p) {
    return std::unique_ptr<Primitive>(std::make_unique<TunnelPrimitive>(p));
};
const auto makeWindmill = [](const glm::mat4& p) {
    return std::unique_ptr<Primitive>(std::make_unique<WindmillPrimitive>(p));
};

const glm::mat4 quarterAboutY = glm::rotate(identity, radiansOf(90), yAxis);
const glm::mat4 quarterAboutZ = glm::rotate(identity, radiansOf(90), zAxis);
// The turn is applied before the move, so the placement's own origin stays at (3, 0, 4).
const glm::mat4 movedQuarterAboutY =
    glm::rotate(glm::translate(identity, glm::vec3(3, 0, 4)), radiansOf(90), yAxis);

// WindmillSails traced: the hub's offset (0, 1, -1) is turned about y to (-1, 1, 0), and adding
// (3, 0, 4) gives (2, 1, 4). The part numbers are child indices, in the order the part lists above
// use.
const std::vector<OffsetCase> offsetCases = {
    // A quarter turn about y takes local +x to scene -z.
    {"ArchBlockRight", makeArcTunnel, quarterAboutY, 4, {0, 0, -5}},
    {"ArchBlockLeft", makeArcTunnel, quarterAboutY, 3, {0, 0, 5}},
    {"ArchFaces", makeArcTunnel, quarterAboutY, 0, {0, 0, 0}},
    // A quarter turn about z takes local +x to +y and local +y to -x.
    {"TunnelWallLeft", makeTunnel, quarterAboutZ, 0, {0, -5, 0}},
    {"TunnelWallRight", makeTunnel, quarterAboutZ, 1, {0, 5, 0}},
    {"TunnelSlab", makeTunnel, quarterAboutZ, 2, {-0.55f, 0, 0}},
    {"WindmillRoof", makeWindmill, quarterAboutZ, 1, {-1, 0, 0}},
    {"WindmillSails", makeWindmill, movedQuarterAboutY, 2, {2, 1, 4}},
    {"WindmillTower", makeWindmill, movedQuarterAboutY, 0, {3, 0, 4}},
};

// Parameters show as their names in test output.
void PrintTo(const OffsetCase& c, std::ostream* os)
{
    *os << c.name;
}

class TurnedOffsets : public GLTest, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(TurnedOffsets, PartOriginFollowsTheTurnedAxes)
{
    const auto& param = GetParam();
    const auto primitive = param.make(param.placement);
    // at() throws on an index past the last child, which fails the test instead of reading out of
    // bounds.
    const auto meshes = meshesBelow(*primitive->getChildren().at(param.part));
    ASSERT_FALSE(meshes.empty());
    // A box's half sizes leave its origin in place, so mapping (0, 0, 0) gives the part's position
    // for boxes too. The tolerance is needed because the cosine of 90 degrees does not come out as
    // exactly 0 in floats.
    EXPECT_TRUE(mapsPointNear(meshes[0]->getTransform(), {0, 0, 0}, param.origin, 1e-5f));
}

INSTANTIATE_TEST_SUITE_P(Offsets, TurnedOffsets, ::testing::ValuesIn(offsetCases),
                         [](const auto& info) { return info.param.name; });

// --- What is particular to each composite. ---

using CompositeDetails = GLTest;

// Both faces hold the same matrix, so the distance between them has to be in their vertices. The
// 2.5 equals the blocks' half length in z, which makes the faces level with the blocks' ends.
TEST_F(CompositeDetails, ArchFacesLieAtBothEndsOfTheVault)
{
    const ArcTunnelPrimitive arch(identity);
    const auto* front = childAs<ArcPrimitive>(arch, 0);
    const auto* back = childAs<ArcPrimitive>(arch, 1);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    for (const Mesh* mesh : meshesBelow(*front))
        EXPECT_EQ(vertexAt(*mesh, 0).z, 2.5f);
    for (const Mesh* mesh : meshesBelow(*back))
        EXPECT_EQ(vertexAt(*mesh, 0).z, -2.5f);
}

// Compares vertices with those of free-standing cylinders and leaves matrices out, as the roof's
// differs from its model's by the offset.
TEST_F(CompositeDetails, WindmillTowerIsACylinderAndItsRoofACone)
{
    const WindmillPrimitive windmill(identity);
    const CylinderPrimitive tower(1.0f, 1.0f, 1.0f);
    const CylinderPrimitive roof(1.0f, 0.0f, 0.5f);
    const auto expectSameShape = [](const Node& actual, const Node& expected) {
        const auto a = meshesBelow(actual);
        const auto e = meshesBelow(expected);
        ASSERT_EQ(a.size(), e.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_TRUE(sameFloats(a[i]->getVertices(), e[i]->getVertices())) << "mesh " << i;
    };
    expectSameShape(*windmill.getChildren().at(0), tower);
    expectSameShape(*windmill.getChildren().at(1), roof);
}

// Two seconds turn the sails by 30 degrees. The turn appears in the meshes' matrices only: the
// base transform must remain the unturned hub, here at (15, 1, -16), for the next update to start
// from.
TEST_F(CompositeDetails, WindmillUpdateTurnsOnlyItsSails)
{
    const glm::mat4 placement = glm::translate(identity, glm::vec3(15, 0, -15));
    WindmillPrimitive windmill(placement);
    windmill.update(2.0f);
    const auto* sail = childAs<Sail>(windmill, 2);
    ASSERT_NE(sail, nullptr);
    const glm::mat4 hub = glm::translate(placement, glm::vec3(0, 1, -1));
    EXPECT_TRUE(sameMatrix(sail->getBaseTransform(), hub));
    EXPECT_EQ(sail->getAngle(), 30.0f);
    for (const Mesh* mesh : meshesBelow(*sail))
        EXPECT_TRUE(sameMatrix(mesh->getTransform(), glm::rotate(hub, radiansOf(30), zAxis)));
    for (std::size_t part : {0u, 1u})
        for (const Mesh* mesh : meshesBelow(*windmill.getChildren()[part]))
            EXPECT_TRUE(sameMatrix(mesh->getTransform(), windmillParts(placement)[part].transform))
                << "part " << part;
}

// The sails rebuild their matrices from the base they were constructed with, which a forwarded
// transform does not replace. After one second they are back at the hub, (4.2, 1, 12), turned by
// 15 degrees, while the tower and the roof stay at (7, 7, 7).
TEST_F(CompositeDetails, ForwardedTransformLastsOnlyUntilTheSailsTurn)
{
    const glm::mat4 placement = glm::translate(identity, glm::vec3(4.2f, 0, 13));
    WindmillPrimitive windmill(placement);
    windmill.setTransform(glm::translate(identity, glm::vec3(7, 7, 7)));
    windmill.update(1.0f);
    const glm::mat4 hub = glm::translate(placement, glm::vec3(0, 1, -1));
    for (const Mesh* mesh : meshesBelow(*windmill.getChildren().at(2)))
        EXPECT_TRUE(sameMatrix(mesh->getTransform(), glm::rotate(hub, radiansOf(15), zAxis)));
    // The tower and the roof keep what they were given.
    for (std::size_t part : {0u, 1u})
        for (const Mesh* mesh : meshesBelow(*windmill.getChildren()[part]))
            EXPECT_TRUE(
                sameMatrix(mesh->getTransform(), glm::translate(identity, glm::vec3(7, 7, 7))));
}

} // namespace
