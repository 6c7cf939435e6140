// The character controller of the Bullet back end: a dynamic Box2D circle of radius "Size".x / 2
// (the owner's scale is not applied) with unit mass, no friction, no restitution and the instance's
// filter, at the owner's (x, z). A planar velocity goes to the body as it is given; each frame with
// the owner's update the body takes it again and the controller reads back the position the last
// step reached; an owner moved by code is placed at once, without velocity. The controller exists
// only in the Box2D world.
//
// Main thread, but for the put-in and take-out (see WorldEntryLock); the body is changed and read
// under the manager lock (the step task may be stepping).
// The busy flag keeps Update, SetPlanarPosition and RequestRebuild of one controller from
// overlapping: the first two skip their work while it is taken, RequestRebuild waits for it.
#pragma once
#include "engine/physics/PhysicCharacter.h"
#include "engine/physics/WorldObjects.h"

class b2Body;
class b2Fixture;

namespace Tessaly {

class PhysicManagerBullet;

class PhysicCharacterBullet : public PhysicCharacter {
    TESSALY_CLASS_AS(PhysicCharacterBullet, "PhysicCharacter")

public:
    const char* GetTypeName() const override { return "PhysicCharacterBullet"; }
};

class PhysicCharacterBulletInstance : public PhysicCharacterInstance {
    TESSALY_CLASS_AS(PhysicCharacterBulletInstance, "PhysicCharacterInstance")

public:
    // Leaves the manager's list and the world when it still is in them.
    ~PhysicCharacterBulletInstance() override;
    const char* GetTypeName() const override { return "PhysicCharacterBulletInstance"; }
    // A new controller or one taken from its master's spare list starts without the velocity its
    // last owner gave it.
    void Start() override;

    // The base attach, then AddBody.
    void onAttach(Entity* entity) override;
    // The transformable step, then the sync with the body (see the .cpp).
    void Update() override;
    // Out of the world and in again when in it, once the busy flag is free.
    void RequestRebuild() override;

    // Stored, and given to a built body in the world at once (unless busy), so that the next step
    // moves by it: a velocity left for the next Update would reach the body a frame late, and a
    // walker would start and stop a frame later the longer the frames.
    void SetPlanarVelocity(float x, float z) override;
    // Stored; a built controller in the world is also placed there (angle 0) unless busy.
    void SetPlanarPosition(float x, float z) override;

    // Any thread (a scene loader lists its bodies); nothing while the owner is held out.
    void SetInWorld(bool inWorld) override;
    bool IsInWorld() const override { return inWorld_.load(); }
    // Nothing to do after a step: Update reads the body.
    void AfterStep() override {}
    // Makes the body at the owner's (x, z), or destroys it, under the entry lock; the same value
    // again does nothing.
    void BuildInWorld(bool inWorld);

    Vector2 GetPlanarVelocity() const { return velocity_; }
    bool IsBuilt() const { return built_; }
    b2Body* GetBox2DBody() const { return body_; }
    b2Fixture* GetFixture() const { return fixture_; }

private:
    // The owner's position changed this or last update, and not to where the controller put it.
    bool OwnerMovedByCode(const Entity& entity) const;
    // `change` (a call on the b2Body) run under the manager lock on a built body in the world,
    // unless the busy flag is taken.
    template <typename Change>
    void ChangeBodyUnlessBusy(Change change);

    Vector2 velocity_{0.0f, 0.0f};
    std::atomic<bool> inWorld_{false};
    WorldEntryLock entryLock_;
    bool built_ = false;
    BusyFlag busy_;
    b2Body* body_ = nullptr;
    b2Fixture* fixture_ = nullptr;
};

} // namespace Tessaly
