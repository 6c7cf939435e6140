#include "engine/resource/HeldEntity.h"

#include "engine/resource/Entity.h"
#include "engine/resource/NamedRef.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"

namespace Tessaly {

HeldEntity::HeldEntity(PluginNode* object)
{
    Hold(CheckedCast<Entity>(object));
}

HeldEntity::~HeldEntity()
{
    Hold(nullptr);
}

Entity* HeldEntity::Get()
{
    if (!held_ || !held_->IsDeleted())
        return held_;
    // The deleted entity is still ours to read until it is let go.
    Hold(NamedRef::FindInCurrentScene(held_->GetName().c_str()));
    return held_;
}

void HeldEntity::Hold(Entity* entity)
{
    if (entity)
        entity->AddRef();
    Entity* old = held_;
    held_ = entity;
    if (old)
        old->Release();
}

} // namespace Tessaly
