// The ghost object of the Bullet back end: a Bullet ghost collision object (static, kinematic and
// without contact response) carrying the shape of the description's kind at the instance's "Size"
// and the owner's scale, filtered by the instance's group and mask, so that ray casts meet it and
// nothing collides with it. It is built at the owner's rotation and position; when the owner moves
// it is placed at the owner's position with no rotation after the next step. A kind that makes no
// shape ("Mesh": a ghost has no mesh) builds no ghost.
//
// Main thread, but for the put-in and take-out (see WorldEntryLock); the world changes under the
// manager lock. The busy flag keeps Update, AfterStep and
// RequestRebuild of one ghost from overlapping.
#pragma once
#include "engine/physics/PhysicCharacter.h"
#include "engine/physics/WorldObjects.h"

class btCollisionObject;
class btCollisionShape;

namespace Tessaly {

class PhysicGhostObjectBullet : public PhysicGhostObject {
    TESSALY_CLASS_AS(PhysicGhostObjectBullet, "PhysicGhostObject")

public:
    const char* GetTypeName() const override { return "PhysicGhostObjectBullet"; }
};

class PhysicGhostObjectBulletInstance : public PhysicGhostObjectInstance {
    TESSALY_CLASS_AS(PhysicGhostObjectBulletInstance, "PhysicGhostObjectInstance")

public:
    // Leaves the manager's list and the world when it still is in them.
    ~PhysicGhostObjectBulletInstance() override;
    const char* GetTypeName() const override { return "PhysicGhostObjectBulletInstance"; }

    // The base attach, AddBody, then marked moved.
    void onAttach(Entity* entity) override;
    // The transformable step; an owner scale change rebuilds, an owner move marks it moved.
    void Update() override;
    // Out of the world and in again when in it, once the busy flag is free.
    void RequestRebuild() override;

    // Any thread (a scene loader lists its bodies); nothing while the owner is held out.
    void SetInWorld(bool inWorld) override;
    bool IsInWorld() const override { return inWorld_.load(); }
    // A moved ghost takes the owner's position with the identity rotation.
    void AfterStep() override;
    // Builds the ghost, or takes it out and frees it, under the entry lock; the same value again
    // does nothing.
    void BuildInWorld(bool inWorld);

    btCollisionObject* GetGhost() const { return ghost_; }
    bool IsBuilt() const { return built_; }
    bool IsMoved() const { return moved_; }

private:
    std::atomic<bool> inWorld_{false};
    WorldEntryLock entryLock_;
    bool built_ = false;
    bool moved_ = false;
    BusyFlag busy_;
    btCollisionObject* ghost_ = nullptr;
    btCollisionShape* shape_ = nullptr;
};

} // namespace Tessaly
