/*
 * Carries an entity's placement down to the instances attached to it and answers box and segment
 * queries through their masters. Setters only mark what changed; the next step folds the marks
 * into the local matrix, combines it with the owner's matrix and then refreshes the corners.
 * Attaching and loading mark everything, so that a new owner or a newly loaded master is taken up
 * even when nothing moved.
 */
#include "engine/resource/EntityResource.h"

#include "engine/resource/Entity.h"
#include "engine/runtime/math/BoundingBox.h"

#include <cstring>

namespace Tessaly {
namespace {

// The node flag justifies the static casts to Entity in the callers; `owner` must not be null.
bool IsEntity(const ILoadable* owner)
{
    return (owner->GetFlags() & NODE_ENTITY) != 0;
}

// An entity-resource instance (not a master) that another instance is nested in.
const EntityResourceInstance* AsOuterInstance(const ILoadable* owner)
{
    // Masters carry NODE_ENTITY_RESOURCE as well, so the flag alone would let a master through to
    // the cast below.
    const uint32_t flags = owner->GetFlags();
    if (!(flags & NODE_ENTITY_RESOURCE) || (flags & NODE_MASTER_RESOURCE))
        return nullptr;
    return static_cast<const EntityResourceInstance*>(owner);
}

} // namespace

void EntityResource::GetBoundingBox(Vector3& min, Vector3& max) const
{
    min = {0.0f, 0.0f, 0.0f};
    max = {0.0f, 0.0f, 0.0f};
}

bool EntityResource::IntersectSegment(const EntityResourceInstance* instance, const Vector3& start,
                                      const Vector3& end, float* t) const
{
    if (!instance)
        return false;
    Matrix4 inverse;
    instance->GetWorldMatrix(inverse);
    // The segment goes into the box's space instead of the box into the world, which keeps the
    // test axis-aligned. An affine matrix preserves ratios along a line, so `t` holds for the
    // world segment too: with the instance moved to x = 10, a segment from x = 8 to 12 becomes -2
    // to 2, and its middle is still 0.5.
    inverse.Invert();
    Vector3 from, to, min, max;
    Matrix4::TransformPoint(inverse, start, from);
    Matrix4::TransformPoint(inverse, end, to);
    GetBoundingBox(min, max);
    return BoundingBox::IntersectSegment(min, max, from, to, t);
}

EntityResourceInstance::EntityResourceInstance()
{
    flags_ |= NODE_ENTITY_RESOURCE;
    m_needsUpdate.store(true);
}

void EntityResourceInstance::Update()
{
    // A virtual call: a transformable instance runs its own version here, before the loadable
    // step.
    UpdateWorldMatrix();
    ResourceInstance::Update();
}

void EntityResourceInstance::UpdateWorldMatrix()
{
    ILoadable* owner = GetOwner();
    if (!owner || HasOwnTransform())
        return;
    // TransformChanged stays true for one update after the change was applied, so an instance
    // stepped after its entity still picks up the matrix.
    if (IsEntity(owner) && static_cast<Entity*>(owner)->TransformChanged())
        m_worldMatrix = static_cast<Entity*>(owner)->m_worldMatrix;
    if (const EntityResourceInstance* outer = AsOuterInstance(owner))
        outer->GetWorldMatrix(m_worldMatrix);
}

void EntityResourceInstance::onAttach(Entity* entity)
{
    // Outside a scene the flag is left as it was; entering the scene enables the attached
    // instances of an active entity.
    if (entity && entity->m_inScene)
        SetEnabled(true);
}

void EntityResourceInstance::onDetach(Entity*)
{
    SetEnabled(false);
}

Matrix4& EntityResourceInstance::GetWorldMatrix(Matrix4& out) const
{
    out = m_worldMatrix;
    return out;
}

Matrix4& EntityResourceInstance::GetLocalMatrix(Matrix4& out) const
{
    out = Matrix4::Identity;
    return out;
}

const EntityResource* EntityResourceInstance::EntityMaster() const
{
    // GetMaster gives a plain Resource, so the flag is checked before the downcast.
    const Resource* master = GetMaster();
    return master && (master->GetFlags() & NODE_ENTITY_RESOURCE) ? static_cast<const EntityResource*>(master)
                                                                 : nullptr;
}

void EntityResourceInstance::GetBoundingBox(Vector3& min, Vector3& max) const
{
    if (const EntityResource* master = EntityMaster()) {
        master->GetBoundingBox(min, max);
        return;
    }
    min = {0.0f, 0.0f, 0.0f};
    max = {0.0f, 0.0f, 0.0f};
}

bool EntityResourceInstance::IntersectSegment(const Vector3& start, const Vector3& end, float* t) const
{
    const EntityResource* master = EntityMaster();
    return master ? master->IntersectSegment(this, start, end, t) : false;
}

void TransformableEntityResourceInstance::RegisterMembers(const char* key)
{
    ResourceInstance::RegisterMembers(key);
    Declare(key, "Pos", Pos, &TransformableEntityResourceInstance::SetPosCB);
    Declare(key, "Rot", Rot, &TransformableEntityResourceInstance::SetRotCB);
    Declare(key, "Scale", Scale, &TransformableEntityResourceInstance::SetScaleCB);
    // These defaults are written straight to the fields and do not pass through the callbacks, so
    // they mark nothing.
    Pos = {0.0f, 0.0f, 0.0f};
    Rot = Quaternion::Identity;
    Scale = {1.0f, 1.0f, 1.0f};
}

// Stores the value and marks it; the matrices and corners keep their old values until the next
// UpdateWorldMatrix. Marks add up: position and then scale before a step give 1 | 4 = 5.
void TransformableEntityResourceInstance::SetPosCB(const SValue& value, int)
{
    Pos = value.ToVector3();
    m_transformDirty |= DIRTY_POSITION;
}

void TransformableEntityResourceInstance::SetRotCB(const SValue& value, int)
{
    Rot = value.ToQuaternion();
    m_transformDirty |= DIRTY_ROTATION;
}

void TransformableEntityResourceInstance::SetScaleCB(const SValue& value, int)
{
    Scale = value.ToVector3();
    m_transformDirty |= DIRTY_SCALE;
}

void TransformableEntityResourceInstance::SetPosition(const Vector3& position)
{
    SetPosCB(SValue(position), 0);
}

void TransformableEntityResourceInstance::SetRotation(const Quaternion& rotation)
{
    SetRotCB(SValue(rotation), 0);
}

void TransformableEntityResourceInstance::SetScale(const Vector3& scale)
{
    SetScaleCB(SValue(scale), 0);
}

void TransformableEntityResourceInstance::Update()
{
    EntityResourceInstance::Update();
    // The base step has already run UpdateWorldMatrix, which clears the marks. A load finishing
    // inside that step sets them again through onLoad, and this second run takes up the new
    // master's box in the same frame.
    if (m_transformDirty != 0)
        UpdateWorldMatrix();
}

bool TransformableEntityResourceInstance::onLoad()
{
    m_transformDirty = DIRTY_ALL;
    return EntityResourceInstance::onLoad();
}

void TransformableEntityResourceInstance::onAttach(Entity* entity)
{
    EntityResourceInstance::onAttach(entity);
    // Without the full mark, an entity that is standing still would send UpdateWorldMatrix into
    // its early return, leaving the matrix of the previous owner.
    m_transformDirty = DIRTY_ALL;
    Update();
}

void TransformableEntityResourceInstance::AttachWithoutFrameStep(Entity* entity)
{
    EntityResourceInstance::onAttach(entity);
    m_transformDirty = DIRTY_ALL;
    // The qualified name bypasses a subclass's Update, while the UpdateWorldMatrix calls inside it
    // remain virtual.
    TransformableEntityResourceInstance::Update();
}

void TransformableEntityResourceInstance::UpdateWorldMatrix()
{
    ILoadable* owner = GetOwner();
    if (!owner)
        return;
    if (!IsEntity(owner)) {
        // Nested in another instance: its world matrix, taken every frame, and the corners made
        // again when it changed or this instance was marked; the change flag is cleared so that
        // the step does not take it twice.
        if (const EntityResourceInstance* outer = AsOuterInstance(owner)) {
            // Pos, Rot and Scale are not read on this path. The local matrix may therefore lag
            // behind them until onAttach marks everything and it is composed anew.
            Matrix4 world;
            outer->GetWorldMatrix(world);
            if (m_transformDirty.load(std::memory_order_relaxed) != 0 ||
                std::memcmp(&world, &m_worldMatrix, sizeof(Matrix4)) != 0) {
                m_worldMatrix = world;
                UpdateWorldCorners();
            }
            // A plain store: a locked exchange would stall every nested instance every frame.
            m_transformDirty.store(0, std::memory_order_release);
        }
        return;
    }
    const Entity* entity = static_cast<const Entity*>(owner);
    const uint8_t dirty = m_transformDirty.load();
    // Compares the whole value, not one bit: 1 rewrites the translation row alone, while 3
    // (position and rotation) goes to Compose. The short path relies on the other rows being
    // current, which the initial DIRTY_ALL ensures by forcing a full Compose first.
    if (dirty == DIRTY_POSITION) {
        m_localMatrix.m[3][0] = Pos.x;
        m_localMatrix.m[3][1] = Pos.y;
        m_localMatrix.m[3][2] = Pos.z;
    } else if (dirty != 0) {
        Matrix4::Compose(Scale, Rot, Pos, m_localMatrix);
    } else if (!entity->TransformChanged()) {
        return;
    }
    // The local matrix changes only in the branches above that need a mark, so the flag stays
    // valid otherwise. The comparison is bytewise: a -0.0 element counts as not identity and
    // merely costs the product.
    if (dirty != 0)
        m_localIsIdentity = std::memcmp(&m_localMatrix, &Matrix4::Identity, sizeof(Matrix4)) == 0;
    m_transformDirty = 0;
    // Most instances sit at their entity's origin: an identity local matrix takes the entity's
    // matrix as it is, without the product, and with it the entity's corners when the boxes agree.
    if (m_localIsIdentity) {
        m_worldMatrix = entity->m_worldMatrix;
        m_cornersSource = entity;
    } else {
        // The local matrix comes first, so the offset turns and scales with the entity: Pos (1, 0,
        // 0) on an entity scaled by 2 at x = 10 ends up at x = 12.
        Matrix4::Multiply(m_localMatrix, entity->m_worldMatrix, m_worldMatrix);
    }
    UpdateWorldCorners();
    // Cleared straight after use, so no pointer to the entity outlives this call and a later
    // corner update cannot borrow from it.
    m_cornersSource = nullptr;
    OnTransformChanged();
}

void TransformableEntityResourceInstance::UpdateWorldCorners()
{
    Vector3 min;
    Vector3 max;
    GetBoundingBox(min, max);
    // The copy is only a shortcut; when the entity declines, the corners are computed from this
    // instance's own matrix and box.
    if (m_cornersSource && m_cornersSource->CopyCornersOf(min, max, m_worldCorners))
        return;
    BoundingBox::GetTransformedCorners(m_worldMatrix, min, max, m_worldCorners);
}

Matrix4& TransformableEntityResourceInstance::GetLocalMatrix(Matrix4& out) const
{
    // The matrix as of the last step; changes to Pos, Rot or Scale still marked are not in it.
    out = m_localMatrix;
    return out;
}

} // namespace Tessaly
