/*
 * Keeps an entity's placement, activity, bounding box and bound resource instances in step. Most
 * setters store a value and gather change bits, which UpdateTransform turns into the world matrix
 * and corners and passes on to the attached instances. The instance list is guarded by
 * m_instanceLock, and each entry holds a reference that detaching gives back. Scene work goes
 * through a host pointer that may be null, so it is tested before use.
 */
#include "engine/resource/Entity.h"

#include "engine/resource/EntityResource.h"
#include "engine/resource/EntitySceneHost.h"
#include "engine/resource/Resource.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/BoundingBox.h"
#include "engine/runtime/plugins/Plugins.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace Tessaly {
namespace {

// The start of the box grown from the instances' boxes.
constexpr float kBoxLimit = 1e10f;

std::atomic<IEntitySceneHost*> g_sceneHost{nullptr};
// Has to be set before OnAddToScene runs, which compares it with the host's current scene.
const void* g_enteringScene = nullptr;

// Copies the pointer's bytes because the slot arrives untyped; reading it through a cast to
// another pointer type would break the aliasing rules.
PluginNode* ReadSlot(const void* slot)
{
    PluginNode* held = nullptr;
    std::memcpy(&held, slot, sizeof(held));
    return held;
}

bool IsEntityResource(const PluginNode* node)
{
    return node && (node->GetFlags() & NODE_ENTITY_RESOURCE);
}

} // namespace

// ToEnum's answer is stored directly as the type, so the order of names has to match the enum
// values. The closing null marks the end, as no length is passed.
const char* const Entity::kActivationTypeNames[] = {"Visibility", "Manual", "Always Active", nullptr};
const char* const Entity::kBoundingBoxTypeNames[] = {"Automatic", "Manual", nullptr};

IEntitySceneHost* GetEntitySceneHost()
{
    return g_sceneHost.load();
}

void SetEntitySceneHost(IEntitySceneHost* host)
{
    g_sceneHost.store(host);
}

const void* GetEnteringScene()
{
    return g_enteringScene;
}

void SetEnteringScene(const void* scene)
{
    g_enteringScene = scene;
}

// Derived parts are already gone here, so OnStop cannot reach a derived override. Uninit clears
// running_, which keeps OnStop from running a second time.
Entity::~Entity()
{
    DetachAll();
    if (IsRunning()) {
        OnStop();
        running_ = false;
    }
}

void Entity::RegisterMembers(const char* key)
{
    ILoadable::RegisterMembers(key);
    DeclareGroup(key, "Entity");
    Declare(key, "Active", Active, &Entity::SetEnabledCB);
    Declare(key, "Visible", Visible, &Entity::SetVisibleCB);
    DeclareEnum(key, "ActivationType", ActivationType, &Entity::SetActivationTypeCB);
    Declare(key, "UnloadTime", UnloadTime);
    DeclareEnum(key, "BoundingBoxType", BoundingBoxType, &Entity::SetBoundingBoxTypeCB);
    Declare(key, "CalculateBoundingBox", CalculateBoundingBox, &Entity::SetCalculateBoundingBoxCB);
    DeclareGroup(key, "Transform");
    Declare(key, "Pos", Pos, &Entity::SetPosCB);
    Declare(key, "Rot", Rot, &Entity::SetRotCB);
    Declare(key, "Scale", Scale, &Entity::SetScaleCB);
    Declare(key, "BoundingBox", BoundingBox, &Entity::SetBoundingBoxCB);
    DeclareGroup(key, "Events");
    Declare(key, "OnUpdate", OnUpdate);
    DeclareMethod(key, "GetID", "()", "INT", 0, &Entity::GetID_f);
}

void Entity::Start()
{
    ILoadable::Start();
    // Stored directly instead of through SetActive, so starting does not call OnDeactivate.
    Active = false;
    m_inScene = false;
}

void Entity::Update()
{
    UpdateLoadable();
    if (!Active) {
        if (TransformChanged())
            UpdateTransform();
        // UpdateTransform leaves the handled bits in m_appliedChanges; clearing both masks makes
        // an inactive entity show no changes.
        m_pendingChanges = m_appliedChanges = 0;
        return;
    }
    // No active entity runs its frame while the current scene loads.
    if (IEntitySceneHost* host = GetEntitySceneHost(); host && host->IsCurrentSceneLoading())
        return;
    // Tick and the script come before the transform step, so a move they make reaches the world
    // matrix and the instances in the same frame.
    Tick();
    if (OnUpdate.c_str()[0] != '\0')
        if (IScriptRunner* runner = GetScriptRunner())
            runner->RunTextFor(OnUpdate.c_str(), this);
    if (TransformChanged())
        UpdateTransform();
    // The flag stays true while a master is still loading, so the box is worked out again each
    // active frame until the masters have loaded.
    if (BoundingBoxType == BOX_AUTOMATIC && CalculateBoundingBox)
        CalculateBoundingBox = _CheckBoundingBox();
}

void Entity::Uninit()
{
    OnStop();
    running_ = false;
}

void Entity::Delete()
{
    if (!IsDeleted() && m_inScene && !m_removedFromScene) {
        TESSALY_LOG_ERROR_AT("Tessaly::Entity::Delete(77)",
                             "Trying to delete an entity before removing it from the scene - %s", Name.c_str());
        // When the host answers true the call ends here; with no host, or a refusal, deletion goes
        // on below.
        if (IEntitySceneHost* host = GetEntitySceneHost(); host && host->Remove(this))
            return;
    }
    // Detached first: the bound instances released below may go back to their masters' caches
    // and serve other owners while this entity waits for its destruction.
    if (!IsDeleted())
        DetachAll();
    ILoadable::Delete();
}

void Entity::ComposeWorldMatrix()
{
    Matrix4::Compose(Scale, Rot, Pos, m_worldMatrix);
}

void Entity::RebuildWorldCorners()
{
    BoundingBox::GetTransformedCorners(m_worldMatrix, BoundingBox[0], BoundingBox[1], m_worldCorners);
    m_frustumState = 0;
}

void Entity::GetCurrentWorldCorners(Vector3 out[8]) const
{
    // Pending changes make the stored corners stale. The current ones are then computed into the
    // output alone, leaving the pending bits for UpdateTransform.
    if (m_pendingChanges == 0) {
        std::copy(m_worldCorners, m_worldCorners + 8, out);
        return;
    }
    Matrix4 world;
    Matrix4::Compose(Scale, Rot, Pos, world);
    BoundingBox::GetTransformedCorners(world, BoundingBox[0], BoundingBox[1], out);
}

void Entity::UpdateTransform()
{
    if (m_pendingChanges != 0) {
        // The test is for equality: with position as the sole change, the rotation and scale rows
        // are still valid and the translation row is enough. Position together with rotation takes
        // the full composition.
        if (m_pendingChanges == CHANGE_POSITION) {
            m_worldMatrix.m[3][0] = Pos.x;
            m_worldMatrix.m[3][1] = Pos.y;
            m_worldMatrix.m[3][2] = Pos.z;
        } else {
            ComposeWorldMatrix();
        }
        RebuildWorldCorners();
        if (m_instanceCount.load() != 0) {
            m_instanceLock.Lock();
            // Raised just for this loop, so that instances updating under the lock can take the
            // fresh corners through CopyCornersOf instead of transforming the same box again.
            m_cornersCurrent.store(true, std::memory_order_relaxed);
            for (EntityResourceInstance* instance : m_attachedInstances)
                instance->UpdateWorldMatrix();
            m_cornersCurrent.store(false, std::memory_order_relaxed);
            m_instanceLock.Unlock();
        }
    }
    // Runs even with nothing pending, so the applied mask describes the latest pass and not an
    // older one.
    m_appliedChanges = m_pendingChanges;
    m_pendingChanges = 0;
}

bool Entity::CopyCornersOf(const Vector3& min, const Vector3& max, Vector3 out[8]) const
{
    // The boxes are compared byte by byte, so 0.0 and -0.0 count as different. A mismatch answers
    // false and leaves the output untouched, and the caller has to compute its own corners.
    if (!m_cornersCurrent.load(std::memory_order_relaxed) || std::memcmp(&min, &BoundingBox[0], sizeof(Vector3)) != 0 ||
        std::memcmp(&max, &BoundingBox[1], sizeof(Vector3)) != 0)
        return false;
    std::memcpy(out, m_worldCorners, sizeof(m_worldCorners));
    return true;
}

Matrix4& Entity::GetWorldMatrix(Matrix4& out) const
{
    out = m_worldMatrix;
    return out;
}

void Entity::EnableAttached(bool enabled)
{
    m_instanceLock.Lock();
    for (EntityResourceInstance* instance : m_attachedInstances)
        instance->SetEnabled(enabled);
    m_instanceLock.Unlock();
}

std::atomic<uint64_t> Entity::s_indexedRenames{0};

void Entity::OnRenamed()
{
    // The counter is shared by all entities and moves just for those marked as indexed. Two equal
    // readings therefore mean that no such rename was counted in between.
    if (m_nameIndexed.load(std::memory_order_acquire))
        s_indexedRenames.fetch_add(1, std::memory_order_acq_rel);
}

void Entity::OnAddToScene()
{
    // Composed at once, so the matrix already fits the placement before the first Update.
    ComposeWorldMatrix();
    m_inScene = true;
    IEntitySceneHost* host = GetEntitySceneHost();
    const void* entering = GetEnteringScene();
    // Stays false when there is no host or no entering scene, since there is then nothing to
    // compare.
    m_secondaryScene = host && entering && !host->IsCurrentScene(entering);
    if (Active)
        EnableAttached(true);
}

void Entity::DetachAll()
{
    m_instanceLock.Lock();
    // The list is swapped out under the lock and worked through after unlocking, so onDetach may
    // use this entity's locked methods. A second call finds an empty list and does nothing.
    std::vector<EntityResourceInstance*> former;
    former.swap(m_attachedInstances);
    m_instanceLock.Unlock();
    for (EntityResourceInstance* instance : former) {
        // onDetach comes first because Release may give up the last reference.
        instance->onDetach(this);
        instance->Release();
    }
}

void Entity::OnRemoveFromScene()
{
    DetachAll();
    m_inScene = false;
    m_removedFromScene = true;
}

void Entity::OnActivate()
{
    Load();
}

// Answers the copy's serial, or 0 on failure. A created node that is no entity, or that no scene
// accepts, is deleted before returning.
int32_t Entity::Duplicate()
{
    PluginNode* created = Plugins::CreateByTypeKey(TypeName.c_str());
    if (!created)
        return 0;
    if (!(created->GetFlags() & NODE_ENTITY)) {
        created->Delete();
        return 0;
    }
    Entity* copy = static_cast<Entity*>(created);
    copy->CopyAttributesFrom(this);
    IEntitySceneHost* host = GetEntitySceneHost();
    if (!host || !host->AddObject(copy)) {
        TESSALY_LOG_ERROR("no current scene takes the copy of %s", Name.c_str());
        copy->Delete();
        return 0;
    }
    return int32_t(copy->GetSerial());
}

bool Entity::IntersectSegment(const Vector3& from, const Vector3& to, float* t)
{
    m_instanceLock.Lock();
    // Attached instances decide alone: if all of them miss, the entity's box is not tried. The
    // search stops at the first hit in list order, which need not be the nearest.
    const bool attached = !m_attachedInstances.empty();
    bool hit = false;
    for (std::size_t i = 0; i < m_attachedInstances.size() && !hit; ++i)
        hit = m_attachedInstances[i]->IntersectSegment(from, to, t);
    m_instanceLock.Unlock();
    if (attached)
        return hit;
    // The segment is brought into local space because the box is axis-aligned there. This uses the
    // stored matrix, so a move still pending is not seen.
    Matrix4 inverse = m_worldMatrix;
    inverse.Invert();
    Vector3 localFrom, localTo;
    Matrix4::TransformPoint(inverse, from, localFrom);
    Matrix4::TransformPoint(inverse, to, localTo);
    return BoundingBox::IntersectSegment(BoundingBox[0], BoundingBox[1], localFrom, localTo, t);
}

void Entity::SetEnabledCB(const SValue& value, int)
{
    SetActive(value.ToBool());
}

void Entity::SetVisibleCB(const SValue& value, int)
{
    SetVisible(value.ToBool());
}

void Entity::SetActivationTypeCB(const SValue& value, int)
{
    ActivationType = uint32_t(value.ToEnum(kActivationTypeNames));
    // Always Active takes effect at once; switching to another type does not deactivate the entity
    // by itself.
    if (ActivationType == ACTIVATION_ALWAYS)
        SetActive(true);
}

void Entity::SetBoundingBoxTypeCB(const SValue& value, int)
{
    BoundingBoxType = uint32_t(value.ToEnum(kBoundingBoxTypeNames));
}

void Entity::SetCalculateBoundingBoxCB(const SValue& value, int)
{
    CalculateBoundingBox = value.ToBool();
    // An automatic box is computed right here, and the flag survives only if a master is still
    // loading. A manual box keeps the flag as given and is not recomputed.
    if (CalculateBoundingBox && BoundingBoxType != BOX_MANUAL)
        CalculateBoundingBox = _CheckBoundingBox();
}

void Entity::SetPosCB(const SValue& value, int)
{
    SetPosition(value.ToVector3());
}

void Entity::SetRotCB(const SValue& value, int)
{
    Quaternion rotation;
    // A single number is taken as the yaw, with the other two angles zero.
    if (value.Type() == TYPE_FLOAT)
        Quaternion::FromEuler(value.ToFloat(), 0.0f, 0.0f, rotation);
    else
        rotation = value.ToQuaternion();
    SetRotation(rotation);
}

void Entity::SetScaleCB(const SValue& value, int)
{
    Scale = value.ToVector3();
    m_pendingChanges |= CHANGE_SCALE;
}

void Entity::SetBoundingBoxCB(const SValue& value, int index)
{
    // Index 0 is the minimum corner and 1 the maximum; other indices are ignored. The corners are
    // rebuilt directly because the setter raises no change bit for the box.
    if (index < 0 || index > 1)
        return;
    BoundingBox[index] = value.ToVector3();
    RebuildWorldCorners();
}

SValue Entity::GetID_f(int, SValue*)
{
    return SValue::Enum(GetSerial());
}

// The attribute callbacks end here: the values are stored as given, without a round trip
// through a script value, which the movers of every frame would pay for.
void Entity::SetPosition(const Vector3& position)
{
    Pos = position;
    m_pendingChanges |= CHANGE_POSITION;
}

void Entity::SetRotation(const Quaternion& rotation)
{
    Rot = rotation;
    m_pendingChanges |= CHANGE_ROTATION;
}

void Entity::SetScale(const Vector3& scale)
{
    SetScaleCB(SValue(scale), 0);
}

void Entity::SetActive(bool active)
{
    if (active == Active)
        return;
    // Stored before the hooks run, so they see the new state, and a nested call with the same
    // value returns at once.
    Active = active;
    EnableAttached(active);
    if (active) {
        // Raising all bits makes the next transform pass compose the whole matrix and update the
        // instances, whatever changed while inactive.
        m_pendingChanges = m_appliedChanges = CHANGE_ALL;
        OnActivate();
    } else {
        OnDeactivate();
        m_appliedChanges = m_pendingChanges = 0;
    }
}

// Called for every live object of a scene every frame: a plain store, no script value.
void Entity::SetVisible(bool visible)
{
    Visible = visible;
    // Other activation types leave Active alone when visibility changes.
    if (ActivationType == ACTIVATION_VISIBILITY)
        SetActive(visible);
}

void Entity::SetActivationType(int32_t type)
{
    SetActivationTypeCB(SValue::Enum(uint32_t(type)), 0);
}

void Entity::SetBoundingBoxType(int32_t type)
{
    SetBoundingBoxTypeCB(SValue::Enum(uint32_t(type)), 0);
}

void Entity::SetCalculateBoundingBox(bool calculate)
{
    SetCalculateBoundingBoxCB(SValue(calculate), 0);
}

// Rebinds a slot in three steps: release what it holds, store the new value through SetInstance,
// then attach the result if it is an entity resource. A null value stops after the first step and
// so empties the slot.
void Entity::SetResource(void* slot, PluginNode* value, const AttributeDescriptor* attribute, int index)
{
    if (!slot)
        return;
    // The very instance the slot holds is given up below: a temporary copy stands for it.
    PluginNode* temporary = nullptr;
    if (value && (value->GetFlags() & NODE_RESOURCE_INSTANCE) && value == ReadSlot(slot)) {
        temporary = value->Create();
        temporary->CopyAttributesFrom(value);
        value = temporary;
    }
    if (PluginNode* held = ReadSlot(slot)) {
        if (IsEntityResource(held)) {
            auto* instance = static_cast<EntityResourceInstance*>(held);
            instance->onDetach(this);
            m_instanceLock.Lock();
            auto it = std::find(m_attachedInstances.begin(), m_attachedInstances.end(), instance);
            const bool found = it != m_attachedInstances.end();
            if (found)
                m_attachedInstances.erase(it);
            m_instanceLock.Unlock();
            // Releases the list's own reference, and only if there was one: an instance that
            // CanAttach refused sits in the slot without being listed.
            if (found)
                instance->Release();
        }
        m_instancesChanged.store(true);
        ClearInstanceSlot(this, slot);
    }
    if (!value)
        return;
    SetInstance(this, slot, attribute, index, value);
    if (temporary)
        temporary->Delete();

    // The slot is read back because the object SetInstance put there may differ from the value
    // passed in.
    PluginNode* bound = ReadSlot(slot);
    if (!IsEntityResource(bound))
        return;
    auto* instance = static_cast<EntityResourceInstance*>(bound);
    if (!instance->CanAttach(this))
        return;
    m_instanceLock.Lock();
    // This reference belongs to the list and is given back by DetachAll or by the next SetResource
    // on the slot.
    instance->AddRef();
    m_attachedInstances.push_back(instance);
    m_instanceLock.Unlock();
    // Pending moves are applied before onAttach, so the instance meets a current matrix. The box
    // follows last, outside the lock, because its calculation takes the lock itself.
    UpdateTransform();
    instance->onAttach(this);
    SetCalculateBoundingBox(true);
}

// Fits the entity's box around the attached instances that have their own transform. Answers true
// while a counted master is not loaded, which callers store back in CalculateBoundingBox to ask
// for another pass.
bool Entity::_CheckBoundingBox()
{
    // Starts inside out, so the first box replaces both ends. On x, boxes from -1 to 1 and from 0
    // to 3 give -1 to 3.
    Vector3 min{kBoxLimit, kBoxLimit, kBoxLimit};
    Vector3 max{-kBoxLimit, -kBoxLimit, -kBoxLimit};
    bool notLoaded = false;
    bool any = false;
    m_instanceLock.Lock();
    for (std::size_t i = 0; i < m_attachedInstances.size(); ++i) {
        EntityResourceInstance* instance = m_attachedInstances[i];
        if (!instance || !instance->HasOwnTransform())
            continue;
        const Resource* master = instance->GetMaster();
        if (!master) {
            TESSALY_LOG_ERROR_AT("Tessaly::Entity::_CheckBoundingBox(206)", "%s->Resource[%d] has an invalid Master",
                                 instance->GetName().c_str(), int(i));
            continue;
        }
        if (master->GetLoadingState() != LS_LOADED)
            notLoaded = true;
        Matrix4 local;
        instance->GetLocalMatrix(local);
        Vector3 boxMin, boxMax, corners[8];
        instance->GetBoundingBox(boxMin, boxMax);
        // A turned box is no longer axis-aligned, so its eight corners are moved and boxed again.
        // A square reaching 1 each way and turned 45 degrees then reaches about 1.41.
        BoundingBox::GetTransformedCorners(local, boxMin, boxMax, corners);
        BoundingBox::FromPoints(8, corners, boxMin, boxMax);
        min = {std::min(min.x, boxMin.x), std::min(min.y, boxMin.y), std::min(min.z, boxMin.z)};
        max = {std::max(max.x, boxMax.x), std::max(max.y, boxMax.y), std::max(max.z, boxMax.z)};
        any = true;
    }
    m_instanceLock.Unlock();
    // Without this the inside-out starting values would become the entity's box.
    if (!any)
        min = max = {0.0f, 0.0f, 0.0f};
    BoundingBox[0] = min;
    BoundingBox[1] = max;
    RebuildWorldCorners();
    return notLoaded;
}

float Entity::GetYaw() const
{
    float yaw = 0.0f;
    Quaternion::GetEulerAngles(Rot, nullptr, &yaw, nullptr);
    return yaw;
}

Vector3 Entity::GetForward() const
{
    const Quaternion& q = Rot;
    // The rotation's third axis, for a unit quaternion. No rotation gives (0, 0, 1); a quarter
    // turn with y and w near 0.7071 gives (1, 0, 0).
    return {2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)};
}

Vector3 Entity::LocalToWorld(const Vector3& point) const
{
    Vector3 out;
    Matrix4::TransformPoint(m_worldMatrix, point, out);
    return out;
}

Vector3 Entity::WorldToLocal(const Vector3& point) const
{
    // Inverts a copy of the stored matrix, so pending moves are not included. A zero scale has no
    // inverse.
    Matrix4 inverse = m_worldMatrix;
    inverse.Invert();
    Vector3 out;
    Matrix4::TransformPoint(inverse, point, out);
    return out;
}

Quaternion Entity::GetRelativeRotation(const Quaternion& rotation) const
{
    // Negating w instead of x, y and z gives the conjugate with its sign flipped, which is the
    // same rotation. Equal rotations therefore yield (0, 0, 0, -1), not (0, 0, 0, 1).
    const Quaternion inverse{Rot.x, Rot.y, Rot.z, -Rot.w};
    Quaternion out;
    Quaternion::Multiply(inverse, rotation, out);
    return out;
}

std::vector<EntityResourceInstance*> Entity::GetAttachedInstances() const
{
    m_instanceLock.Lock();
    // Copies pointers without adding references, so they stay valid only as long as something else
    // holds the instances.
    std::vector<EntityResourceInstance*> copy = m_attachedInstances;
    m_instanceLock.Unlock();
    return copy;
}

} // namespace Tessaly
