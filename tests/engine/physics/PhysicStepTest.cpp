// World stepping: the fixed-step plan of a frame as a pure function, and the same plan run by the
// manager on both worlds, with its carry, the pause, the after-step pass and the forces kept for
// the next sub-step.
#include "PhysicsTestSupport.h"

#include "engine/physics/PhysicStepping.h"

#include <box2d/box2d.h>
#include <btBulletDynamicsCommon.h>

using namespace Tessaly;
using namespace PhysicsTest;

TEST(PhysicStepPlan, EachFrameLengthGivesItsStepsAndCarry)
{
    constexpr float S = kPhysicStep;
    struct Case {
        float dt, carry;
        int limit;
        float bullet;
        int steps;
        float step, newCarry;
    } cases[] = {
        {0.02f, 0.0f, 3, 0.02f, 1, 0.02f, 0.0f},                 // less than a step: one short step
        {0.05f, 0.0f, 3, 0.05f, 1, S, 0.05f - S},                // one step, the rest carried
        {2.0f, 0.0f, 3, 2.0f, 3, S, 1.0f - 3 * S},               // clamped to 1 s, three steps
        {0.02f, 0.9f, 3, 0.92f, 3, S, 0.92f - 3 * S},            // the carry joins both worlds
        {2.0f, 0.0f, 10, 2.0f, 10, S, 1.0f - 10 * S},            // the step task's limit
        {0.0f, 0.0f, 3, 0.0f, 1, 0.0f, 0.0f},                    // a paused game (time factor 0)
        {S, 0.0f, 3, S, 1, S, 0.0f},                              // exactly one step
    };
    for (const Case& c : cases) {
        const PhysicStepPlan plan = PlanPhysicStep(c.dt, c.carry, c.limit);
        EXPECT_FLOAT_EQ(plan.bulletTime, c.bullet) << c.dt << " + " << c.carry;
        EXPECT_EQ(plan.box2dSteps, c.steps) << c.dt << " + " << c.carry;
        EXPECT_FLOAT_EQ(plan.box2dStep, c.step) << c.dt << " + " << c.carry;
        EXPECT_NEAR(plan.carry, c.newCarry, 1e-5f) << c.dt << " + " << c.carry;
    }
}

namespace {

class ManagerStepping : public PhysicsTree {
protected:
    // A Box2D body moving along x at 1 unit a second: its x is the Box2D time stepped.
    b2Body* MakeMovingBody()
    {
        b2BodyDef definition;
        definition.type = b2_dynamicBody;
        definition.linearVelocity.Set(1.0f, 0.0f);
        return physics->GetBox2DWorld()->CreateBody(&definition);
    }
};

} // namespace

TEST_F(ManagerStepping, BothWorldsGetTheFrameAndTheCarryGoesIntoTheNext)
{
    Scriptable::SetAttributeValue(SValue(true), physics, "Enabled", 0);
    b2Body* moving = MakeMovingBody();

    frameSeconds = 0.02;
    physics->Update();
    EXPECT_FLOAT_EQ(physics->GetLastStep().bulletTime, 0.02f);
    EXPECT_EQ(physics->GetLastStep().box2dSteps, 1);
    EXPECT_EQ(physics->GetStepCarry(), 0.0f);
    EXPECT_NEAR(moving->GetPosition().x, 0.02f, 1e-5f);

    frameSeconds = 0.05;
    physics->Update();
    EXPECT_EQ(physics->GetLastStep().box2dSteps, 1);
    EXPECT_NEAR(physics->GetStepCarry(), 0.05f - kPhysicStep, 1e-5f);
    EXPECT_NEAR(moving->GetPosition().x, 0.02f + kPhysicStep, 1e-5f);

    frameSeconds = 0.02;
    physics->Update();
    EXPECT_NEAR(physics->GetLastStep().bulletTime, 0.07f - kPhysicStep, 1e-5f) << "the carry reaches Bullet";
    EXPECT_EQ(physics->GetLastStep().box2dSteps, 1);
    EXPECT_NEAR(moving->GetPosition().x, 0.02f + 2 * kPhysicStep, 1e-5f);

    frameSeconds = 2.0;
    physics->Update();
    EXPECT_EQ(physics->GetLastStep().box2dSteps, 3);
    EXPECT_NEAR(physics->GetStepCarry(), 1.0f - 3 * kPhysicStep, 1e-5f);
}

TEST_F(ManagerStepping, PausedNothingStepsAndTheCarryStaysButEveryAfterStepRuns)
{
    RecordingBody body;
    physics->AddBody(&body);
    Scriptable::SetAttributeValue(SValue(true), physics, "Enabled", 0);
    b2Body* moving = MakeMovingBody();
    frameSeconds = 0.05;
    physics->Update();
    const float carry = physics->GetStepCarry();
    const float x = moving->GetPosition().x;

    Scriptable::SetAttributeValue(SValue(true), physics, "Paused", 0);
    for (int i = 0; i < 3; ++i)
        physics->Update();
    EXPECT_EQ(physics->GetStepCarry(), carry);
    EXPECT_EQ(moving->GetPosition().x, x);
    EXPECT_EQ(body.afterSteps, 4);

    Scriptable::SetAttributeValue(SValue(false), physics, "Enabled", 0);
    physics->Update();
    EXPECT_EQ(body.afterSteps, 4) << "a disabled manager runs no after-step pass";
    physics->RemoveBody(&body);
}

// Bullet ends every stepSimulation call by clearing the bodies' forces, also a call whose time runs
// no sub-step: at 60 frames a second every other frame. A force and a torque applied before such a
// frame wait for the next sub-step, act in it, and are gone after it.
TEST_F(ManagerStepping, AForceWaitsThroughAFrameWithoutASubStepAndActsInTheNextSubStepOnly)
{
    PhysicBodyBulletInstance* box = Attach(MakeActor({0.0f, 5.0f, 0.0f}), MakeBody("test/pushed"));
    Scriptable::SetAttributeValue(SValue(true), physics, "Enabled", 0);
    btRigidBody* rigid = box->GetRigidBody();
    ASSERT_NE(rigid, nullptr);
    rigid->setGravity(btVector3(0.0f, 0.0f, 0.0f));
    rigid->setActivationState(DISABLE_DEACTIVATION);
    const btVector3 force(30.0f, 0.0f, 0.0f);
    const btVector3 torque(0.0f, 3.0f, 0.0f);
    box->ApplyForce({force.x(), force.y(), force.z()});
    box->ApplyTorque({torque.x(), torque.y(), torque.z()});

    // A whole step: Bullet's own clock is left at 0, and the after-step pass hands the body the force.
    frameSeconds = kPhysicStep;
    physics->Update();
    ASSERT_EQ(rigid->getTotalForce(), force);
    // Half a step: no sub-step runs, and the force stays for the next one.
    frameSeconds = kPhysicStep / 2;
    physics->Update();
    EXPECT_EQ(rigid->getTotalForce(), force) << "a frame without a sub-step keeps the force";
    EXPECT_EQ(rigid->getTotalTorque(), torque);
    EXPECT_EQ(rigid->getLinearVelocity(), btVector3(0.0f, 0.0f, 0.0f));
    // The second half completes the step: the force acts for one step (unit mass) and is used up.
    physics->Update();
    EXPECT_NEAR(rigid->getLinearVelocity().x(), force.x() * kPhysicStep, 1e-5f);
    EXPECT_GT(rigid->getAngularVelocity().y(), 0.0f);
    EXPECT_EQ(rigid->getTotalForce(), btVector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(rigid->getTotalTorque(), btVector3(0.0f, 0.0f, 0.0f));
    const btVector3 velocity = rigid->getLinearVelocity();
    frameSeconds = kPhysicStep;
    physics->Update();
    EXPECT_EQ(rigid->getLinearVelocity(), velocity) << "a used force acts in no later step";
}
