// The Bullet back end of the rigid body made by class name: a Bullet rigid body over a primitive
// shape, a heightfield-terrain shape over the shared heights (no copy), or a BVH triangle-mesh shape
// over the shared mesh arrays; a static primitive body also gets a Box2D static body with one
// fixture of the same size in the ground plane; a body with mass enters with its starting velocities.
// Kinds 5 and 6 are always static and exist only in the Bullet world. A force or torque applied out of the world waits and is applied when the body
// is built. A kind 5 or 6 body without its data has no shape but still counts as in the world (a
// warning says so), so that nothing waiting on it hangs.
#pragma once
#include "engine/physics/PhysicRigidBody.h"
#include "engine/physics/WorldObjects.h"

#include <atomic>
#include <vector>

class btCollisionShape;
class btRigidBody;
class btTriangleIndexVertexArray;
class b2Body;
class b2Fixture;
class b2Shape;

namespace Tessaly {

class PhysicManagerBullet;

class PhysicRigidBodyBullet : public PhysicRigidBody {
    TESSALY_CLASS_AS(PhysicRigidBodyBullet, "PhysicRigidBody")

public:
    ~PhysicRigidBodyBullet() override;
    const char* GetTypeName() const override { return "PhysicRigidBodyBullet"; }

    void Rebuild() override;
    // Stored; in the world also placed at once under the manager lock.
    void SetPosition(const Vector3& position) override;
    void SetRotation(const Quaternion& rotation) override;
    // The Bullet body's pose while in the world, else the stored one.
    Vector3 GetPosition() const override;
    Quaternion GetRotation() const override;
    // In the world with a body: added to its accumulated force (torque); else kept pending.
    void ApplyForce(const Vector3& force) override;
    void ApplyTorque(const Vector3& torque) override;
    // Replace the description under the guard flag; no rebuild.
    void SetHeightfield(const HeightfieldInfo* info) override;
    void SetTriangleMesh(const RigidTriangleMesh* mesh) override;

    // Any thread (the terrain makes its body on a loader thread): BuildInWorld.
    void SetInWorld(bool inWorld) override;
    bool IsInWorld() const override { return inWorld_.load(); }
    // Builds the world objects, or takes them out and frees them, under the body's entry lock; the
    // same value again does nothing.
    void BuildInWorld(bool inWorld);

    btRigidBody* GetRigidBody() const { return rigidBody_; }
    b2Body* GetBox2DBody() const { return box2dBody_; }
    b2Fixture* GetFixture() const { return fixture_; }
    const Vector3& GetPendingForce() const { return pendingForce_; }
    const Vector3& GetPendingTorque() const { return pendingTorque_; }

private:
    // Held while the shapes are made or freed and while a description is replaced.
    class Guard;
    btCollisionShape* CreateShape(b2Shape** planar);
    void PutIn();
    void TakeOut();
    // Places the Bullet body and the Box2D body at the stored pose; the caller holds the lock.
    void PlaceBodies();
    PhysicManagerBullet* Manager() const;

    std::atomic<bool> inWorld_{false};
    WorldEntryLock entryLock_;
    std::atomic_flag guard_ = ATOMIC_FLAG_INIT;
    std::vector<btCollisionShape*> shapes_;
    btRigidBody* rigidBody_ = nullptr;
    b2Body* box2dBody_ = nullptr;
    b2Fixture* fixture_ = nullptr;
    PluginNode* box2dOwner_ = nullptr;
    btTriangleIndexVertexArray* triangles_ = nullptr;
    // The arrays the world shape reads (heights, or mesh vertices and indices), kept while it lives
    // even when the description is replaced.
    SharedCounter shapeArrays_[2];
    Vector3 pendingForce_{0.0f, 0.0f, 0.0f};
    Vector3 pendingTorque_{0.0f, 0.0f, 0.0f};
};

} // namespace Tessaly
