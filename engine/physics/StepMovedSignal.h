// A Bullet motion state that only notes that a step moved its body. At the end of a step Bullet
// hands the transform of every active body to its motion state and passes sleeping bodies by, so
// an instance learns that its owner needs the body's new place without looking at its body.
// Written by the step under the manager lock, read and cleared by the instance on the main thread.
#pragma once
#include <LinearMath/btMotionState.h>
#include <LinearMath/btTransform.h>

#include <atomic>

namespace Tessaly {

class StepMovedSignal : public btMotionState {
public:
    // Bullet reads the transform once, when the motion state is set on the body: it is `start`.
    void getWorldTransform(btTransform& transform) const override { transform = start; }
    void setWorldTransform(const btTransform&) override { moved.store(true, std::memory_order_release); }
    // True once since the last call when a step moved the body.
    bool TakeMoved() { return moved.exchange(false, std::memory_order_acq_rel); }

    btTransform start = btTransform::getIdentity();
    std::atomic<bool> moved{false};
};

} // namespace Tessaly
