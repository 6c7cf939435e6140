// A free-standing physics body made by class name ("PhysicRigidBody") rather than attached to an
// entity: callers set its public fields and state, then register it with the physics manager's
// AddBody; RemoveBody, then Delete, to destroy it (the destructor does not leave the worlds). Besides
// the primitive shapes it can hold a heightfield (kind 5) or a triangle mesh handed over in memory
// (kind 6). The back end's PhysicRigidBodyBullet replaces it under the same key.
// Main thread, but for AddBody and SetInWorld (the terrain makes its heightfield body on a loader
// thread); world changes happen under the physics manager's lock.
#pragma once
#include "engine/physics/HeightfieldInfo.h"
#include "engine/physics/IPhysicBody.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/memory/SharedCounter.h"
#include "engine/runtime/plugins/PluginNode.h"

namespace Tessaly {

// Kinds beyond the primitive shapes (0 box, 1 sphere, 2 cylinder, 3 capsule; 4 makes no shape here).
enum RigidBodyKind : int { RIGID_HEIGHTFIELD = 5, RIGID_TRIANGLE_MESH = 6 };

// A triangle mesh in memory: vertex positions (three floats each) and 32-bit indices, both shared.
struct RigidTriangleMesh {
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    SharedCounter vertices;
    SharedCounter indices;
};

class PhysicRigidBody : public PluginNode, public IPhysicBody {
    TESSALY_CLASS(PhysicRigidBody)

public:
    PhysicRigidBody();
    ~PhysicRigidBody() override;
    const char* GetTypeName() const override { return "PhysicRigidBodyBase"; }

    // Base: nothing; back end: out of the worlds and in again when in them.
    virtual void Rebuild() {}
    virtual void SetPosition(const Vector3& position) { position_ = position; }
    virtual void SetRotation(const Quaternion& rotation) { rotation_ = rotation; }
    virtual Vector3 GetPosition() const { return position_; }
    virtual Quaternion GetRotation() const { return rotation_; }
    // Store, then Rebuild.
    virtual void SetGroup(int32_t group);
    virtual void SetMask(int32_t mask);
    virtual void ApplyForce(const Vector3& force) { (void)force; }
    virtual void ApplyTorque(const Vector3& torque) { (void)torque; }
    // Replaces the description with a copy of `info` (sharing its heights), or none; then Rebuild.
    virtual void SetHeightfield(const HeightfieldInfo* info);
    // Replaces the mesh with the counts and shares of `mesh`, or none; then Rebuild.
    virtual void SetTriangleMesh(const RigidTriangleMesh* mesh);
    // Keeps `owner` (a reference taken) for ray casts to report; the old one is released.
    virtual void SetOwner(PluginNode* owner);

    void SetInWorld(bool inWorld) override { (void)inWorld; }
    bool IsInWorld() const override { return false; }
    void AfterStep() override {}

    int32_t GetGroup() const { return group_; }
    int32_t GetMask() const { return mask_; }
    PluginNode* GetOwner() const { return owner_; }
    const HeightfieldInfo& GetHeightfield() const { return heightfield_; }
    const RigidTriangleMesh& GetTriangleMesh() const { return mesh_; }

    int32_t kind = 0;
    float mass = 0.0f;
    Vector3 size{1.0f, 1.0f, 1.0f};
    bool kinematic = false;
    // The velocities a body starts with when it enters a world (metres and radians per second).
    Vector3 linearVelocity{0.0f, 0.0f, 0.0f};
    Vector3 angularVelocity{0.0f, 0.0f, 0.0f};

protected:
    void ReplaceHeightfield(const HeightfieldInfo* info);
    void ReplaceTriangleMesh(const RigidTriangleMesh* mesh);

    Vector3 position_{0.0f, 0.0f, 0.0f};
    Quaternion rotation_{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t group_ = 0;
    int32_t mask_ = 0;
    HeightfieldInfo heightfield_;
    RigidTriangleMesh mesh_;
    PluginNode* owner_ = nullptr;
};

} // namespace Tessaly
