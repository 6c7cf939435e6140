// The object that lives in a scene: position, rotation and scale with the world matrix built from
// them, a local bounding box with its eight corners in world space, the entity-resource instances
// attached to it (which follow its world matrix), its activation and a script text run every frame.
//
// The scene adds, updates, removes and deletes entities on the main thread; a loader thread may
// create one and set its attributes before a scene has it. The attached list is guarded by the
// loadable's instance lock; the transform fields and change bytes are plain main-thread fields.
#pragma once
#include "engine/resource/ILoadable.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Tessaly {

class EntityResourceInstance;

class Entity : public ILoadable {
    TESSALY_CLASS(Entity)

public:
    // Transform parts in the change bytes.
    enum ChangeBits : uint8_t { CHANGE_POSITION = 1, CHANGE_ROTATION = 2, CHANGE_SCALE = 4, CHANGE_ALL = 255 };
    enum ActivationTypes : uint32_t { ACTIVATION_VISIBILITY = 0, ACTIVATION_MANUAL = 1, ACTIVATION_ALWAYS = 2 };
    enum BoundingBoxTypes : uint32_t { BOX_AUTOMATIC = 0, BOX_MANUAL = 1 };
    // The value names of "ActivationType" and "BoundingBoxType", null-terminated.
    static const char* const kActivationTypeNames[];
    static const char* const kBoundingBoxTypeNames[];

    Entity() { flags_ |= NODE_ENTITY; }
    // Detaches what is still attached and stops a running entity.
    ~Entity() override;

    void RegisterMembers(const char* key) override;
    // The node's start, then inactive and not in a scene.
    void Start() override;
    // The loadable step; an inactive entity applies what changed and stops there. An active one
    // (unless the current scene is loading) ticks, runs "OnUpdate", applies its transform and
    // recomputes a box that waits for masters.
    void Update() override;
    void Uninit() override;
    // An entity still in its scene is handed to the scene to remove (and delete) instead.
    void Delete() override;
    const char* GetTypeName() const override { return "Entity"; }

    // Applies the pending transform changes: the translation row alone when only the position
    // changed, else the whole matrix; then the world corners and the attached instances.
    virtual void UpdateTransform();
    virtual Matrix4& GetWorldMatrix(Matrix4& out) const;
    // The per-frame hook of subclasses, run while active; empty here.
    virtual void Tick() {}
    // Run by Uninit and by the destructor of a running entity; empty here.
    virtual void OnStop() {}
    // The whole matrix rebuilt, in the scene (secondary when the scene entering it is not the
    // current one), and the instances enabled when active.
    virtual void OnAddToScene();
    // Detaches every instance (each disables itself); they stay bound in their attributes.
    virtual void OnRemoveFromScene();
    // Loads the entity.
    virtual void OnActivate();
    // Counts the rename when a scene's name index holds the entity.
    void OnRenamed() override;
    // Renames of entities held by a scene's name index since the start; a scene compares it with
    // the count its index was built at.
    static uint64_t IndexedRenames() { return s_indexedRenames.load(std::memory_order_acquire); }
    virtual void OnDeactivate() {}
    // A new object of the entity's type with its attributes, handed to the current scene; answers
    // its serial number, 0 (and the copy deleted) when there is no scene to take it.
    virtual int32_t Duplicate();
    // With attached instances, their answers only; else the entity's own box in its own space.
    // `t` (when given) receives the entry parameter on a hit.
    virtual bool IntersectSegment(const Vector3& from, const Vector3& to, float* t);

    // Each does what a write of the attribute by name does.
    void SetPosition(const Vector3& position);
    void SetRotation(const Quaternion& rotation);
    void SetScale(const Vector3& scale);
    void SetActive(bool active);
    void SetVisible(bool visible);
    void SetActivationType(int32_t type);
    void SetBoundingBoxType(int32_t type);
    void SetCalculateBoundingBox(bool calculate);

    // Binds a master (a new instance of it), an instance (a copy of it) or null into the object
    // element `slot` of `attribute` at `index`, and attaches the bound instance unless it refuses.
    void SetResource(void* slot, PluginNode* value, const AttributeDescriptor* attribute, int index);
    // Rebuilds "BoundingBox" from the attached instances with their own transform; true when one
    // of their masters is not loaded yet (the box is to be computed again).
    bool _CheckBoundingBox();

    // Yaw of "Rot" in degrees.
    float GetYaw() const;
    // Row 2 of the rotation matrix of "Rot".
    Vector3 GetForward() const;
    Vector3 LocalToWorld(const Vector3& point) const;
    Vector3 WorldToLocal(const Vector3& point) const;
    // The inverse of the entity's rotation followed by `rotation`.
    Quaternion GetRelativeRotation(const Quaternion& rotation) const;

    void SetEnabledCB(const SValue& value, int index);
    void SetVisibleCB(const SValue& value, int index);
    void SetActivationTypeCB(const SValue& value, int index);
    void SetBoundingBoxTypeCB(const SValue& value, int index);
    void SetCalculateBoundingBoxCB(const SValue& value, int index);
    void SetPosCB(const SValue& value, int index);
    void SetRotCB(const SValue& value, int index);
    void SetScaleCB(const SValue& value, int index);
    void SetBoundingBoxCB(const SValue& value, int index);
    SValue GetID_f(int argc, SValue* argv);

    // True while the transform changed in this or the last transform update.
    bool TransformChanged() const { return m_pendingChanges != 0 || m_appliedChanges != 0; }
    // Asks the processor for the memory a frame's update and visibility test read (the class
    // table, the loading state, the transform and frustum fields), ahead of the visit: a scene
    // pass over thousands of objects otherwise waits on memory at every object.
    void PrefetchFrameState() const
    {
        __builtin_prefetch(this);
        __builtin_prefetch(&m_loadingState);
        __builtin_prefetch(&m_frustumState);
        __builtin_prefetch(&BoundingBoxType);
    }
    bool IsActive() const { return Active; }
    const Vector3* GetWorldCorners() const { return m_worldCorners; }
    // The world corners the transform gives now: m_worldCorners, or with changes not applied yet
    // the corners of "BoundingBox" through the matrix of "Scale", "Rot" and "Pos".
    void GetCurrentWorldCorners(Vector3 out[8]) const;
    // The attached instances in attachment order, copied under the instance lock (no references).
    std::vector<EntityResourceInstance*> GetAttachedInstances() const;
    // Copies the entity's corners into `out` when they are the corners of `min`..`max` through
    // the world matrix: while a transform update hands its new matrix to the attached instances,
    // its corners are those of that matrix, and an instance at the entity's origin with the
    // entity's box takes them without transforming the box again. False otherwise.
    bool CopyCornersOf(const Vector3& min, const Vector3& max, Vector3 out[8]) const;

    // The world transform; identity at construction.
    Matrix4 m_worldMatrix = Matrix4::Identity;
    // The scene-partition cell holding the entity; the scene writes it.
    uint32_t m_sceneCell = 0;
    // Corners of "BoundingBox" through the world matrix, in the corner order of GetCorners. Written
    // only by RebuildWorldCorners, which forgets the frustum answer below.
    Vector3 m_worldCorners[8] = {};
    // The scene's last frustum answer for these corners and the camera state it was given for
    // (a number the scene draws for each camera state it sees; 0: none).
    uint64_t m_frustumState = 0;
    bool m_inFrustum = false;
    // Transform parts changed since the last transform update (255: everything).
    uint8_t m_pendingChanges = CHANGE_ALL;
    // The bits the last transform update applied; kept for one more update.
    uint8_t m_appliedChanges = CHANGE_ALL;
    bool m_inScene = false;
    // Set on entering a scene that is not the scene manager's current one (an editor's or a
    // preview's); such an entity is never in play.
    bool m_secondaryScene = false;
    bool m_removedFromScene = false;
    // Set when a scene takes the entity as a volatile object.
    bool m_volatile = false;
    // Set while the entity is built as a template's prototype, by the thread building it: the
    // physics bodies on it neither join the physics manager's list nor enter a world (each copy of
    // the prototype gets bodies of its own).
    bool m_bodiesHeldOut = false;
    // Set while the transform update hands its new matrix to the attached instances: the corners
    // are then those of the matrix and "BoundingBox".
    std::atomic<bool> m_cornersCurrent{false};
    // Set while a scene's name index holds the entity's name; the scene writes it under its lock.
    std::atomic<bool> m_nameIndexed{false};

    bool Active = false;
    bool Visible = false;
    uint32_t ActivationType = ACTIVATION_VISIBILITY;
    float UnloadTime = 0.0f;
    uint32_t BoundingBoxType = BOX_AUTOMATIC;
    bool CalculateBoundingBox = false;
    Vector3 Pos{0.0f, 0.0f, 0.0f};
    Quaternion Rot = Quaternion::Identity;
    Vector3 Scale{1.0f, 1.0f, 1.0f};
    Vector3 BoundingBox[2] = {};
    EngineString OnUpdate;

protected:
    // The whole world matrix from "Scale", "Rot" and "Pos".
    void ComposeWorldMatrix();
    void RebuildWorldCorners();
    // Moves the attached list out under the lock, then tells each instance it is detached and
    // drops the list's reference.
    void DetachAll();
    void EnableAttached(bool enabled);

    // Guarded by m_instanceLock; holds one reference to each.
    std::vector<EntityResourceInstance*> m_attachedInstances;

private:
    static std::atomic<uint64_t> s_indexedRenames;
};

} // namespace Tessaly
