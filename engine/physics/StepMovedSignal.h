// A Bullet motion state that only notes that a step moved its body, and the dynamics world that
// raises it. At the end of a step the world hands every active body with a motion state its
// transform and passes sleeping bodies by, so an instance learns that its owner needs the body's
// new place without looking at its body. Written by the step under the manager lock, read and
// cleared by the instance on the main thread.
#pragma once
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <LinearMath/btMotionState.h>
#include <LinearMath/btTransform.h>

#include <atomic>

namespace Tessaly {

class StepMovedSignal : public btMotionState {
public:
    // Bullet reads the transform once, when the motion state is set on the body: it is `start`.
    void getWorldTransform(btTransform& transform) const override { transform = start; }
    void setWorldTransform(const btTransform&) override { moved.store(true, std::memory_order_release); }
    // True once since the last call when a step moved the body. A plain load answers the common
    // case (not moved, or already taken) without a locked exchange.
    bool TakeMoved()
    {
        return moved.load(std::memory_order_acquire) && moved.exchange(false, std::memory_order_acq_rel);
    }
    // The same for a caller holding the manager lock, which every step that raises the signal
    // holds: a load and a store, no locked exchange.
    bool TakeMovedLocked()
    {
        if (!moved.load(std::memory_order_relaxed))
            return false;
        moved.store(false, std::memory_order_relaxed);
        return true;
    }

    btTransform start = btTransform::getIdentity();
    std::atomic<bool> moved{false};
};

// Bullet's discrete world, but its motion-state pass hands each active dynamic body its world
// transform as it is. Bullet's own pass first works out a transform interpolated between steps for
// every active body, which nothing here reads: the signals above only note that the step moved it.
//
// Bullet also clears every body's force and torque at the end of each stepSimulation call, also
// of a call whose time ran no sub-step (a frame shorter than the fixed step): a force the game
// applied before such a frame would be lost unused. Here the forces are cleared only once a
// sub-step has used them.
class SignallingDynamicsWorld : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void synchronizeMotionStates() override;
    // Clears the forces when a sub-step ran since the last clear; otherwise keeps them.
    void clearForces() override;

protected:
    void internalSingleStepSimulation(btScalar timeStep) override;

private:
    bool steppedSinceClear_ = false;
};

} // namespace Tessaly
