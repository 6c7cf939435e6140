// The fixed-step plan of one physics frame: how much time the Bullet world gets, how many Box2D
// steps of which length run, and the time carried into the next frame. Pure arithmetic, shared by
// the main-thread stepping and the step task.
#pragma once

namespace Tessaly {

// The fixed step of both worlds, 1/30 s as a float.
inline constexpr float kPhysicStep = 1.0f / 30.0f;
// The most time one frame may bring once it exceeds a step.
inline constexpr float kPhysicFrameLimit = 1.0f;
// Box2D steps a frame may take on the main thread and on the step task.
inline constexpr int kMainThreadStepLimit = 3;
inline constexpr int kStepTaskStepLimit = 10;

struct PhysicStepPlan {
    // Handed to Bullet's stepSimulation (one sub-step of kPhysicStep at most).
    float bulletTime = 0.0f;
    // Box2D steps of `box2dStep` seconds each.
    int box2dSteps = 0;
    float box2dStep = 0.0f;
    // Added to the next frame's time.
    float carry = 0.0f;
};

// The plan for a frame of `dt` seconds with `carry` left from the last frame and at most `limit`
// Box2D steps. Less than a step runs one short Box2D step and carries nothing; more is clamped to
// kPhysicFrameLimit and runs whole steps while a whole step is left, the rest carried.
PhysicStepPlan PlanPhysicStep(float dt, float carry, int limit);

} // namespace Tessaly
