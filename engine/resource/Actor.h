// The entity that carries up to four entity resources of its own in the attribute "Resource":
// setting an element binds a new instance of the given master (or a copy of the given instance)
// and attaches it, so that it follows the actor, counts for its box and is enabled while active.
#pragma once
#include "engine/resource/Entity.h"

namespace Tessaly {

class Actor : public Entity {
    TESSALY_CLASS(Actor)

public:
    static constexpr int kResourceCount = 4;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Actor"; }

    // The change of "Resource" at `index`: an object that is neither an entity resource nor an
    // instance is refused with an error and the element is kept; any other value (null, a
    // number, a text) clears the element.
    void SetResourceCB(const SValue& value, int index);
    // Element 0 of "Resource".
    void SetResource(PluginNode* object);
    using Entity::SetResource;

    // The instances bound into the elements of "Resource"; null when empty.
    PluginNode* Resource[kResourceCount] = {};
};

} // namespace Tessaly
