/*
 * Replaces Bullet's motion-state pass and puts a flag in front of its force clearing: a sub-step
 * raises the flag, the next clear lowers it.
 */
#include "engine/physics/StepMovedSignal.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

namespace Tessaly {

void SignallingDynamicsWorld::synchronizeMotionStates()
{
    const bool all = getSynchronizeAllMotionStates();
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        btMotionState* state = body->getMotionState();
        // Bullet's non-static list still includes kinematic bodies, which the simulation does not
        // move, so they must not raise a signal.
        if (state && (all || body->isActive()) && !body->isStaticOrKinematicObject())
            state->setWorldTransform(body->getWorldTransform());
    }
}

void SignallingDynamicsWorld::internalSingleStepSimulation(btScalar timeStep)
{
    btDiscreteDynamicsWorld::internalSingleStepSimulation(timeStep);
    steppedSinceClear_ = true;
}

void SignallingDynamicsWorld::clearForces()
{
    if (!steppedSinceClear_)
        return;
    steppedSinceClear_ = false;
    btDiscreteDynamicsWorld::clearForces();
}

} // namespace Tessaly
