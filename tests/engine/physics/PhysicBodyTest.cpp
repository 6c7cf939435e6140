// Physic bodies on entities: size defaults, compounds of several instances, static and dynamic
// bodies following code that moves their owner, what a step sets on the owner, pending forces, the
// mixing warnings and bodies taken from the spare list.
#include "PhysicsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WaitUntil.h"

#include "engine/physics/PhysicCharacterBullet.h"
#include "engine/physics/PhysicStepping.h"

#include <box2d/box2d.h>
#include <btBulletDynamicsCommon.h>

using namespace Tessaly;
using namespace PhysicsTest;

namespace {

// Switches physics through the scripted attribute. Switching on builds the bodies of instances
// already attached; switching off takes them out again, after which GetRigidBody returns null.
void Enable(PhysicManagerBullet* physics, bool enabled)
{
    Scriptable::SetAttributeValue(SValue(enabled), physics, "Enabled", 0);
}

// Needs a built rigid body: instances that are merged, refused or attached while physics is off
// have none, and the pointer is not checked here.
btVector3 Origin(const PhysicBodyBulletInstance* instance)
{
    return instance->GetRigidBody()->getWorldTransform().getOrigin();
}

} // namespace

TEST_F(PhysicsTree, WithoutASizeTheBodyTakesTheOwnersBoxAndCentresOnIt)
{
    PhysicBody* body = MakeBody("test/sizeless");
    // A zero size stands for "not given", which makes the body fall back on its owner's box.
    body->InitSize = {0.0f, 0.0f, 0.0f};
    Actor* actor = MakeActor({0.0f, 0.0f, 0.0f});
    actor->SetBoundingBoxType(Entity::BOX_MANUAL);
    // Index 0 sets the low corner and index 1 the high one. From (-1, 0, -2) to (3, 2, 2) the size
    // is 3 - (-1) = 4, 2 - 0 = 2 and 2 - (-2) = 4, and the centre, which becomes the instance's
    // local position, is (1, 1, 0).
    Scriptable::SetAttributeValue(SValue(Vector3{-1.0f, 0.0f, -2.0f}), actor, "BoundingBox", 0);
    Scriptable::SetAttributeValue(SValue(Vector3{3.0f, 2.0f, 2.0f}), actor, "BoundingBox", 1);
    PhysicBodyBulletInstance* instance = Attach(actor, body);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->Size.x, 4.0f);
    EXPECT_EQ(instance->Size.y, 2.0f);
    EXPECT_EQ(instance->Size.z, 4.0f);
    EXPECT_EQ(instance->Pos.x, 1.0f);
    EXPECT_EQ(instance->Pos.y, 1.0f);
    EXPECT_EQ(instance->Pos.z, 0.0f);
    // Nothing above sets the group or the mask, so these are the values an instance starts with.
    EXPECT_EQ(instance->ColGroup, 1);
    EXPECT_EQ(instance->ColMask, 255);
}

TEST_F(PhysicsTree, ThreeCompoundInstancesBuildOneCompoundOnTheFirstWithOnePlanarBody)
{
    Actor* actor = MakeActor({2.0f, 0.0f, 3.0f});
    PhysicBodyBulletInstance* parts[3];
    const int groups[3] = {1, 8, 16};
    for (int i = 0; i < 3; ++i) {
        PhysicBody* body = MakeBody(("test/part" + std::to_string(i)).c_str());
        // Zero mass makes the parts static, the kind of body that also gets a planar Box2D body.
        body->Mass = 0.0f;
        parts[i] = Attach(actor, body, i);
        ASSERT_NE(parts[i], nullptr);
        // Groups, masks and positions are set before physics is enabled, because that is when the
        // compound is built from them. The combined values are the bitwise OR over the parts:
        // groups 1 | 8 | 16 = 25 and masks 2 | 16 | 32 = 50.
        parts[i]->ColGroup = groups[i];
        parts[i]->ColMask = groups[i] * 2;
        parts[i]->SetPosition({float(i), 0.0f, 0.0f});
    }
    Enable(physics, true);

    btRigidBody* rigid = parts[0]->GetRigidBody();
    ASSERT_NE(rigid, nullptr);
    ASSERT_TRUE(rigid->getCollisionShape()->isCompound());
    EXPECT_EQ(static_cast<btCompoundShape*>(rigid->getCollisionShape())->getNumChildShapes(), 3);
    EXPECT_EQ(parts[0]->GetCombinedGroup(), 1 | 8 | 16);
    EXPECT_EQ(parts[0]->GetCombinedMask(), 2 | 16 | 32);
    EXPECT_EQ(rigid->getBroadphaseHandle()->m_collisionFilterGroup, 1 | 8 | 16);
    // The later parts own no body of either kind. Their shapes live in the first instance's
    // compound, so code that needs the body has to ask the first.
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(parts[i]->IsMerged()) << i;
        EXPECT_EQ(parts[i]->GetRigidBody(), nullptr) << i;
        EXPECT_EQ(parts[i]->GetBox2DBody(), nullptr) << i;
    }
    b2Body* planar = parts[0]->GetBox2DBody();
    ASSERT_NE(planar, nullptr);
    int fixtures = 0;
    for (b2Fixture* fixture = planar->GetFixtureList(); fixture; fixture = fixture->GetNext())
        ++fixtures;
    // One fixture for each part, all on the single planar body.
    EXPECT_EQ(fixtures, 3);
    EXPECT_EQ(physics->GetBox2DWorld()->GetBodyCount(), 1);
    // The planar world is seen from above: its x is the world's x and its y is the world's z, so
    // the actor at (2, 0, 3) gives (2, 3).
    EXPECT_EQ(planar->GetPosition().x, 2.0f);
    EXPECT_EQ(planar->GetPosition().y, 3.0f);
    EXPECT_EQ(physics->GetDynamicsWorld()->getNumCollisionObjects(), 1);
}

TEST_F(PhysicsTree, ADynamicBodyBecomesCompoundWhenItsShapeIsBuilt)
{
    PhysicBody* body = MakeBody("test/loner");
    body->Compound = false;
    Attach(MakeActor({0.0f, 0.0f, 0.0f}), body);
    // Attaching alone leaves the flag as it was. Enabling physics builds the shape, and that
    // writes true into the master itself, not into the instance.
    EXPECT_FALSE(body->Compound);
    Enable(physics, true);
    EXPECT_TRUE(body->Compound);
}

TEST_F(PhysicsTree, AStaticBodyIsRebuiltAtOnceWhereCodeMovesItsOwner)
{
    PhysicBody* body = MakeBody("test/wall");
    body->Mass = 0.0f;
    Actor* actor = MakeActor({0.0f, 0.0f, 0.0f});
    PhysicBodyBulletInstance* wall = Attach(actor, body);
    Enable(physics, true);
    Frame();
    actor->SetPosition({5.0f, 0.0f, -2.0f});
    // The owner's update is enough to move both bodies: no physics update runs between the move
    // and the checks. The planar y is again the world's z, here -2.
    actor->Update();
    ASSERT_NE(wall->GetRigidBody(), nullptr);
    EXPECT_EQ(Origin(wall), btVector3(5.0f, 0.0f, -2.0f));
    ASSERT_NE(wall->GetBox2DBody(), nullptr);
    EXPECT_EQ(wall->GetBox2DBody()->GetPosition().x, 5.0f);
    EXPECT_EQ(wall->GetBox2DBody()->GetPosition().y, -2.0f);
}

TEST_F(PhysicsTree, ADynamicBodyDrivesItsOwnerAndJumpsWhereCodeMovesItAtTheNextAfterStep)
{
    Actor* actor = MakeActor({0.0f, 10.0f, 0.0f});
    PhysicBodyBulletInstance* box = Attach(actor, MakeBody("test/falling"));
    Enable(physics, true);
    // 20 frames of 1/60 s are a third of a second, time enough to fall the 0.2 units that the next
    // check asks for.
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_LT(actor->Pos.y, 9.8f) << "the falling body drives its owner";
    // The owner's place is taken from the body, so the two are compared exactly and not within a
    // tolerance.
    EXPECT_EQ(actor->Pos.y, Origin(box).y());

    actor->SetPosition({3.0f, 20.0f, 0.0f});
    // Unlike a static body, a dynamic one is only marked here. The physics update that follows
    // moves it, clears the mark and sets its velocity to zero.
    actor->Update();
    EXPECT_TRUE(box->IsSyncPending());
    EXPECT_NE(Origin(box), btVector3(3.0f, 20.0f, 0.0f)) << "not before the after-step pass";
    physics->Update();
    EXPECT_FALSE(box->IsSyncPending());
    EXPECT_EQ(Origin(box), btVector3(3.0f, 20.0f, 0.0f));
    EXPECT_EQ(box->GetRigidBody()->getLinearVelocity(), btVector3(0.0f, 0.0f, 0.0f));
    // Runs the owner once more after the jump, since a body still at its old place would pull the
    // owner back to it.
    actor->Update();
    EXPECT_EQ(actor->Pos.y, 20.0f) << "the owner stays where code put it";
}

// The instance's load marks its transform for a new world matrix, on a loader thread at a moment
// of its own (a late one on a busy machine); only a changed local transform rebuilds the body, which
// would stop it where it is.
TEST_F(PhysicsTree, AFallingBodyKeepsItsSpeedThroughItsLoadAndIsRebuiltWhenItsLocalPlaceChanges)
{
    Actor* actor = MakeActor({0.0f, 10.0f, 0.0f});
    PhysicBodyBulletInstance* box = Attach(actor, MakeBody("test/late"));
    Enable(physics, true);
    for (int i = 0; i < 20; ++i)
        Frame();
    // The speed is negative while falling, so below "less than speed" means falling faster and
    // "greater than speed" means falling slower.
    const float speed = box->GetRigidBody()->getLinearVelocity().y();
    ASSERT_LT(speed, -1.0f);

    box->onLoad();
    Frame();
    Frame();  // two frames of 1/60 s take one step
    EXPECT_LT(box->GetRigidBody()->getLinearVelocity().y(), speed) << "still falling, and faster";

    box->SetPosition({0.0f, 0.5f, 0.0f});
    Frame();
    btCollisionShape* shape = box->GetRigidBody()->getCollisionShape();
    ASSERT_TRUE(shape->isCompound());
    // The shape is a compound even with one part, and the part's local place is kept in the child
    // transform.
    EXPECT_EQ(static_cast<btCompoundShape*>(shape)->getChildTransform(0).getOrigin().y(), 0.5f)
        << "rebuilt with the new local place";
    EXPECT_GT(box->GetRigidBody()->getLinearVelocity().y(), speed) << "a rebuild keeps only the momentum as force";
}

TEST_F(PhysicsTree, AMergedInstanceMovedOnItsOwnerHasTheCompoundRebuilt)
{
    Actor* actor = MakeActor({0.0f, 10.0f, 0.0f});
    PhysicBodyBulletInstance* first = Attach(actor, MakeBody("test/hull"), 0);
    PhysicBodyBulletInstance* second = Attach(actor, MakeBody("test/turret"), 1);
    Enable(physics, true);
    Frame();
    ASSERT_TRUE(second->IsMerged());
    // The second instance has no body of its own, so its move can only show in the compound held
    // by the first, where it is child 1.
    second->SetPosition({0.0f, 2.0f, 0.0f});
    Frame();
    Frame();
    btCollisionShape* shape = first->GetRigidBody()->getCollisionShape();
    ASSERT_TRUE(shape->isCompound());
    auto* compound = static_cast<btCompoundShape*>(shape);
    ASSERT_EQ(compound->getNumChildShapes(), 2);
    EXPECT_EQ(compound->getChildTransform(1).getOrigin().y(), 2.0f);
}

TEST_F(PhysicsTree, ASleepingBodyLeavesItsOwnerAloneUntilAForceWakesIt)
{
    // One step a frame: a force applied after a frame's step acts in the next one.
    frameSeconds = 1.0 / 30.0;
    PhysicBody* ground = MakeBody("test/ground");
    ground->Mass = 0.0f;
    // The slab is 1 thick and its owner stands at -0.5, so its top lies at y = 0.
    ground->InitSize = {20.0f, 1.0f, 20.0f};
    Attach(MakeActor({0.0f, -0.5f, 0.0f}), ground);
    Actor* actor = MakeActor({0.0f, 0.6f, 0.0f});
    PhysicBodyBulletInstance* box = Attach(actor, MakeBody("test/resting"));
    Enable(physics, true);
    // Stops as soon as Bullet puts the box to sleep. At 1/30 s a frame, the limit of 300 frames
    // allows it ten seconds.
    for (int i = 0; i < 300 && box->GetRigidBody()->isActive(); ++i)
        Frame();
    ASSERT_FALSE(box->GetRigidBody()->isActive()) << "the box comes to rest and sleeps";
    const float rest = actor->Pos.y;
    EXPECT_EQ(rest, Origin(box).y());

    // A sleeping body is not read: a place given to it behind the manager's back stays unseen.
    box->GetRigidBody()->getWorldTransform().setOrigin(btVector3(0.0f, 3.0f, 0.0f));
    Frame();
    EXPECT_EQ(actor->Pos.y, rest);
    // Puts the body back where it slept, so that the rise checked below comes from the force and
    // not from the planted height of 3.
    box->GetRigidBody()->getWorldTransform().setOrigin(btVector3(0.0f, rest, 0.0f));

    SValue upward(Vector3{0.0f, 600.0f, 0.0f});
    // The force goes through the scripted method, which has to wake the body as well: a body left
    // asleep would not be moved by the step or read afterwards.
    Scriptable::CallMethod(box, "ApplyForce", 1, &upward);
    Frame();
    Frame();
    EXPECT_TRUE(box->GetRigidBody()->isActive());
    EXPECT_GT(actor->Pos.y, rest) << "the woken body drives its owner again";
    EXPECT_EQ(actor->Pos.y, Origin(box).y());
}

TEST_F(PhysicsTree, AnAwakeBodyTheStepLeavesInPlaceSetsOnlyWhatChangedOnItsOwner)
{
    // Without gravity and at rest the body stays awake and every step signals it, unmoved.
    Actor* actor = MakeActor({0.0f, 5.0f, 0.0f});
    PhysicBodyBulletInstance* box = Attach(actor, MakeBody("test/floating"));
    Enable(physics, true);
    btRigidBody* rigid = box->GetRigidBody();
    ASSERT_NE(rigid, nullptr);
    rigid->setGravity(btVector3(0.0f, 0.0f, 0.0f));
    rigid->setActivationState(DISABLE_DEACTIVATION);
    Frame();
    // A frame's time does not always reach a whole step: three frames surely hold one.
    auto stepThenDrive = [&] {
        for (int i = 0; i < 3; ++i)
            physics->Update();
        box->Update();
    };
    stepThenDrive();
    EXPECT_EQ(actor->m_pendingChanges, 0) << "a pose the step did not change marks nothing";

    rigid->setLinearVelocity(btVector3(1.0f, 0.0f, 0.0f));
    stepThenDrive();
    // Compared for equality, so a rotation flag set beside the position flag would fail the test
    // too.
    EXPECT_EQ(actor->m_pendingChanges, Entity::CHANGE_POSITION) << "a slide changes no rotation";
    EXPECT_GT(actor->Pos.x, 0.0f);
    EXPECT_EQ(actor->Pos.x, Origin(box).x());
}

TEST_F(PhysicsTree, AForceGivenOutOfTheWorldIsAppliedByTheFirstAfterStepInIt)
{
    PhysicBodyBulletInstance* box = Attach(MakeActor({0.0f, 0.0f, 0.0f}), MakeBody("test/pushed"));
    // The pending force is a running sum over the rows: 10 from a vector, still 10 after two
    // numbers, 10 + 5 = 15 after three numbers, and still 15 after a call without arguments. Each
    // y is the sum after its row, so the rows cannot be reordered freely.
    struct Case {
        std::vector<SValue> arguments;
        float y;
    } cases[] = {
        {{SValue(Vector3{0.0f, 10.0f, 0.0f})}, 10.0f},
        {{SValue(1.0f), SValue(2.0f)}, 10.0f},  // two arguments: nothing
        {{SValue(0.0f), SValue(5.0f), SValue(0.0f)}, 15.0f},
        {{}, 15.0f},
    };
    for (Case& c : cases) {
        Scriptable::CallMethod(box, "ApplyForce", int(c.arguments.size()), c.arguments.data());
        EXPECT_EQ(box->GetPendingForce().y, c.y) << c.arguments.size();
    }
    Enable(physics, true);
    ASSERT_NE(box->GetRigidBody(), nullptr);
    EXPECT_EQ(box->GetPendingForce().y, 15.0f) << "kept until the body is in a world";
    physics->Update();
    // The sum moves over to the rigid body and the pending force is emptied, so that a later pass
    // does not apply it a second time.
    EXPECT_EQ(box->GetRigidBody()->getTotalForce(), btVector3(0.0f, 15.0f, 0.0f));
    EXPECT_EQ(box->GetPendingForce().y, 0.0f);
}

TEST_F(PhysicsTree, AMovingBodyTakenOutKeepsItsMomentumAsPendingForce)
{
    PhysicBody* body = MakeBody("test/heavy");
    body->Mass = 2.0f;
    PhysicBodyBulletInstance* box = Attach(MakeActor({0.0f, 0.0f, 0.0f}), body);
    Enable(physics, true);
    box->GetRigidBody()->setLinearVelocity(btVector3(3.0f, 0.0f, 0.0f));
    // Disabling destroys the rigid body and its velocity with it. What is kept is mass times
    // velocity, 2 * 3 = 6 along x.
    Enable(physics, false);
    EXPECT_EQ(box->GetRigidBody(), nullptr);
    EXPECT_EQ(box->GetPendingForce().x, 6.0f);
}

TEST_F(PhysicsTree, MixingKindsOfBodyOnOneEntityWarnsAndBuildsNoBody)
{
    // Each row expects two warnings, one when the second body is attached and one when the shape
    // is built on enabling. The texts are matched with the method name and the number in brackets,
    // so a change to the logged text has to be made here as well.
    struct Case {
        const char* name;
        float mass;
        bool kinematic;
        const char* attachWarning;
        const char* shapeWarning;
    } cases[] = {
        {"test/kinematic", 1.0f, true,
         "Tessaly::PhysicBodyBulletInstance::onAttach(257)->Warning: You cannot mix kinematic with non kinematic shapes",
         "Tessaly::PhysicBodyBulletInstance::_CreateShape(317)->Warning: You cannot mix kinematic with non kinematic "
         "shapes"},
        {"test/static", 0.0f, false,
         "Tessaly::PhysicBodyBulletInstance::onAttach(264)->Warning: You cannot mix static with dynamic shapes",
         "Tessaly::PhysicBodyBulletInstance::_CreateShape(332)->Warning: You cannot mix static with dynamic shapes"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each row, so that a warning from the row before cannot satisfy this
        // one.
        TestSupport::LogCapture log;
        Actor* actor = MakeActor({0.0f, 0.0f, 0.0f});
        PhysicBodyBulletInstance* first = Attach(actor, MakeBody("test/plain"));
        PhysicBody* other = MakeBody(c.name);
        other->Mass = c.mass;
        other->Kinematic = c.kinematic;
        PhysicBodyBulletInstance* second = Attach(actor, other, 1);
        EXPECT_TRUE(log.Has(c.attachWarning)) << c.name;
        // The refused instance is missing from the manager's list, while the one attached before
        // it stays listed exactly once.
        const std::vector<IPhysicBody*> bodies = physics->GetBodies();
        EXPECT_EQ(std::count(bodies.begin(), bodies.end(), second), 0) << c.name;
        EXPECT_EQ(std::count(bodies.begin(), bodies.end(), first), 1) << c.name;
        Enable(physics, true);
        EXPECT_TRUE(log.Has(c.shapeWarning)) << c.name;
        // The first instance suffers too: with mixed kinds on the entity no shape is built at all,
        // so neither of the two enters the world.
        EXPECT_EQ(first->GetRigidBody(), nullptr) << c.name;
        EXPECT_FALSE(first->IsInWorld()) << c.name;
        EXPECT_FALSE(second->IsInWorld()) << c.name;
        // Physics is off again before the next row, whose instances must be attached first and
        // built afterwards.
        Enable(physics, false);
    }
}

TEST_F(PhysicsTree, ABodyRefusedAtAttachIsNeitherBuiltNorInTheWorld)
{
    // Here physics is already on, so the first body is built as soon as it is attached, and the
    // second is refused beside a body that exists.
    Enable(physics, true);
    Actor* actor = MakeActor({0.0f, 0.0f, 0.0f});
    PhysicBodyBulletInstance* first = Attach(actor, MakeBody("test/plain"));
    ASSERT_NE(first->GetRigidBody(), nullptr);
    PhysicBody* other = MakeBody("test/static");
    other->Mass = 0.0f;
    TestSupport::LogCapture log;
    PhysicBodyBulletInstance* second = Attach(actor, other, 1);
    EXPECT_TRUE(log.Has("Tessaly::PhysicBodyBulletInstance::onAttach(264)->Warning: You cannot mix static with dynamic "
                        "shapes"));
    EXPECT_EQ(log.CountContaining("You cannot mix"), 1);
    EXPECT_FALSE(second->IsInWorld());
    EXPECT_EQ(second->GetRigidBody(), nullptr);
    // Asking for the world explicitly does not get round the refusal. It also logs nothing new:
    // the count of warnings stays at 1.
    second->SetInWorld(true);
    EXPECT_FALSE(second->IsInWorld());
    EXPECT_EQ(log.CountContaining("You cannot mix"), 1);
}

// A body its owner lets go keeps its momentum as pending force and goes to its master's spare
// list; the next owner that takes it gets a body at rest, and so does a controller's next owner.
TEST_F(PhysicsTree, ABodyOrControllerTakenFromTheSpareListStartsAtRest)
{
    PhysicBody* body = MakeBody("test/reused");
    auto* description = static_cast<PhysicCharacter*>(physics->GetOrCreate("PhysicCharacter", "test/reusedWalker"));
    for (Resource* master : {static_cast<Resource*>(body), static_cast<Resource*>(description)}) {
        master->Load();  // only a loaded master keeps spare instances
        ASSERT_TRUE(TestSupport::WaitUntil([master] { return master->GetLoadingState() == LS_LOADED; }));
        // The spares it makes of its own are taken away, so that the next owner gets the one let go.
        while (master->GetCachedCount() > 0) {
            // CreateInstance takes a spare from the list while there is one. Without the destroy
            // flag, Delete would put it back and this loop would not end.
            ResourceInstance* spare = master->CreateInstance();
            spare->SetDestroyOnDelete(true);
            spare->Delete();
        }
    }
    Enable(physics, true);
    Actor* first = MakeActor({0.0f, 0.0f, 0.0f});
    PhysicBodyBulletInstance* box = Attach(first, body);
    ASSERT_NE(box->GetRigidBody(), nullptr);
    // Gives the body momentum and a torque, and the controller below a planar velocity: three
    // kinds of state that could leak to the next owner.
    box->GetRigidBody()->setLinearVelocity(btVector3(3.0f, 0.0f, 0.0f));
    box->ApplyTorque({0.0f, 2.0f, 0.0f});
    auto* walker = dynamic_cast<PhysicCharacterBulletInstance*>(AttachResource(first, description, 1));
    ASSERT_NE(walker, nullptr);
    walker->SetPlanarVelocity(4.0f, -1.0f);

    // This clears slot 0, which holds the body; the controller in slot 1 is let go through the
    // attribute.
    first->SetResource(nullptr);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(nullptr)), first, "Resource", 1);
    // The list must hold this one instance and no other; otherwise the second actor could be given
    // a different one and the checks below would prove nothing.
    ASSERT_EQ(body->GetCachedInstances(), std::vector<ResourceInstance*>{box});
    ASSERT_NE(box->GetPendingForce().x, 0.0f) << "the momentum is kept while the body waits";

    Actor* second = MakeActor({5.0f, 0.0f, 0.0f});
    // The same pointers come back, so the zeros that follow are the result of a reset and not of
    // new objects.
    ASSERT_EQ(Attach(second, body), box);
    ASSERT_EQ(AttachResource(second, description, 1), walker);
    EXPECT_TRUE(box->GetPendingForce().IsZero());
    EXPECT_TRUE(box->GetPendingTorque().IsZero());
    EXPECT_EQ(walker->GetPlanarVelocity().x, 0.0f);
    EXPECT_EQ(walker->GetPlanarVelocity().y, 0.0f);
    // A whole step: only gravity moves the body.
    frameSeconds = kPhysicStep;
    Frame();
    const btVector3 velocity = box->GetRigidBody()->getLinearVelocity();
    // A leftover push along x would show up here as speed, and a leftover torque as spin two lines
    // further down. Gravity acts along y alone, so x and z can be compared with zero exactly.
    EXPECT_EQ(velocity.x(), 0.0f);
    EXPECT_EQ(velocity.z(), 0.0f);
    EXPECT_EQ(box->GetRigidBody()->getAngularVelocity(), btVector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(second->Pos.x, 5.0f);
}
