// The physic body of the Bullet back end. An instance builds a Bullet rigid body from one shape,
// or from a compound of the shapes of every compound body instance on its entity (the first of
// them builds it; the others are merged into it and build nothing), and, for a static body, a
// Box2D static body with one fixture per shape. Dynamic bodies drive their entity; an entity moved
// by code takes its body along (a static body is rebuilt at once, others are placed at the next
// after-step pass with zero velocity). Taking a body out of the world keeps its momentum as a
// pending force and torque, which the first after-step pass after it re-enters applies.
//
// Main thread, but for the put-in and take-out (see WorldEntryLock); world changes and reads of a
// body the step task may be moving happen under the manager lock. The busy flag keeps Update and AfterStep of one instance from overlapping; only the
// main thread takes it (the loader only looks at it through IsIdle).
#pragma once
#include "engine/physics/PhysicBody.h"
#include "engine/physics/StepMovedSignal.h"
#include "engine/physics/WorldObjects.h"

#include <atomic>
#include <vector>

class btCollisionShape;
class btRigidBody;
class b2Body;
class b2Fixture;
class b2Shape;

namespace Tessaly {

class PhysicManagerBullet;

class PhysicBodyBullet : public PhysicBody {
    TESSALY_CLASS_AS(PhysicBodyBullet, "PhysicBody")

public:
    const char* GetTypeName() const override { return "PhysicBodyBullet"; }
};

class PhysicBodyBulletInstance : public PhysicBodyInstance {
    TESSALY_CLASS_AS(PhysicBodyBulletInstance, "PhysicBodyInstance")

public:
    // One Box2D shape with the filter of the instance it came from.
    struct PlanarShape {
        b2Shape* shape;
        int32_t group;
        int32_t mask;
    };

    // Leaves the manager's list and the worlds when it still is in them.
    ~PhysicBodyBulletInstance() override;

    const char* GetTypeName() const override { return "PhysicBodyInstanceBullet"; }
    // A new instance or one taken from its master's spare list starts at rest: no force, torque
    // or placement is left waiting from its last owner (whose momentum the body kept as force
    // when it left the world).
    void Start() override;
    // Transform sync and rebuild (see the .cpp).
    void Update() override;
    bool IsIdle() const override;
    // Whether the owner is ready for its body: always.
    bool IsOwnerReady() const { return true; }
    // The mixing warnings, the base attach, then AddBody unless the bodies on the entity conflict.
    void onAttach(Entity* entity) override;
    // Enabled: into the worlds as the manager's enabled state says; disabled: nothing more.
    void SetEnabled(bool enabled) override;
    void RequestRebuild() override;
    void ApplyForce(const Vector3& force) override;
    void ApplyTorque(const Vector3& torque) override;

    // Any thread (a scene loader lists its bodies); nothing while the owner is held out.
    void SetInWorld(bool inWorld) override;
    bool IsInWorld() const override { return inWorld_.load(); }
    void AfterStep() override;
    // Builds the world objects, or takes them out and frees them, under the entry lock; the same
    // value again does nothing, and so does building an instance refused at attach. A build that
    // makes no shape leaves the instance out of the world.
    void BuildInWorld(bool inWorld);

    // The 3D shape of this instance: one shape, a compound, or null when the bodies on the entity
    // conflict (a warning says why) or the kind makes none.
    btCollisionShape* _CreateShape();
    btCollisionShape* _CreateCompoundShape();
    // The Box2D shapes with their filters; empty on a conflict. The caller deletes the shapes.
    std::vector<PlanarShape> _CreateShape2D();

    btRigidBody* GetRigidBody() const { return rigidBody_; }
    b2Body* GetBox2DBody() const { return box2dBody_; }
    bool IsMerged() const { return merged_; }
    bool IsSyncPending() const { return syncPending_; }
    int32_t GetCombinedGroup() const { return combinedGroup_; }
    int32_t GetCombinedMask() const { return combinedMask_; }
    const Vector3& GetPendingForce() const { return pendingForce_; }
    const Vector3& GetPendingTorque() const { return pendingTorque_; }

private:
    // The body instances of this class on the owner, in attachment order (this one included).
    std::vector<PhysicBodyBulletInstance*> Siblings() const;
    // The mixing checks of a shape build; false (after the warning under the matching head) on a
    // conflict. `heads` are the three warning heads in check order.
    bool CheckSiblings(const std::vector<PhysicBodyBulletInstance*>& siblings, const char* const heads[3]) const;
    // Step 3 of a shape build: dynamic bodies become compound, and whether this instance needs one.
    bool NeedsCompound(const std::vector<PhysicBodyBulletInstance*>& siblings);
    // The instances a compound built by this one holds; later compound instances are marked merged.
    std::vector<PhysicBodyBulletInstance*> CompoundMembers(const std::vector<PhysicBodyBulletInstance*>& siblings);
    void CreatePlanarBody(std::vector<PlanarShape>& shapes);
    void FreeWorldObjects();
    // The after-step pass's pending work: the force and torque waiting, and the placement at an
    // owner code moved (at rest, awake).
    void ApplyPending();
    // Places the Bullet body (and the Box2D body) at the owner's position and rotation.
    void PlaceAtOwner();
    // The body drives the owner: it sets whichever of the position and rotation the body moved.
    void DriveOwner(Entity& entity, PhysicManagerBullet& manager);
    bool OwnerMovedByCode() const;
    void RememberOwnerPose();
    // Whether the body must be rebuilt for its local transform: a rebuild was asked for, or the
    // place, turn or scale differs from the last one taken. The transform is taken as the new last.
    bool TakeLocalChange();
    void RememberLocalTransform();
    // Asks the next Update for a rebuild, whatever the local transform says.
    void MarkForRebuild();
    PhysicManagerBullet* Manager() const;

    std::atomic<bool> inWorld_{false};
    WorldEntryLock entryLock_;
    // Attached beside bodies it cannot be mixed with: never built, never in the world.
    bool refused_ = false;
    BusyFlag busy_;
    bool merged_ = false;
    bool syncPending_ = false;
    int32_t combinedGroup_ = 0;
    int32_t combinedMask_ = 0;
    std::vector<btCollisionShape*> shapes_;
    btRigidBody* rigidBody_ = nullptr;
    // Set on a dynamic body that is not kinematic (Bullet reads a kinematic body's place from
    // its motion state): only a body a step moved drives its owner.
    StepMovedSignal movedSignal_;
    bool signalled_ = false;
    // The after-step pass, which holds the manager's lock, takes the moved signal and keeps the
    // body's transform and activity of that moment, so that the owner's update reads them
    // without the lock; a step after the pass signals again and is read under the lock.
    bool steppedPending_ = false;
    bool steppedActive_ = false;
    btTransform steppedTransform_;
    std::vector<b2Fixture*> fixtures_;
    b2Body* box2dBody_ = nullptr;
    // The owner the Box2D body holds a reference on.
    PluginNode* box2dOwner_ = nullptr;
    Vector3 pendingForce_{0.0f, 0.0f, 0.0f};
    Vector3 pendingTorque_{0.0f, 0.0f, 0.0f};
    // Where the body last placed, or was placed at, its owner: an owner found elsewhere was moved
    // by code.
    Vector3 ownerPos_{0.0f, 0.0f, 0.0f};
    Quaternion ownerRot_ = Quaternion::Identity;
    // The local transform the body was last built or rebuilt with, compared every frame. The
    // transform's dirty mark does not rebuild: a load sets it too (for a new world matrix), at a
    // moment only the loader thread decides, and a rebuild there would stop a body in flight; and
    // the owner's transform update clears it, so that a mark set after this instance's update in
    // a frame would be lost.
    Vector3 localPos_{0.0f, 0.0f, 0.0f};
    Quaternion localRot_ = Quaternion::Identity;
    Vector3 localScale_{1.0f, 1.0f, 1.0f};
    // Set by RequestRebuild (size, filter, kind, mass, mesh) and by a merged sibling that moved;
    // other threads may set it. Taken by the next Update.
    std::atomic<bool> rebuildRequested_{false};
};

} // namespace Tessaly
