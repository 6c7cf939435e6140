// Character controllers and ghost objects: the controller's circle and mass, sliding along a static
// box, controllers blocking or passing by their filters, owners moved by code, planar positions set
// out of the world, rebuilds; ghosts built from their kind, following their owner's moves only.
#include "PhysicsTestSupport.h"

#include "engine/physics/PhysicCharacterBullet.h"
#include "engine/physics/PhysicGhostObjectBullet.h"
#include "engine/runtime/math/Quaternion.h"

#include <box2d/box2d.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

using namespace Tessaly;
using namespace PhysicsTest;

namespace {

// Physics starts switched off, so tests attach and set up their actors first and call Enable(true)
// last, which builds the bodies. Coordinates are world units, and Box2D's plane is the world's x
// and z, so a planar y is an actor's z. The ghost tests run on this same fixture through the alias
// Ghosts.
class Controllers : public PhysicsTree {
protected:
    void SetUp() override
    {
        PhysicsTree::SetUp();
        // The expected distances rest on this frame length: a speed of 3 units per second covers 3
        // / 30 = 0.1 in one frame, and 90 frames make three seconds.
        frameSeconds = 1.0 / 30.0;
    }
    void Enable(bool enabled) { Scriptable::SetAttributeValue(SValue(enabled), physics, "Enabled", 0); }
    // A controller description of that size, attached to a new actor at (x, 0, z).
    PhysicCharacterBulletInstance* Controller(float x, float z, const Vector3& size = {1.0f, 2.0f, 1.0f})
    {
        auto* description = static_cast<PhysicCharacter*>(physics->GetOrCreate("PhysicCharacter", "test/walker"));
        description->InitSize = size;
        // The cast yields null when the attached resource is of another class; the first test
        // asserts against that, the later ones use the pointer directly.
        return dynamic_cast<PhysicCharacterBulletInstance*>(AttachResource(MakeActor({x, 0.0f, z}), description));
    }
    // A static box of that size on a new actor.
    Actor* StaticBox(const Vector3& position, const Vector3& size)
    {
        // The counter gives each box a name of its own, so setting mass and size for one box
        // cannot change the description of an earlier one. Mass and size are set before the
        // attach, and mass zero is what makes the box static.
        PhysicBody* body = MakeBody(("test/box" + std::to_string(boxes_++)).c_str());
        body->Mass = 0.0f;
        body->InitSize = size;
        Actor* actor = MakeActor(position);
        Attach(actor, body);
        return actor;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            Frame();
    }
    static float Radius(const PhysicCharacterBulletInstance* controller)
    {
        // Needs a built controller, as there is no fixture before physics is enabled. A Box2D
        // circle keeps its radius in m_radius, while a polygon keeps just a thin skin there, so a
        // box shape would fail the comparison with 0.5.
        return controller->GetFixture()->GetShape()->m_radius;
    }

private:
    int boxes_ = 0;
};

using Ghosts = Controllers;

Quaternion Yaw(float degrees)
{
    Quaternion q;
    Quaternion::FromEuler(degrees, 0.0f, 0.0f, q);
    return q;
}

} // namespace

TEST_F(Controllers, AControllerIsAUnitMassCircleOfHalfItsSizeWhateverTheOwnersScale)
{
    PhysicCharacterBulletInstance* controller = Controller(1.0f, 2.0f);
    ASSERT_NE(controller, nullptr);
    EXPECT_STREQ(controller->GetTypeName(), "PhysicCharacterBulletInstance");
    EXPECT_EQ(Scriptable::FindAttribute(controller, "Scale"), nullptr);
    Actor* owner = static_cast<Actor*>(controller->GetEntity());
    // Scaled before the first build, so that a radius multiplied by the owner's scale would come
    // out as 2.0 instead of 1.0 / 2 = 0.5.
    owner->SetScale({4.0f, 4.0f, 4.0f});
    Enable(true);
    b2Body* body = controller->GetBox2DBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetType(), b2_dynamicBody);
    EXPECT_EQ(Radius(controller), 0.5f);
    // Box2D would give a body without density no mass, and it would pass through static boxes.
    EXPECT_EQ(body->GetMass(), 1.0f);
    // The actor stands at (1, 0, 2): its x and z become the Box2D position and its height is
    // dropped.
    EXPECT_EQ(body->GetPosition(), b2Vec2(1.0f, 2.0f));
    // Nothing has set a filter yet, so these are the engine's defaults. Box2D's own default mask
    // is 0xFFFF, so 255 also shows that the engine's mask reached the fixture.
    EXPECT_EQ(body->GetFixtureList()->GetFilterData().categoryBits, 1);
    EXPECT_EQ(body->GetFixtureList()->GetFilterData().maskBits, 255);
    // The user data holds an untyped address, so it must be read back as the very type it was
    // stored as. The owner is cast to PluginNode first, because a base class pointer may differ
    // from the Actor pointer.
    EXPECT_EQ(reinterpret_cast<PluginNode*>(body->GetUserData().pointer), static_cast<PluginNode*>(owner));
    EXPECT_EQ(physics->GetDynamicsWorld()->getNumCollisionObjects(), 0) << "only in the Box2D world";

    // A new scale rebuilds the controller; the circle keeps its radius.
    owner->SetScale({0.5f, 0.5f, 0.5f});
    // The rebuild may replace the body, so from here on everything is read through the controller
    // and the old body pointer is left alone. A body count of 1 shows that the former body was
    // destroyed.
    Frame();
    ASSERT_NE(controller->GetFixture(), nullptr);
    EXPECT_EQ(Radius(controller), 0.5f);
    EXPECT_EQ(physics->GetBox2DWorld()->GetBodyCount(), 1);

    // A new filter word rebuilds it too.
    Scriptable::SetAttributeValue(SValue(int32_t(16)), controller, "ColGroup", 0);
    // No frame runs in between: the new filter has to be on the fixture as soon as the attribute
    // is set.
    EXPECT_EQ(controller->GetFixture()->GetFilterData().categoryBits, 16);
    owner->SetResource(nullptr);
    EXPECT_EQ(physics->GetBox2DWorld()->GetBodyCount(), 0);
    EXPECT_TRUE(physics->GetBodies().empty());
}

TEST_F(Controllers, DrivenDiagonallyIntoAStaticBoxItStopsAtTheFaceLessItsRadiusAndSlides)
{
    StaticBox({5.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 40.0f});  // the face at x = 4
    PhysicCharacterBulletInstance* controller = Controller(0.0f, 0.0f);
    Enable(true);
    controller->SetPlanarVelocity(2.0f, 2.0f);
    // Three seconds at 2 units per second would carry the controller 6 units on both axes. The box
    // stops x at 4 - 0.5 = 3.5, while y may run on to nearly 6. The box reaches 20 units to either
    // side, so the slide never gets past its end.
    Frames(90);
    const Vector2 reached = controller->GetPlanarPosition();
    EXPECT_NEAR(reached.x, 3.5f, 0.02f);
    // Tighter than the check above on the side of the box: at most 0.01 of sinking in is accepted.
    EXPECT_LE(reached.x, 3.51f);
    EXPECT_GT(reached.y, 5.0f) << "it slides along the face";
}

TEST_F(Controllers, ControllersBlockOrPassEachOtherByTheirFilters)
{
    struct Case {
        // Both controllers are in group 16. Mask 16 contains that bit and they collide; 16 & 8 is
        // 0, so with mask 8 they pass.
        int32_t mask;
        bool blocked;
    } cases[] = {{16, true}, {8, false}};
    for (const Case& c : cases) {
        // The mask also picks the lane, z = 160 or z = 80, which keeps the second pair clear of
        // the first, whose actors are still there.
        PhysicCharacterBulletInstance* left = Controller(-2.0f, float(c.mask) * 10.0f);
        PhysicCharacterBulletInstance* right = Controller(2.0f, float(c.mask) * 10.0f);
        for (PhysicCharacterBulletInstance* controller : {left, right}) {
            Scriptable::SetAttributeValue(SValue(int32_t(16)), controller, "ColGroup", 0);
            Scriptable::SetAttributeValue(SValue(c.mask), controller, "ColMask", 0);
        }
        Enable(true);
        left->SetPlanarVelocity(2.0f, 0.0f);
        right->SetPlanarVelocity(-2.0f, 0.0f);
        Frames(45);
        // In 1.5 seconds each would travel 3 units, from -2 to 1 and from 2 to -1, a gap of -2
        // once they have passed. Blocked, they stop two radii apart, at 1.0, and 0.98 leaves room
        // for the small overlap Box2D allows.
        const float gap = right->GetPlanarPosition().x - left->GetPlanarPosition().x;
        if (c.blocked)
            EXPECT_GT(gap, 0.98f) << c.mask;
        else
            EXPECT_LT(gap, -1.0f) << c.mask;
        Enable(false);
    }
}

TEST_F(Controllers, AnOwnerMovedByCodeIsPlacedThatFrameWithoutVelocityAndMovesAgainFromTheNext)
{
    PhysicCharacterBulletInstance* controller = Controller(0.0f, 0.0f);
    Enable(true);
    controller->SetPlanarVelocity(3.0f, 0.0f);
    Frames(10);
    EXPECT_GT(controller->GetPlanarPosition().x, 0.5f);

    // The owner is moved, not the controller, so the frame has to notice the change and carry it
    // to the body. The exact comparisons hold because no step adds its 0.1 to the new place.
    controller->GetEntity()->SetPosition({10.0f, 0.0f, 10.0f});
    Frame();
    EXPECT_EQ(controller->GetPlanarPosition().x, 10.0f);
    EXPECT_EQ(controller->GetPlanarPosition().y, 10.0f);
    EXPECT_EQ(controller->GetBox2DBody()->GetLinearVelocity(), b2Vec2(0.0f, 0.0f));
    Frame();
    EXPECT_EQ(controller->GetPlanarPosition().x, 10.0f) << "the teleport's frame carried no velocity";
    // No velocity is given again: the 3 units per second from the start outlast the teleport and
    // bring about one more unit in ten frames.
    Frames(10);
    EXPECT_GT(controller->GetPlanarPosition().x, 10.5f);
    EXPECT_EQ(controller->GetPlanarPosition().y, 10.0f);
}

// A velocity given between two frames moves the body in the next step, not a frame later.
TEST_F(Controllers, AVelocityGivenBetweenFramesMovesTheBodyInTheNextStep)
{
    PhysicCharacterBulletInstance* controller = Controller(0.0f, 0.0f);
    Enable(true);
    Frames(2);
    controller->SetPlanarVelocity(3.0f, 0.0f);
    Frame();
    // One step gives 3 / 30 = 0.1. A velocity applied a frame late would read 0 here, and a stop
    // applied a frame late would read 0.2 below.
    EXPECT_NEAR(controller->GetPlanarPosition().x, 0.1f, 1e-4f);
    controller->SetPlanarVelocity(0.0f, 0.0f);
    Frame();
    EXPECT_NEAR(controller->GetPlanarPosition().x, 0.1f, 1e-4f) << "it stops in the step after the stop";
}

TEST_F(Controllers, APlanarPositionSetOutOfTheWorldIsOnlyStored)
{
    PhysicCharacterBulletInstance* controller = Controller(1.0f, 2.0f);
    controller->SetPlanarPosition(7.0f, 8.0f);
    EXPECT_EQ(controller->GetPlanarPosition().x, 7.0f);
    EXPECT_EQ(controller->GetPlanarPosition().y, 8.0f);
    EXPECT_EQ(controller->GetBox2DBody(), nullptr);

    // Building takes the owner's place (1, 2), so the stored (7, 8) is lost. Once the body exists,
    // setting a planar position moves it at once, without a frame.
    Enable(true);
    ASSERT_NE(controller->GetBox2DBody(), nullptr);
    EXPECT_EQ(controller->GetBox2DBody()->GetPosition(), b2Vec2(1.0f, 2.0f)) << "built at the owner";
    controller->SetPlanarPosition(5.0f, 6.0f);
    EXPECT_EQ(controller->GetBox2DBody()->GetPosition(), b2Vec2(5.0f, 6.0f));
    EXPECT_EQ(controller->GetBox2DBody()->GetAngle(), 0.0f);
}

TEST_F(Ghosts, AGhostIsAStaticKinematicVolumeWithoutResponseAtItsOwnersPlace)
{
    auto* description = static_cast<PhysicGhostObject*>(physics->GetOrCreate("PhysicGhostObject", "test/ghost"));
    description->InitSize = {2.0f, 2.0f, 2.0f};
    description->ColGroup = 64;
    description->ColMask = 32;
    Actor* owner = MakeActor({3.0f, 1.0f, 4.0f});
    owner->SetRotation(Yaw(90.0f));
    auto* ghost = dynamic_cast<PhysicGhostObjectBulletInstance*>(AttachResource(owner, description));
    ASSERT_NE(ghost, nullptr);
    Enable(true);
    // Held as the base type so that upcast has something to prove: it returns null for an object
    // that is not a ghost.
    btCollisionObject* object = ghost->GetGhost();
    ASSERT_NE(object, nullptr);
    EXPECT_NE(btGhostObject::upcast(object), nullptr);
    // Compared as a whole, so an extra flag fails as well. Without contact response Bullet still
    // finds overlaps but pushes nothing apart.
    EXPECT_EQ(object->getCollisionFlags(), btCollisionObject::CF_STATIC_OBJECT |
                                               btCollisionObject::CF_KINEMATIC_OBJECT |
                                               btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // Bullet keeps the filter on the broadphase proxy, which an object has while it is in a world.
    EXPECT_EQ(object->getBroadphaseHandle()->m_collisionFilterGroup, 64);
    EXPECT_EQ(object->getBroadphaseHandle()->m_collisionFilterMask, 32);
    EXPECT_EQ(object->getWorldTransform().getOrigin(), btVector3(3.0f, 1.0f, 4.0f));
    const Quaternion& turn = owner->Rot;
    EXPECT_EQ(object->getWorldTransform().getRotation(), btQuaternion(turn.x, turn.y, turn.z, turn.w));
    EXPECT_EQ(physics->GetBox2DWorld()->GetBodyCount(), 0) << "only in the Bullet world";
}

TEST_F(Ghosts, AGhostOfKindMeshHasNoGhost)
{
    auto* description = static_cast<PhysicGhostObject*>(physics->GetOrCreate("PhysicGhostObject", "test/meshghost"));
    Scriptable::SetAttributeValue(SValue("Mesh"), description, "Shape", 0);
    EXPECT_EQ(description->Shape, 4u);
    auto* ghost = dynamic_cast<PhysicGhostObjectBulletInstance*>(AttachResource(MakeActor({}), description));
    ASSERT_NE(ghost, nullptr);
    Enable(true);
    // Being in the world is a state of the instance and does not promise a Bullet object, so
    // callers of GetGhost must expect null. The closing frame checks that an update copes with
    // that.
    EXPECT_TRUE(ghost->IsInWorld());
    EXPECT_FALSE(ghost->IsBuilt());
    EXPECT_EQ(ghost->GetGhost(), nullptr);
    EXPECT_EQ(physics->GetDynamicsWorld()->getNumCollisionObjects(), 0);
    Frame();
}

TEST_F(Ghosts, AGhostFollowsItsOwnersMovesWithoutRotationAndIgnoresItsTurns)
{
    auto* description = static_cast<PhysicGhostObject*>(physics->GetOrCreate("PhysicGhostObject", "test/follower"));
    Actor* owner = MakeActor({1.0f, 0.0f, 1.0f});
    owner->SetRotation(Yaw(30.0f));
    auto* ghost = dynamic_cast<PhysicGhostObjectBulletInstance*>(AttachResource(owner, description));
    Enable(true);
    Frames(3);
    // A copy, not a reference, since the ghost's own transform is compared with it after later
    // frames.
    const btTransform placed = ghost->GetGhost()->getWorldTransform();
    EXPECT_EQ(placed.getOrigin(), btVector3(1.0f, 0.0f, 1.0f));

    owner->SetRotation(Yaw(120.0f));
    Frames(3);
    EXPECT_EQ(ghost->GetGhost()->getWorldTransform().getOrigin(), placed.getOrigin());
    EXPECT_EQ(ghost->GetGhost()->getWorldTransform().getRotation(), placed.getRotation());

    owner->SetPosition({6.0f, 2.0f, -3.0f});
    Frames(2);
    EXPECT_EQ(ghost->GetGhost()->getWorldTransform().getOrigin(), btVector3(6.0f, 2.0f, -3.0f));
    // The move resets the rotation to identity: neither the 30 degrees it was built with nor the
    // owner's present 120 remain.
    EXPECT_EQ(ghost->GetGhost()->getWorldTransform().getRotation(), btQuaternion::getIdentity());
}
