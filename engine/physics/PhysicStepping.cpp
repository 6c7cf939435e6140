/*
 * Splits a frame's time plus the carry into Box2D steps, while Bullet is given the same total
 * undivided and unclamped.
 */
#include "engine/physics/PhysicStepping.h"

namespace Tessaly {

PhysicStepPlan PlanPhysicStep(float dt, float carry, int limit)
{
    PhysicStepPlan plan;
    float total = dt + carry;
    plan.bulletTime = total;
    if (total < kPhysicStep) {
        plan.box2dSteps = 1;
        plan.box2dStep = total;
        plan.carry = 0.0f;
        return plan;
    }
    if (total > kPhysicFrameLimit)
        total = kPhysicFrameLimit;
    plan.box2dStep = kPhysicStep;
    while (plan.box2dSteps < limit) {
        ++plan.box2dSteps;
        total -= kPhysicStep;
        if (total < kPhysicStep)
            break;
    }
    // With a limit of 3, a total of 0.2 s runs three steps and carries about 0.1 s.
    plan.carry = total;
    return plan;
}

} // namespace Tessaly
