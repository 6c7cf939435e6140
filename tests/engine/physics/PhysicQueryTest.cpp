// Ray casts and the box query of the physics back end: the group and mask rule of both worlds with
// 16-bit words, the ground probe against the terrain's heightfield, ignored owners, owners missing,
// all-hits lists, the switches that silence the rays, and degenerate rays and boxes.
#include "PhysicsTestSupport.h"

#include "engine/physics/PhysicCharacterBullet.h"
#include "engine/physics/PhysicGhostObjectBullet.h"
#include "engine/physics/PhysicRigidBodyBullet.h"

#include <algorithm>

using namespace Tessaly;
using namespace PhysicsTest;

namespace {

// The set-up enables the manager, so each body a test adds is built into the worlds at once and
// the casts can find it straight away. Boxes made through StaticBox are recorded in made_; bodies
// made in other ways are not, and a test must dispose of those itself.
class Queries : public PhysicsTree {
protected:
    void SetUp() override
    {
        PhysicsTree::SetUp();
        Scriptable::SetAttributeValue(SValue(true), physics, "Enabled", 0);
    }
    void TearDown() override
    {
        for (PhysicRigidBody* body : made_)
            Remove(body);
        PhysicsTree::TearDown();
    }
    // A static box made by class name, in the worlds, reported as `owner` (none: no owner).
    PhysicRigidBody* StaticBox(const Vector3& position, int32_t group, int32_t mask, PluginNode* owner,
                               const Vector3& size = {2.0f, 2.0f, 2.0f})
    {
        auto* body = dynamic_cast<PhysicRigidBody*>(Plugins::CreateByTypeKey("PhysicRigidBody"));
        // Size, place, group, mask and owner are all set before AddBody, so the collision objects
        // are built with them. Kind and mass keep their defaults, which the tests rely on to give
        // a static box with a fixture in both worlds.
        body->size = size;
        body->SetPosition(position);
        body->SetGroup(group);
        body->SetMask(mask);
        if (owner)
            body->SetOwner(owner);
        physics->AddBody(body);
        made_.push_back(body);
        return body;
    }
    // Takes the body out of the worlds before deleting it, so neither world is left with a
    // collision object whose body is gone. The entry in made_ goes too, so the list keeps no
    // pointer to a deleted body.
    void Remove(PhysicRigidBody* body)
    {
        physics->RemoveBody(body);
        body->Delete();
        made_.erase(std::remove(made_.begin(), made_.end(), body), made_.end());
    }
    // An enemy: an actor at (x, 0, z) with a character controller in "Enemies" (16).
    Actor* Enemy(float x, float z)
    {
        // Each call asks for the same name, so the enemies of a test are meant to share one
        // description and differ only in their actors.
        auto* description = static_cast<PhysicCharacter*>(physics->GetOrCreate("PhysicCharacter", "test/enemy"));
        description->ColGroup = 16;
        Actor* actor = MakeActor({x, 0.0f, z});
        AttachResource(actor, description);
        return actor;
    }

private:
    std::vector<PhysicRigidBody*> made_;
};

} // namespace

// A cast meets an object when (objectGroup & rayMask) and (rayGroup & objectMask) are both
// nonzero, each value first cut to its low 16 bits. First case: 129 & 128 = 128, and -8 is 0xFFF8,
// of which 122 keeps 120, so it hits. With ray group 4, 4 & 122 = 0 and it misses. The row with
// 0x10000 would pass in 32 bits, but its object group and ray mask become 0 in 16 bits, so it must
// miss.
TEST_F(Queries, BothWorldsFilterByGroupAndMaskAs16BitWords)
{
    struct Case {
        int32_t objectGroup, objectMask, rayGroup, rayMask;
        bool hit;
    } cases[] = {
        {129, 122, -8, 128, true},     {129, 122, 0xFFF8, 128, true}, {1, 255, -8, 128, false},
        {129, 122, 16, 128, true},     {129, 122, 4, 128, false},     {32, 65535, 32, 65535, true},
        {16, 16, 16, 16, true},        {16, 8, 16, 16, false},        {0x10000, 255, 1, 0x10000, false},
        {0x10010, 16, 0x10010, 16, true},
    };
    for (const Case& c : cases) {
        // The box needs an owner here because the multi casts and Query2D list owners: without one
        // their size would be 0 even for a hit.
        Actor* owner = MakeActor({});
        PhysicRigidBody* box = StaticBox({0.0f, 0.0f, 0.0f}, c.objectGroup, c.objectMask, owner);
        PhysicManager::RaycastResult result;
        PluginNode* hit3 = physics->RaycastClosest({0, 0, -10}, {0, 0, 10}, c.rayGroup, c.rayMask, &result, nullptr);
        EXPECT_EQ(result.hit, c.hit) << c.objectGroup << " " << c.objectMask << " " << c.rayGroup << " " << c.rayMask;
        EXPECT_EQ(hit3, c.hit ? owner : nullptr);
        // The planar world maps world x to x and world z to y, so this segment is the same line as
        // the ray from z = -10 to z = 10 above. One expected value therefore serves both worlds.
        PluginNode* hit2 = physics->RaycastClosest2D({0, -10}, {0, 10}, c.rayGroup, c.rayMask, &result, nullptr);
        EXPECT_EQ(result.hit, c.hit) << "2D " << c.objectGroup << " " << c.rayGroup << " " << c.rayMask;
        EXPECT_EQ(hit2, c.hit ? owner : nullptr);
        EXPECT_EQ(physics->RaycastMulti({0, 0, -10}, {0, 0, 10}, c.rayGroup, c.rayMask, nullptr).size(), c.hit ? 1u : 0u);
        EXPECT_EQ(physics->RaycastMulti2D({0, -10}, {0, 10}, c.rayGroup, c.rayMask, nullptr).size(), c.hit ? 1u : 0u);
        EXPECT_EQ(physics->Query2D({-1, -1}, {1, 1}, c.rayGroup, c.rayMask).size(), c.hit ? 1u : 0u);
        // Each case leaves the worlds empty again; a box left behind would answer the casts of the
        // next case with its own group and mask.
        Remove(box);
    }
}

TEST_F(Queries, TheGroundProbeMeetsTheHeightfieldAndNothingOutsideTheGroundGroup)
{
    HeightfieldInfo info;
    info.width = info.depth = 5;
    info.minHeight = -32.0f;
    info.maxHeight = 32.0f;
    auto* heights = static_cast<float*>(info.heights.AllocatePayload(25 * sizeof(float)));
    // A 5 by 5 grid, all at height 2, so the expected hit height does not depend on where over the
    // grid the ray falls.
    std::fill(heights, heights + 25, 2.0f);
    auto* ground = dynamic_cast<PhysicRigidBody*>(Plugins::CreateByTypeKey("PhysicRigidBody"));
    ground->kind = RIGID_HEIGHTFIELD;
    ground->SetHeightfield(&info);
    ground->SetGroup(129);
    ground->SetMask(122);
    physics->AddBody(ground);
    // This box spans y from 9 to 11, right in the path of the downward ray. Its group 2 shares no
    // bit with the ray mask 128; were it accepted, the hit would be at y = 11 instead of 2.
    StaticBox({0.5f, 10.0f, 0.5f}, 2, 255, MakeActor({}));  // "Dynamic" only: not ground

    PhysicManager::RaycastResult result;
    // The return value is the owner, so null alone does not mean a miss. Callers probing for
    // ground must read result.hit.
    EXPECT_EQ(physics->RaycastClosest({0.5f, 1000, 0.5f}, {0.5f, -1000, 0.5f}, -8, 128, &result, nullptr), nullptr);
    EXPECT_TRUE(result.hit) << "the heightfield has no owner, its hit counts";
    EXPECT_FLOAT_EQ(result.point.y, 2.0f);
    EXPECT_NEAR(result.normal.y, 1.0f, 1e-5f);
    // The ground was not made by StaticBox and is not in made_, so the test removes and deletes it
    // itself.
    physics->RemoveBody(ground);
    ground->Delete();
}

// Both boxes have sides of 2: the near one spans z from -1 to 1, the wall from 4 to 6. A ray from
// z = -10 enters them at -1 and 4, one from z = 10 enters the wall at 6, and these faces are the
// numbers expected below. Group 32 is within the boxes' mask 255, so the filter lets both through.
TEST_F(Queries, AnIgnoredOwnerIsPassedOverAndTheWallBehindIsReported)
{
    Actor* near = MakeActor({});
    Actor* wall = MakeActor({});
    StaticBox({0.0f, 0.0f, 0.0f}, 1, 255, near);
    StaticBox({0.0f, 0.0f, 5.0f}, 1, 255, wall);
    PhysicManager::RaycastResult result;
    EXPECT_EQ(physics->RaycastClosest({0, 0, -10}, {0, 0, 10}, 32, 65535, &result, nullptr), near);
    EXPECT_FLOAT_EQ(result.point.z, -1.0f);
    EXPECT_FLOAT_EQ(result.normal.z, -1.0f);
    // Ignoring an owner does not end the cast at its box: the search goes on and gives the closest
    // hit among the rest.
    EXPECT_EQ(physics->RaycastClosest({0, 0, -10}, {0, 0, 10}, 32, 65535, &result, near), wall);
    EXPECT_FLOAT_EQ(result.point.z, 4.0f);
    // Without a result record only the owner comes back.
    EXPECT_EQ(physics->RaycastClosest({0, 0, -10}, {0, 0, 10}, 32, 65535, nullptr, near), wall);
    // With nothing ignored the planar cast reports the nearer box, and the far one reversed.
    EXPECT_EQ(physics->RaycastClosest2D({0, -10}, {0, 10}, 32, 65535, &result, nullptr), near);
    EXPECT_FLOAT_EQ(result.point.y, -1.0f);
    EXPECT_EQ(physics->RaycastClosest2D({0, 10}, {0, -10}, 32, 65535, &result, nullptr), wall);
    EXPECT_FLOAT_EQ(result.point.y, 6.0f);
    EXPECT_EQ(physics->RaycastClosest({0, 0, 10}, {0, 0, -10}, 32, 65535, &result, nullptr), wall);
    EXPECT_FLOAT_EQ(result.point.z, 6.0f);
    EXPECT_EQ(physics->RaycastClosest2D({0, -10}, {0, 10}, 32, 65535, &result, near), wall);
    EXPECT_FLOAT_EQ(result.point.y, 4.0f);
    EXPECT_FLOAT_EQ(result.normal.y, -1.0f);
    // A planar result keeps planar coordinates: world z is in point.y, and point.z is 0. Code that
    // takes the point back into the scene has to move y to z.
    EXPECT_EQ(result.point.z, 0.0f);
    EXPECT_EQ(physics->RaycastMulti({0, 0, -10}, {0, 0, 10}, 32, 65535, near),
              std::vector<uint32_t>{wall->GetSerial()});
}

// The closest cast still reports the hit point, but with a null owner. The lists hold owners or
// their serials, so a fixture without one adds no entry, not even a null, though the segment and
// the box both meet it.
TEST_F(Queries, AFixtureWithoutAnOwnerIsAHitWithNoOwner)
{
    StaticBox({0.0f, 0.0f, 0.0f}, 1, 255, nullptr);
    PhysicManager::RaycastResult result;
    EXPECT_EQ(physics->RaycastClosest2D({0, -10}, {0, 10}, 32, 65535, &result, nullptr), nullptr);
    EXPECT_TRUE(result.hit);
    EXPECT_FLOAT_EQ(result.point.y, -1.0f);
    EXPECT_TRUE(physics->RaycastMulti2D({0, -10}, {0, 10}, 32, 65535, nullptr).empty());
    EXPECT_TRUE(physics->Query2D({-5, -5}, {5, 5}, 32, 65535).empty());
}

TEST_F(Queries, TheAllHitsPlanarCastListsEveryEnemyOncePerFixture)
{
    // The ids are sorted before the comparison, so no order of the hits is promised. The expected
    // list is not sorted, which relies on serials rising as actors are created.
    std::vector<uint32_t> expected;
    for (float z : {-4.0f, 0.0f, 4.0f})
        expected.push_back(Enemy(0.0f, z)->GetSerial());
    std::vector<uint32_t> ids = physics->RaycastMulti2D({0, -10}, {0, 10}, 32, 65535, nullptr);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, expected);

    // An enemy with a static body besides its controller, both on the segment.
    Actor* armoured = Enemy(10.0f, 0.0f);
    PhysicBody* plate = MakeBody("test/plate");
    plate->Mass = 0.0f;
    Attach(armoured, plate, 1);
    ids = physics->RaycastMulti2D({10, -10}, {10, 10}, 32, 65535, nullptr);
    // One entry per fixture, not per actor: the controller and the plate each add the same serial.
    // A caller that wants distinct actors has to remove duplicates. Ignoring the actor drops both
    // entries.
    EXPECT_EQ(ids, (std::vector<uint32_t>{armoured->GetSerial(), armoured->GetSerial()}));
    EXPECT_EQ(physics->RaycastMulti2D({10, -10}, {10, 10}, 32, 65535, armoured), std::vector<uint32_t>{});
}

TEST_F(Queries, RaysAnswerNothingWhileSilencedButTheBoxQueryStillAnswers)
{
    Actor* owner = MakeActor({});
    StaticBox({0.0f, 0.0f, 0.0f}, 1, 255, owner);
    struct Case {
        const char* what;
        bool disableRaycasts, enabled;
    } cases[] = {{"DisableRaycasts", true, true}, {"Enabled false", false, false}};
    for (const Case& c : cases) {
        // The attributes' values, not the worlds: the body stays in them.
        physics->DisableRaycasts = c.disableRaycasts;
        physics->Enabled = c.enabled;
        PhysicManager::RaycastResult result;
        // Set to true beforehand so that the check proves a silenced ray clears the record, rather
        // than leaving an earlier hit in it.
        result.hit = true;
        EXPECT_EQ(physics->RaycastClosest({0, 0, -10}, {0, 0, 10}, 32, 65535, &result, nullptr), nullptr) << c.what;
        EXPECT_FALSE(result.hit) << c.what;
        result.hit = true;
        EXPECT_EQ(physics->RaycastClosest2D({0, -10}, {0, 10}, 32, 65535, &result, nullptr), nullptr) << c.what;
        EXPECT_FALSE(result.hit) << c.what;
        EXPECT_TRUE(physics->RaycastMulti({0, 0, -10}, {0, 0, 10}, 32, 65535, nullptr).empty()) << c.what;
        EXPECT_TRUE(physics->RaycastMulti2D({0, -10}, {0, 10}, 32, 65535, nullptr).empty()) << c.what;
        // Query2D does not look at either switch, and the body is still in the planar world, so
        // its owner is found in both cases.
        EXPECT_EQ(physics->Query2D({-5, -5}, {5, 5}, 32, 65535), std::vector<PluginNode*>{owner}) << c.what;
    }
    // The fields were written directly, so they are put back the same way, and teardown meets the
    // manager as SetUp left it.
    physics->DisableRaycasts = false;
    physics->Enabled = true;
}

TEST_F(Queries, DegenerateRaysAndBoxesMeetNothing)
{
    // The wide box covers -5 to 5 on both planar axes, so the point (1, 1) lies inside it: the
    // empty answers come from the zero length of the ray, not from a lack of anything to meet.
    StaticBox({0.0f, 0.0f, 0.0f}, 1, 255, MakeActor({}), {10.0f, 2.0f, 10.0f});
    PhysicManager::RaycastResult result;
    // Box2D would abort on a ray whose ends are equal.
    EXPECT_EQ(physics->RaycastClosest2D({1, 1}, {1, 1}, 32, 65535, &result, nullptr), nullptr);
    EXPECT_FALSE(result.hit);
    EXPECT_TRUE(physics->RaycastMulti2D({1, 1}, {1, 1}, 32, 65535, nullptr).empty());
    // Only the first box has lower at or below upper on both axes. The others are reversed in x,
    // in y and in both; the query does not swap the corners but finds nothing, although each would
    // cover the body if put in order.
    struct Case {
        Vector2 lower, upper;
        std::size_t found;
    } boxes[] = {{{-1, -1}, {1, 1}, 1}, {{1, -1}, {-1, 1}, 0}, {{-1, 1}, {1, -1}, 0}, {{2, 2}, {-2, -2}, 0}};
    for (const Case& c : boxes)
        EXPECT_EQ(physics->Query2D(c.lower, c.upper, 32, 65535).size(), c.found)
            << c.lower.x << "," << c.lower.y << " " << c.upper.x << "," << c.upper.y;
}

TEST_F(Queries, GhostsMeetThreeDimensionalRaysOnly)
{
    auto* description = static_cast<PhysicGhostObject*>(physics->GetOrCreate("PhysicGhostObject", "test/volume"));
    // The rays' mask 65535 includes group 64, and the 3D casts prove that the filter accepts the
    // ghost. The planar miss therefore means that it has no fixture there.
    description->ColGroup = 64;
    Actor* owner = MakeActor({0.0f, 0.0f, 3.0f});
    AttachResource(owner, description);
    EXPECT_EQ(physics->RaycastClosest({0, 0, -10}, {0, 0, 10}, 32, 65535, nullptr, nullptr), owner);
    EXPECT_EQ(physics->RaycastMulti({0, 0, -10}, {0, 0, 10}, 32, 65535, nullptr),
              std::vector<uint32_t>{owner->GetSerial()});
    EXPECT_EQ(physics->RaycastClosest2D({0, -10}, {0, 10}, 32, 65535, nullptr, nullptr), nullptr);
}
