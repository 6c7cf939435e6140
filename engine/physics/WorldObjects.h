// Small helpers every Bullet back-end body shares: the 16-bit filter words, the busy flag that keeps
// one body's per-frame steps from overlapping, the lock of its entry into and exit from the worlds,
// the teardown of its world objects under the manager lock, and the owner a world object reports to
// queries.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

class btCollisionObject;
class b2Body;

namespace Tessaly {

class IPhysicBody;
class PhysicManagerBullet;
class PluginNode;

// Filters reach both worlds as 16-bit words: 65528 and -8 are the same filter.
inline int Filter16(int32_t value)
{
    return int(int16_t(value));
}

// Taken by one step of a body at a time. TryTake answers false while taken; Take waits for it.
class BusyFlag {
public:
    bool TryTake()
    {
        int expected = 0;
        return busy_.compare_exchange_strong(expected, 1, std::memory_order_acquire);
    }
    // For a flag only one thread ever takes (others only look at it with IsTaken): a load and a
    // store, no locked instruction.
    bool TryTakeAsOnlyTaker()
    {
        if (busy_.load(std::memory_order_relaxed) != 0)
            return false;
        busy_.store(1, std::memory_order_relaxed);
        return true;
    }
    void Take();
    // A release store: no locked instruction on every body's frame.
    void Release() { busy_.store(0, std::memory_order_release); }
    bool IsTaken() const { return busy_.load() != 0; }

private:
    std::atomic<int> busy_{0};
};

// The lock of one body's entry into and exit from the worlds: each of its put-ins and take-outs
// (BuildInWorld) runs whole under it, so that one on a loader thread and one on the main thread
// never overlap. Taken before the manager lock (the manager's passes over its bodies take it
// without holding the manager lock). Within it, the body's world objects are added and the members
// naming them set under the manager lock, and taken out and cleared under it, so that the step task
// and the after-step pass see a body whole or not at all.
using WorldEntryLock = std::mutex;

// Holds the manager lock for a scope when there is a manager (without one the worlds went with it).
class ManagerHold {
public:
    explicit ManagerHold(PhysicManagerBullet* manager);
    ~ManagerHold();
    ManagerHold(const ManagerHold&) = delete;
    ManagerHold& operator=(const ManagerHold&) = delete;

private:
    PhysicManagerBullet* manager_;
};

// Takes an in-world body out of the worlds and puts it in again (RemoveBody, AddBody) once `busy`
// is free, holding it meanwhile.
void RebuildWhenFree(BusyFlag& busy, IPhysicBody& body);

// Destroys the Box2D body (its fixtures with it) under the manager lock and forgets it. Without a
// manager or a Box2D world the body went with the world: it is only forgotten.
void DestroyPlanarBody(PhysicManagerBullet* manager, b2Body*& body);
// Takes the Bullet object (rigid body or ghost) out of the world under the manager lock, deletes
// it and forgets it.
void DestroyWorldObject(PhysicManagerBullet* manager, btCollisionObject*& object);

// The owner a query reports for a world object: the object its user pointer / user data names.
PluginNode* OwnerOf(const btCollisionObject* object);
PluginNode* OwnerOf(b2Body* body);

} // namespace Tessaly
