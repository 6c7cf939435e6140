// The physics manager: its place and classes in the tree, its switches, the collision groups, the
// worlds it builds, the body list and the step task.
#include "PhysicsTestSupport.h"

#include "engine/physics/CollisionGroups.h"
#include "engine/physics/PhysicCharacterBullet.h"
#include "engine/physics/PhysicGhostObjectBullet.h"
#include "engine/physics/PhysicRigidBodyBullet.h"
#include "platform/Thread.h"
#include "tests/support/WaitUntil.h"

#include <box2d/box2d.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <LinearMath/btPoolAllocator.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

using namespace Tessaly;
using namespace PhysicsTest;

TEST_F(PhysicsTree, TheSevenKeysHoldTheBackEndsClassesAndEveryFlagReadsFalse)
{
    EXPECT_EQ(PluginNode::FindChild(root, "PhysicManager"), physics);
    EXPECT_STREQ(physics->GetTypeName(), "PhysicManagerBullet");
    EXPECT_STREQ(physics->GetResourceType(), "Physic");
    // Left is the key a class is looked up by, right the type name its node reports. The size
    // check before the loop catches a child that this table does not list.
    const std::pair<const char*, const char*> classes[] = {
        {"PhysicRigidBody", "PhysicRigidBodyBullet"},
        {"PhysicCharacter", "PhysicCharacterBullet"},
        {"PhysicCharacterInstance", "PhysicCharacterBulletInstance"},
        {"PhysicGhostObject", "PhysicGhostObjectBullet"},
        {"PhysicGhostObjectInstance", "PhysicGhostObjectBulletInstance"},
        {"PhysicBody", "PhysicBodyBullet"},
        {"PhysicBodyInstance", "PhysicBodyInstanceBullet"},
    };
    EXPECT_EQ(physics->GetChildren().size(), std::size(classes));
    for (const auto& [key, display] : classes) {
        PluginNode* node = PluginNode::FindChild(physics, key);
        ASSERT_NE(node, nullptr) << key;
        EXPECT_STREQ(node->GetTypeName(), display) << key;
    }
    for (const char* flag : {"Enabled", "DisableRaycasts", "Paused", "Debug", "BulletDebug", "B2Debug", "MultiThreaded"})
        EXPECT_FALSE(Scriptable::GetAttributeValue(physics, flag, 0).ToBool()) << flag;
    EXPECT_FALSE(physics->IsEnabled());
}

TEST_F(PhysicsTree, TheEngineGroupsComeOnceAndA32ndNameIsRefused)
{
    // The bits expected below depend on this count, since a new name takes the bit at the index of
    // the next free place: with three registered, the next one gets 1 << 3 = 8.
    ASSERT_EQ(CollisionGroupRegistry::Count(), 3);
    physics->Start();
    EXPECT_EQ(CollisionGroupRegistry::Count(), 3) << "a second Start registers nothing";
    const std::pair<const char*, uint32_t> groups[] = {
        {"Static", 1},   {"Dynamic", 2},    {"Kinematic", 4}, {"Player", 8},  {"Enemies", 16},
        {"Bullets", 32}, {"BodyParts", 64}, {"Ground", 128},  {"Blood", 256}, {"Shield", 512},
    };
    // Adding a known name returns the bit it already has. Ten names raise the count from 3 to 10,
    // so seven of them are new here.
    for (const auto& [name, bit] : groups)
        EXPECT_EQ(AddCollisionGroup(name), bit) << name;
    EXPECT_EQ(CollisionGroupRegistry::Count(), 10);
    for (int i = 10; i < kMaxCollisionGroups; ++i)
        EXPECT_EQ(AddCollisionGroup(("Group" + std::to_string(i)).c_str()), 1u << i);
    // Zero is the refusal, as no group has an empty bit. A caller that ignores it ends up with a
    // group that matches no mask.
    EXPECT_EQ(AddCollisionGroup("OneTooMany"), 0u);
    EXPECT_EQ(CollisionGroupRegistry::Count(), kMaxCollisionGroups);
    EXPECT_EQ(CollisionGroupRegistry::NameAt(9), "Shield");
}

TEST_F(PhysicsTree, TheWorldsAreBuiltWithTheirFigures)
{
    btDiscreteDynamicsWorld* world = physics->GetDynamicsWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(physics->GetCollisionConfiguration()->getPersistentManifoldPool()->getMaxCount(), 4096);
    EXPECT_EQ(physics->GetCollisionConfiguration()->getCollisionAlgorithmPool()->getMaxCount(), 4096);
    btVector3 min, max;
    world->getBroadphase()->getBroadphaseAabb(min, max);
    EXPECT_EQ(min, btVector3(-10000, -10000, -10000));
    EXPECT_EQ(max, btVector3(10000, 10000, 10000));
    // Fewer than Bullet's default of ten iterations, which makes a step cheaper and stacks and
    // joints softer.
    EXPECT_EQ(world->getSolverInfo().m_numIterations, 4);
    EXPECT_EQ(world->getSolverInfo().m_solverMode, 260);
    EXPECT_EQ(world->getGravity(), btVector3(0, -10, 0));
    ASSERT_NE(physics->GetBox2DWorld(), nullptr);
    // Box2D's plane lies flat on the ground, so gravity there would drag bodies sideways; falling
    // is left to the Bullet world.
    EXPECT_EQ(physics->GetBox2DWorld()->GetGravity().x, 0.0f);
    EXPECT_EQ(physics->GetBox2DWorld()->GetGravity().y, 0.0f);
}

TEST_F(PhysicsTree, EnablingMovesEveryBodyOnceAndABodyIsListedOnce)
{
    // These bodies live on the stack while the manager lists plain pointers to them, so the list
    // has to be emptied before the test returns.
    RecordingBody a, b;
    physics->AddBody(&a);
    EXPECT_EQ(a.calls, (std::vector<std::string>{"out"})) << "listed while disabled, out of the worlds";
    physics->SetEnabled(true);
    // Enabling twice must not reach the bodies twice: the record below gains a single "in".
    physics->SetEnabled(true);
    EXPECT_EQ(a.calls, (std::vector<std::string>{"out", "in"}));
    // Adding a listed body again leaves the list at one entry but still calls it, so the record
    // becomes out, in, in.
    physics->AddBody(&a);
    EXPECT_EQ(physics->GetBodies().size(), 1u);
    EXPECT_EQ(a.calls.back(), "in");
    EXPECT_EQ(a.calls.size(), 3u) << "a listed body is put into the worlds again";

    physics->AddBody(&b);
    physics->SetEnabled(false);
    EXPECT_EQ(a.calls.back(), "out");
    EXPECT_EQ(b.calls.back(), "out");
    physics->RemoveAllBodies();
    EXPECT_TRUE(physics->GetBodies().empty());
}

// A prototype being built keeps its own bodies off the list and out of the worlds, and only its own.
TEST_F(PhysicsTree, OnlyTheBodiesOfAHeldOutEntityStayOffTheListAndOutOfTheWorlds)
{
    physics->SetEnabled(true);
    Actor* prototype = MakeActor({0.0f, 0.0f, 0.0f});
    // Set before the attach, because attaching is what would list the body and put it into the
    // enabled worlds.
    prototype->m_bodiesHeldOut = true;
    PhysicBodyBulletInstance* held = Attach(prototype, MakeBody("test/held"));
    PhysicBodyBulletInstance* other = Attach(MakeActor({3.0f, 0.0f, 0.0f}), MakeBody("test/other"));
    // Asking directly is refused too while the owner is held out, so the flag guards more than the
    // attach.
    held->SetInWorld(true);
    EXPECT_FALSE(held->IsInWorld());
    EXPECT_TRUE(other->IsInWorld());
    EXPECT_EQ(physics->GetBodies(), std::vector<IPhysicBody*>{other});
    prototype->m_bodiesHeldOut = false;
    // The same call that was refused above now succeeds; the flag is read when the body is asked
    // to move.
    held->SetInWorld(true);
    EXPECT_TRUE(held->IsInWorld()) << "a built prototype's body moves again";
}

namespace {

class PhysicsThreads : public PhysicsTree {
protected:
    void SetUp() override
    {
        // Has to come before the base SetUp, which creates the task host according to this switch;
        // set afterwards, taskHost would stay null.
        withTaskHost = true;
        PhysicsTree::SetUp();
    }
    // One frame as a renderer runs it: tasks woken, the frame, tasks joined.
    void HostedFrame()
    {
        // The step task may run while Frame does its work on the main thread. Once JoinAll
        // returns, its pass is over and the test may read the worlds and counters from this
        // thread.
        taskHost->tasks.WakeAll();
        Frame();
        taskHost->tasks.JoinAll();
    }
};

} // namespace

TEST_F(PhysicsThreads, TheStepTaskStepsOncePerFrameOnItsThreadAndAfterStepStaysOnTheMainThread)
{
    ASSERT_NE(taskHost, nullptr);
    RecordingBody body;
    physics->AddBody(&body);
    Scriptable::SetAttributeValue(SValue(true), physics, "Enabled", 0);
    Scriptable::SetAttributeValue(SValue(true), physics, "MultiThreaded", 0);
    // Repeated on purpose: setting the switch to the value it has must not register a second task.
    Scriptable::SetAttributeValue(SValue(true), physics, "MultiThreaded", 0);
    EXPECT_EQ(taskHost->tasks.Count(), 1u);
    PhysicManagerBullet::IMultiThreadedPhysics* task = physics->GetStepTask();
    ASSERT_NE(task, nullptr);

    for (int i = 0; i < 3; ++i)
        HostedFrame();
    // Read before the switch goes off, since the manager gives up the task then. Three hosted
    // frames make three passes, one for each wake.
    EXPECT_EQ(task->GetPassCount(), 3);
    EXPECT_NE(task->GetStepThread(), platform::CurrentThreadId());
    EXPECT_EQ(physics->GetLastStep().box2dSteps, 0) << "the main thread did not step";
    // The body is still told of each step by the main thread's frame, although the stepping
    // happened elsewhere.
    EXPECT_EQ(body.afterSteps, 3);

    Scriptable::SetAttributeValue(SValue(false), physics, "MultiThreaded", 0);
    EXPECT_EQ(taskHost->tasks.Count(), 0u);
    EXPECT_EQ(physics->GetStepTask(), nullptr);
    HostedFrame();
    EXPECT_EQ(physics->GetLastStep().box2dSteps, 1) << "the main thread steps again";
    // The body is a local, so it must leave the manager's list before it is destroyed.
    physics->RemoveBody(&body);
}

TEST_F(PhysicsThreads, ABodyTheStepTaskMovesDrivesItsOwnerOnTheMainThreadAtItsNextUpdate)
{
    Actor* actor = MakeActor({0.0f, 10.0f, 0.0f});
    PhysicBodyBulletInstance* box = Attach(actor, MakeBody("test/falling"));
    Scriptable::SetAttributeValue(SValue(true), physics, "Enabled", 0);
    Scriptable::SetAttributeValue(SValue(true), physics, "MultiThreaded", 0);
    ASSERT_NE(physics->GetStepTask(), nullptr);
    for (int i = 0; i < 10; ++i)
        HostedFrame();
    Frame();  // no step runs: the owner takes where the task's last step left the body
    ASSERT_NE(box->GetRigidBody(), nullptr);
    const btVector3 origin = box->GetRigidBody()->getWorldTransform().getOrigin();
    EXPECT_LT(actor->Pos.y, 9.9f);
    // Exact equality is possible because the last frame woke no task: nothing moved the body
    // between the owner's update and this read.
    EXPECT_EQ(actor->Pos.y, origin.y());
    Scriptable::SetAttributeValue(SValue(false), physics, "MultiThreaded", 0);
}

// The terrain's heightfield body is made on a loader thread while the main thread may switch physics
// off for the next level. Each round a thread adds one body of every back-end kind while the main
// thread switches physics off and on and the step task steps; then every body is in the worlds, the
// Bullet world holds exactly their objects, and a frame steps over them. A put-in and a take-out of
// one body that overlap leave the world with an object no body owns, or one over a freed shape.
TEST_F(PhysicsThreads, BodiesAddedOnAThreadWhilePhysicsSwitchesOffAndOnLeaveNoObjectNoBodyOwns)
{
    constexpr int kRounds = 3000;
    // Created straight from its type key and attached to no actor, so the test itself has to take
    // it off the list and delete it at the end.
    auto* rigid = dynamic_cast<PhysicRigidBodyBullet*>(Plugins::CreateByTypeKey("PhysicRigidBody"));
    ASSERT_NE(rigid, nullptr);
    // The four bodies stand 5 units from the origin on different sides, so they do not touch and
    // stepping does not push them about.
    rigid->SetPosition({0.0f, 0.0f, 5.0f});
    PhysicBody* wall = MakeBody("test/wall");
    wall->Mass = 0.0f;
    PhysicBodyBulletInstance* instance = Attach(MakeActor({5.0f, 0.0f, 0.0f}), wall);
    auto* ghost = dynamic_cast<PhysicGhostObjectBulletInstance*>(
        AttachResource(MakeActor({-5.0f, 0.0f, 0.0f}), physics->GetOrCreate("PhysicGhostObject", "test/ghost")));
    auto* walker = dynamic_cast<PhysicCharacterBulletInstance*>(
        AttachResource(MakeActor({0.0f, 0.0f, -5.0f}), physics->GetOrCreate("PhysicCharacter", "test/walker")));
    ASSERT_TRUE(instance && ghost && walker);
    const std::vector<IPhysicBody*> bodies = {rigid, instance, ghost, walker};
    Scriptable::SetAttributeValue(SValue(true), physics, "MultiThreaded", 0);
    ASSERT_NE(physics->GetStepTask(), nullptr);
    btDiscreteDynamicsWorld* world = physics->GetDynamicsWorld();
    for (int round = 0; round < kRounds; ++round) {
        // Every round starts with no body listed. The two counts must then be zero, so an object
        // left behind by the round before is caught here, before new ones can hide it.
        for (IPhysicBody* body : bodies)
            physics->RemoveBody(body);
        ASSERT_EQ(world->getNumCollisionObjects(), 0) << "round " << round;
        ASSERT_EQ(physics->GetBox2DWorld()->GetBodyCount(), 0) << "round " << round;
        physics->SetEnabled(true);
        // A meeting point for the two threads: each counts itself in and waits for 2, so the
        // adding and the switching begin together and overlap, instead of one finishing before the
        // other starts.
        std::atomic<int> started{0};
        // Woken before the loader starts, so that a step may be under way while bodies are added
        // and moved out and in.
        taskHost->tasks.WakeAll();
        std::thread loader([&] {
            started.fetch_add(1);
            TestSupport::WaitUntil([&] { return started.load() == 2; });
            for (IPhysicBody* body : bodies)
                physics->AddBody(body);
        });
        started.fetch_add(1);
        TestSupport::WaitUntil([&] { return started.load() == 2; });
        physics->SetEnabled(false);
        // The round ends switched on, so whichever way the threads interleave, all four bodies
        // must finish in the worlds.
        physics->SetEnabled(true);
        // Both joins come before the checks: until then the loader or the step task could still be
        // changing what is read.
        loader.join();
        taskHost->tasks.JoinAll();

        for (std::size_t i = 0; i < bodies.size(); ++i)
            ASSERT_TRUE(bodies[i]->IsInWorld()) << "round " << round << ", body " << i;
        // Fetched anew in each round, because leaving and entering the worlds may replace the
        // objects. The controller is missing as it has no Bullet object, which is why the count is
        // 3 for four bodies.
        const btCollisionObject* owned[] = {rigid->GetRigidBody(), instance->GetRigidBody(), ghost->GetGhost()};
        ASSERT_EQ(world->getNumCollisionObjects(), 3) << "round " << round;
        for (int i = 0; i < world->getNumCollisionObjects(); ++i)
            ASSERT_NE(std::find(std::begin(owned), std::end(owned), world->getCollisionObjectArray()[i]),
                      std::end(owned))
                << "round " << round << ": the world holds an object no body owns";
        // The static rigid body, the static wall and the controller.
        ASSERT_EQ(physics->GetBox2DWorld()->GetBodyCount(), 3) << "round " << round;
        // Steps over the bodies just added; an object whose shape was already freed would be
        // touched here.
        HostedFrame();
    }
    // The order matters: first the step task goes, then the body leaves the list and the worlds,
    // and only then is it deleted, so nothing still refers to it.
    Scriptable::SetAttributeValue(SValue(false), physics, "MultiThreaded", 0);
    physics->RemoveBody(rigid);
    rigid->Delete();
}
