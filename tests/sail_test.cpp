// The turning of the sails: the angle after a run of updates, the matrices the
// meshes hold then, and what becomes of a transform given from outside.

#include "glcontext.h"
#include "scenetree.h"

#include "sail.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// A hub as the scene has one: a windmill's foot moved, then raised to the roof's side.
const glm::mat4 hub =
    glm::translate(glm::translate(identity, glm::vec3(4.2f, 0, 13)), glm::vec3(0, 1, -1));
// Lies well away from the hub at (4.2, 1, 12), so the two cannot be mistaken for each other in a
// comparison.
const glm::mat4 outside = glm::translate(identity, glm::vec3(-3, 9, 2));

// One entry for each update: repeat(0.5f, 50) stands for fifty updates adding up to 25 seconds.
std::vector<float> repeat(float seconds, int times)
{
    return std::vector<float>(static_cast<std::size_t>(times), seconds);
}

// Both meshes must hold the same matrix, since the blades and the rim turn as one.
void expectMeshesHold(const Sail& sail, const glm::mat4& expected)
{
    const auto meshes = meshesBelow(sail);
    ASSERT_EQ(meshes.size(), 2u);
    for (std::size_t i = 0; i < meshes.size(); ++i)
        EXPECT_TRUE(sameMatrix(meshes[i]->getTransform(), expected)) << "mesh " << i;
}

struct TurnCase {
    std::string name;
    std::vector<float> steps; // seconds passed to update, in turn
    float angle;              // degrees afterwards
};

// The sails turn 15 degrees a second, and an update takes off 360 once if the new angle is above
// 360. So 25 single seconds reach 375 and wrap to 15, while one step of 50 reaches 750 and keeps
// 390 until the next update makes it 30. Exactly 360 stays, and so do negative angles.
const std::vector<TurnCase> turnCases = {
    {"TwoSeconds", {2}, 30},
    {"NoTime", {0}, 0},
    {"FullTurnIsNotWrapped", repeat(1, 24), 360},
    {"PastTheFullTurnWraps", repeat(1, 25), 15},
    {"HalfSecondsPastTheTurn", repeat(0.5f, 50), 15},
    {"LongStepStaysAboveAFullTurn", {50}, 390},
    {"NextUpdateWrapsAgain", {50, 0}, 30},
    {"Backwards", {-1}, -15},
    {"FarBackwardsIsNotWrapped", {-30}, -450},
    {"ThereAndBack", {2, -2}, 0},
    {"BackwardsFromAFullTurn", {24, -1}, 345},
};

// Parameters show as their names in test output.
void PrintTo(const TurnCase& c, std::ostream* os)
{
    *os << c.name;
}

class SailTurn : public GLTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(SailTurn, AngleAndMeshesFollowTheSteps)
{
    Sail sail(hub);
    for (float seconds : GetParam().steps)
        sail.update(seconds);
    // Exact comparison works because the steps add multiples of 7.5 degrees, which floats hold
    // without rounding.
    EXPECT_EQ(sail.getAngle(), GetParam().angle);
    EXPECT_TRUE(sameMatrix(sail.getBaseTransform(), hub));
    expectMeshesHold(sail, glm::rotate(hub, radiansOf(GetParam().angle), zAxis));
}

INSTANTIATE_TEST_SUITE_P(Steps, SailTurn, ::testing::ValuesIn(turnCases),
                         [](const auto& info) { return info.param.name; });

using SailPlacement = GLTest;

// Construction alone must place and colour the meshes, as a sail may be drawn before its first
// update.
TEST_F(SailPlacement, StartsUnturnedAtItsPlacementInItsColour)
{
    const Sail sail(hub);
    EXPECT_EQ(sail.getAngle(), 0.0f);
    EXPECT_TRUE(sameMatrix(sail.getBaseTransform(), hub));
    expectMeshesHold(sail, hub);
    for (const Mesh* mesh : meshesBelow(sail))
        EXPECT_TRUE(sameColor(mesh->getColor(), {1.0f, 0.8f, 0.0f, 0.0f}));
}

// An update of 0 seconds adds nothing to the 45 degrees but still writes the meshes' matrices anew
// from the hub.
TEST_F(SailPlacement, UpdateOfNoTimeUndoesATransformFromOutside)
{
    Sail sail(hub);
    sail.update(3);
    sail.setTransform(outside);
    expectMeshesHold(sail, outside);
    sail.update(0);
    EXPECT_EQ(sail.getAngle(), 45.0f);
    expectMeshesHold(sail, glm::rotate(hub, radiansOf(45), zAxis));
}

// The transform from outside reaches the meshes but not the base, so the next turn starts from the
// hub again.
TEST_F(SailPlacement, UpdateReplacesATransformFromOutside)
{
    Sail sail(hub);
    sail.setTransform(outside);
    sail.update(1);
    EXPECT_TRUE(sameMatrix(sail.getBaseTransform(), hub));
    expectMeshesHold(sail, glm::rotate(hub, radiansOf(15), zAxis));
}

// The identity as hub keeps the sail's axes equal to the scene's, so the tip's target can be given
// directly.
TEST_F(SailPlacement, GrowingAngleTurnsCounterClockwiseSeenFromPlusZ)
{
    Sail sail(identity);
    sail.update(6); // 90 degrees
    const auto meshes = meshesBelow(sail);
    ASSERT_EQ(meshes.size(), 2u);
    // The first blade's tip starts on +x and comes round to +y.
    EXPECT_TRUE(
        mapsPointNear(meshes[0]->getTransform(), vertexAt(*meshes[0], 0), {0, 0.75f, 0}, 1e-6f));
}

// Compares where two points land, with a tolerance, because the sines and cosines of 390 and 30
// degrees may round differently.
TEST_F(SailPlacement, AngleAboveAFullTurnDrawsTheSameRotation)
{
    Sail wrapped(hub);
    wrapped.update(50); // 750 degrees, one subtraction leaves 390
    Sail plain(hub);
    plain.update(2); // 30 degrees
    const glm::mat4 a = meshesBelow(wrapped)[0]->getTransform();
    const glm::mat4 b = meshesBelow(plain)[0]->getTransform();
    for (const glm::vec3& p : {glm::vec3(0.75f, 0, 0), glm::vec3(0, 0.75f, 0)})
        EXPECT_TRUE(mapsPointNear(a, p, glm::vec3(b * glm::vec4(p, 1.0f)), 1e-5f));
}

// Every component differs from the starting colour, so a mesh left out would show.
TEST_F(SailPlacement, SetColorRecoloursBladesAndRim)
{
    Sail sail(hub);
    sail.setColor(0.25f, 0.5f, 0.75f, 1.0f);
    const auto meshes = meshesBelow(sail);
    ASSERT_EQ(meshes.size(), 2u);
    for (std::size_t i = 0; i < meshes.size(); ++i)
        EXPECT_TRUE(sameColor(meshes[i]->getColor(), {0.25f, 0.5f, 0.75f, 1.0f})) << "mesh " << i;
}

} // namespace
