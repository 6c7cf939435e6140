// The physic body description and its per-entity instance. The resource (key "PhysicBody") says
// the shape, mass and collision filter that an entity's body takes; it has no data of its own, so
// it loads at once. The instance (key "PhysicBodyInstance") is attached to an entity, carries its
// own size and filter and its place relative to the entity (PhysicVolume.h). This base decides the
// defaults at attach time and builds no body; the physics back end replaces both classes by ones
// that do (PhysicBodyBullet.h).
#pragma once
#include "engine/physics/PhysicVolume.h"

#include <cstdint>

namespace Tessaly {

class MeshResourceInstance;

class PhysicBody : public PhysicVolume {
    TESSALY_CLASS(PhysicBody)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "PhysicBodyBase"; }
    const char* GetInstanceTypeKey() const override { return "PhysicBodyInstance"; }

    // Asks every instance of this body to rebuild; "Shape", "Mesh", "Mass" and "Kinematic" call it.
    void RebuildInstances();
    // The mesh instance bound into "Mesh", or null.
    MeshResourceInstance* GetMeshInstance() const;
    bool IsStatic() const { return Mass == 0.0f; }

    void SetShapeCB(const SValue& value, int index);
    // Binds the mesh (a new instance of a master, a copy of an instance) and sets "Shape" to "Mesh".
    void SetMeshCB(const SValue& value, int index);
    void SetMassCB(const SValue& value, int index);
    void SetKinematicCB(const SValue& value, int index);

    PluginNode* Mesh = nullptr;
    float Mass = 1.0f;
    bool Kinematic = false;
    // This body's instances merge with the entity's other body instances.
    bool Compound = true;
};

class PhysicBodyInstance : public PhysicVolumeInstance {
    TESSALY_CLASS(PhysicBodyInstance)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "PhysicBodyInstanceBase"; }

    virtual void ApplyForce(const Vector3& force) { (void)force; }
    virtual void ApplyTorque(const Vector3& torque) { (void)torque; }

    // The master as a body description, or null.
    PhysicBody* GetBody() const;

    // One vector3 or three numbers; any other count does nothing.
    SValue ApplyForce_f(int argc, SValue* argv);
    SValue ApplyTorque_f(int argc, SValue* argv);
};

} // namespace Tessaly
