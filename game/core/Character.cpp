#include "game/core/Character.h"

void Character::RegisterMembers(const char* key)
{
    GameActor::RegisterMembers(key);
    Declare(key, "CreatureType", CreatureType);
    DeclareGroup(key, "Physics");
    Declare(key, "PhysicBody", PhysicBody, &Character::SetPhysicBodyCB);
}

void Character::SetPhysicBodyCB(const Tessaly::SValue& value, int)
{
    using namespace Tessaly;
    PluginNode* object = value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
    if (object && !(object->GetFlags() & (NODE_ENTITY_RESOURCE | NODE_RESOURCE_INSTANCE)))
        return;
    SetResource(&PhysicBody, object, FindAttribute(this, "PhysicBody"), 0);
}

bool Character::IsPlayerOrHostage() const
{
    return CreatureType == kHostageType || (CreatureType >= kFirstPlayerCreature && CreatureType <= kLastPlayerCreature);
}
