// The physic body description and its per-entity instance. The resource (key "PhysicBody") says
// the shape, mass and collision filter that an entity's body takes; it has no data of its own, so
// it loads at once. The instance (key "PhysicBodyInstance") is attached to an entity, carries its
// own size and filter and its place relative to the entity ("Pos", "Rot"; no "Scale"). This base
// decides the defaults at attach time and builds no body; the physics back end replaces both
// classes by ones that do (PhysicBodyBullet.h).
#pragma once
#include "engine/physics/IPhysicBody.h"
#include "engine/resource/EntityResource.h"

#include <cstdint>

namespace Tessaly {

class MeshResourceInstance;

class PhysicBody : public EntityResource {
    TESSALY_CLASS(PhysicBody)

public:
    // The value names of "Shape", null-terminated.
    static const char* const kShapeNames[];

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

    uint32_t Shape = 0;
    PluginNode* Mesh = nullptr;
    float Mass = 1.0f;
    bool Kinematic = false;
    // This body's instances merge with the entity's other body instances.
    bool Compound = true;
    // The defaults of an instance that has none of its own.
    Vector3 InitSize{1.0f, 1.0f, 1.0f};
    int32_t ColGroup = 1;
    int32_t ColMask = 255;
};

class PhysicBodyInstance : public TransformableEntityResourceInstance, public IPhysicBody {
    TESSALY_CLASS(PhysicBodyInstance)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "PhysicBodyInstanceBase"; }
    // The size, filter and place defaults (see the .cpp), then the transformable attach.
    void onAttach(Entity* entity) override;

    // The base has no world: it is never in one.
    void SetInWorld(bool inWorld) override { (void)inWorld; }
    bool IsInWorld() const override { return false; }
    void AfterStep() override {}

    // The body is rebuilt at the next Update (when it is in the world).
    virtual void RequestRebuild() {}
    // "ColGroup" or "ColMask" changed.
    virtual void FilterChanged() { RequestRebuild(); }
    virtual void ApplyForce(const Vector3& force) { (void)force; }
    virtual void ApplyTorque(const Vector3& torque) { (void)torque; }

    // The master as a body description, or null.
    PhysicBody* GetBody() const;
    // The owner when it is an entity, or null.
    Entity* GetEntity() const;

    void SetSizeCB(const SValue& value, int index);
    void SetColGroupCB(const SValue& value, int index);
    void SetColMaskCB(const SValue& value, int index);
    // One vector3 or three numbers; any other count does nothing.
    SValue ApplyForce_f(int argc, SValue* argv);
    SValue ApplyTorque_f(int argc, SValue* argv);

    // Full extents before scaling; (0, 0, 0) is decided at attach time.
    Vector3 Size{0.0f, 0.0f, 0.0f};
    // 0 takes the body's value at attach time.
    int32_t ColGroup = 0;
    int32_t ColMask = 0;
};

} // namespace Tessaly
