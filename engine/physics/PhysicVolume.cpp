#include "engine/physics/PhysicVolume.h"

#include "engine/physics/PhysicManager.h"
#include "engine/resource/Entity.h"

namespace Tessaly {
namespace {

// Below this squared diagonal the owner's box is taken as not computed yet.
constexpr float kEmptyBoxDiagonal = 0.001f;

float SquaredDiagonal(const Vector3& min, const Vector3& max)
{
    const float dx = max.x - min.x, dy = max.y - min.y, dz = max.z - min.z;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

const char* const PhysicVolume::kShapeNames[] = {"Box", "Sphere", "Cylinder", "Capsule", "Mesh", nullptr};

void PhysicVolume::StoreShapeCB(const SValue& value, int)
{
    Shape = uint32_t(value.ToEnum(kShapeNames));
}

void PhysicVolume::DeclareDefaults(const char* key, bool groupFirst)
{
    DeclareGroup(key, "Defaults");
    Declare(key, "InitSize", InitSize);
    if (groupFirst) {
        Declare(key, "ColGroup", ColGroup);
        Declare(key, "ColMask", ColMask);
    } else {
        Declare(key, "ColMask", ColMask);
        Declare(key, "ColGroup", ColGroup);
    }
    InitSize = {1.0f, 1.0f, 1.0f};
    ColGroup = 1;
    ColMask = 255;
}

void PhysicVolumeInstance::RegisterMembers(const char* key)
{
    TransformableEntityResourceInstance::RegisterMembers(key);
    RemoveAttribute(key, "Scale");
    Declare(key, "Size", Size, &PhysicVolumeInstance::SetSizeCB);
    Declare(key, "ColGroup", ColGroup, &PhysicVolumeInstance::SetColGroupCB);
    Declare(key, "ColMask", ColMask, &PhysicVolumeInstance::SetColMaskCB);
    Size = {0.0f, 0.0f, 0.0f};
    ColGroup = 0;
    ColMask = 0;
}

PhysicVolume* PhysicVolumeInstance::GetVolume() const
{
    return dynamic_cast<PhysicVolume*>(GetMaster());
}

Entity* PhysicVolumeInstance::GetEntity() const
{
    ILoadable* owner = GetOwner();
    return owner && (owner->GetFlags() & NODE_ENTITY) ? static_cast<Entity*>(owner) : nullptr;
}

// Without a size of its own the instance takes the description's "InitSize"; when that is zero
// too, the owner's box (computed first when it is still empty), centred on the box. A zero filter
// word takes the description's.
void PhysicVolumeInstance::onAttach(Entity* entity)
{
    const PhysicVolume* volume = GetVolume();
    if (Size.IsZero() && volume)
        SetSizeCB(SValue(volume->InitSize), 0);
    if (Size.IsZero() && entity) {
        if (SquaredDiagonal(entity->BoundingBox[0], entity->BoundingBox[1]) < kEmptyBoxDiagonal)
            entity->SetCalculateBoundingBox(true);
        const Vector3& min = entity->BoundingBox[0];
        const Vector3& max = entity->BoundingBox[1];
        SetSizeCB(SValue(Vector3{max.x - min.x, max.y - min.y, max.z - min.z}), 0);
        SetPosition({(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f});
    }
    if (volume) {
        if (ColMask == 0)
            ColMask = volume->ColMask;
        if (ColGroup == 0)
            ColGroup = volume->ColGroup;
    }
    TransformableEntityResourceInstance::onAttach(entity);
}

void PhysicVolumeInstance::onDetach(Entity* entity)
{
    Unlist();
    TransformableEntityResourceInstance::onDetach(entity);
}

void PhysicVolumeInstance::SetSizeCB(const SValue& value, int)
{
    Size = value.ToVector3();
    RequestRebuild();
}

void PhysicVolumeInstance::SetColGroupCB(const SValue& value, int)
{
    ColGroup = value.ToInt();
    FilterChanged();
}

void PhysicVolumeInstance::SetColMaskCB(const SValue& value, int)
{
    ColMask = value.ToInt();
    FilterChanged();
}

bool PhysicVolumeInstance::IsHeldOut() const
{
    const Entity* entity = GetEntity();
    return entity && entity->m_bodiesHeldOut;
}

void PhysicVolumeInstance::List()
{
    if (IsHeldOut())
        return;
    if (PhysicManager* manager = PhysicManager::Instance()) {
        listed_ = true;
        manager->AddBody(this);
    }
}

void PhysicVolumeInstance::Unlist()
{
    // Only a listed instance takes the manager lock: the loader destroys spare instances while it
    // holds its own lock.
    if (!listed_)
        return;
    listed_ = false;
    if (PhysicManager* manager = PhysicManager::Instance())
        manager->RemoveBody(this);
}

} // namespace Tessaly
