// Masters and instances of the resources that are attached to entities and placed in the world.
// An instance's world matrix follows its owner (the entity, or the instance it is nested in), its
// enabled flag follows the entity's presence in the scene, and bounding boxes and segment tests
// are answered by the master. The transformable instance adds a position, rotation and scale of
// its own relative to the entity.
#pragma once
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"

#include <atomic>
#include <cstdint>

namespace Tessaly {

class Entity;
class EntityResourceInstance;

class EntityResource : public Resource {
    TESSALY_CLASS_AS(EntityResource, "Resource")

public:
    EntityResource() { flags_ |= NODE_ENTITY_RESOURCE; }

    // The master's own box; the empty box (both corners at the origin) here.
    virtual void GetBoundingBox(Vector3& min, Vector3& max) const;
    // Tests the segment, taken into the instance's space, against the master's box. On a hit the
    // entry parameter (0 to 1 from `start`) goes to `t` when it is not null; a miss leaves it.
    virtual bool IntersectSegment(const EntityResourceInstance* instance, const Vector3& start, const Vector3& end,
                                  float* t) const;
};

class EntityResourceInstance : public ResourceInstance {
    TESSALY_CLASS_AS(EntityResourceInstance, "ResourceInstance")

public:
    // Its owner steps it every frame.
    EntityResourceInstance();

    // The per-frame step: the world matrix, the master check, then the loadable step.
    void Update() override;

    // Copies the owner's world matrix: an entity's after its transform changed, an outer
    // instance's always. Nothing without an owner or with a transform of its own.
    virtual void UpdateWorldMatrix();
    // Whether the entity may attach this instance.
    virtual bool CanAttach(Entity* entity) { (void)entity; return true; }
    // Enabled when the entity is in its scene.
    virtual void onAttach(Entity* entity);
    virtual void onDetach(Entity* entity);
    virtual void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
    virtual bool HasOwnTransform() const { return false; }
    virtual Matrix4& GetWorldMatrix(Matrix4& out) const;
    // The identity here.
    virtual Matrix4& GetLocalMatrix(Matrix4& out) const;
    // The master's box; the empty box without an entity-resource master.
    virtual void GetBoundingBox(Vector3& min, Vector3& max) const;
    // The master's segment test for this instance; false without an entity-resource master.
    virtual bool IntersectSegment(const Vector3& start, const Vector3& end, float* t) const;

    bool IsEnabled() const { return m_enabled != 0; }

protected:
    // The master when it is an entity resource, else null.
    const EntityResource* EntityMaster() const;

    Matrix4 m_worldMatrix = Matrix4::Identity;
    int32_t m_enabled = 0;
};

class TransformableEntityResourceInstance : public EntityResourceInstance {
    TESSALY_CLASS(TransformableEntityResourceInstance)

public:
    enum DirtyBits : uint8_t { DIRTY_POSITION = 1, DIRTY_ROTATION = 2, DIRTY_SCALE = 4, DIRTY_ALL = 255 };

    void RegisterMembers(const char* key) override;
    // The base step, then the world matrix once more when the step left the transform dirty.
    void Update() override;
    bool onLoad() override;
    // Enabled when the entity is in its scene; the world matrix is computed at once.
    void onAttach(Entity* entity) override;
    // On an entity: local matrix (rebuilt from what changed) times the entity's world matrix,
    // when either changed. Nested in another instance: that instance's world matrix.
    void UpdateWorldMatrix() override;
    bool HasOwnTransform() const override { return true; }
    Matrix4& GetLocalMatrix(Matrix4& out) const override;
    // Called after each new world matrix; empty here.
    virtual void OnTransformChanged() {}
    // The eight corners of the master's box (x varying fastest, then y, then z) through the world
    // matrix with the projective divide; run after each new world matrix.
    virtual void UpdateWorldCorners();
    // All zero for an instance that makes none (a physics volume: nothing draws or culls it).
    const Vector3* GetWorldCorners() const { return m_worldCorners; }

    // Pass the value through a script value of the attribute's type to its change callback.
    void SetPosition(const Vector3& position);
    void SetRotation(const Quaternion& rotation);
    void SetScale(const Vector3& scale);

    void SetPosCB(const SValue& value, int index);
    void SetRotCB(const SValue& value, int index);
    void SetScaleCB(const SValue& value, int index);

    uint8_t GetTransformDirty() const { return m_transformDirty.load(); }

    Vector3 Pos{0.0f, 0.0f, 0.0f};
    Quaternion Rot = Quaternion::Identity;
    Vector3 Scale{1.0f, 1.0f, 1.0f};

protected:
    // onAttach without the class's own step: enabled when the entity is in its scene, and the
    // world matrix computed at once. For an instance whose Update advances its time or emits: an
    // attachment is no frame, and it runs on a loader thread while a scene loads, where the frame's
    // time (the main thread's) is not to be read.
    void AttachWithoutFrameStep(Entity* entity);

    Matrix4 m_localMatrix = Matrix4::Identity;
    // Whether m_localMatrix is the identity, kept with it: the step of an instance whose entity
    // moved reads this flag, not the matrix.
    bool m_localIsIdentity = true;
    Vector3 m_worldCorners[8] = {};
    // While the world matrix is its entity's own, set around UpdateWorldCorners: that entity,
    // whose corners the base computation takes when the boxes agree.
    const Entity* m_cornersSource = nullptr;
    // Atomic: a loader thread marks it in onLoad while the main thread steps the instance.
    std::atomic<uint8_t> m_transformDirty{DIRTY_ALL};
};

} // namespace Tessaly
