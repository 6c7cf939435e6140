/*
 * Declares an actor's "Resource" elements and checks what is put into them. Script changes and the
 * SetResource shortcut both end in SetResourceCB, which hands accepted objects to
 * Entity::SetResource.
 */
#include "engine/resource/Actor.h"

#include "engine/runtime/app/Log.h"

namespace Tessaly {

void Actor::RegisterMembers(const char* key)
{
    Entity::RegisterMembers(key);
    DeclareGroup(key, "Resources");
    Declare(key, "Resource", Resource, &Actor::SetResourceCB);
}

void Actor::SetResourceCB(const SValue& value, int index)
{
    if (index < 0 || index >= kResourceCount)
        return;
    // Stays null for a value that is not an object or holds none, and that null is what clears the
    // element below; a refused object returns earlier.
    PluginNode* object = nullptr;
    if (value.Type() == TYPE_OBJECT && value.GetObject()) {
        object = dynamic_cast<PluginNode*>(value.GetObject());
        if (!object || !(object->GetFlags() & (NODE_ENTITY_RESOURCE | NODE_RESOURCE_INSTANCE))) {
            TESSALY_LOG_ERROR_AT("Tessaly::Actor::SetResourceCB(20)",
                                 "Trying to set a non EntityResource to an Entity (%s)", Name.c_str());
            return;
        }
    }
    Entity::SetResource(&Resource[index], object, FindAttribute(this, "Resource"), index);
}

void Actor::SetResource(PluginNode* object)
{
    SetResourceCB(SValue(static_cast<Scriptable*>(object)), 0);
}

} // namespace Tessaly
