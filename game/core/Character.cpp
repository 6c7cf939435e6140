#include "game/core/Character.h"

void Character::RegisterMembers(const char* key)
{
    GameActor::RegisterMembers(key);
    Declare(key, "CreatureType", CreatureType);
}

bool Character::IsPlayerOrHostage() const
{
    return CreatureType == kHostageType || (CreatureType >= kFirstPlayerCreature && CreatureType <= kLastPlayerCreature);
}
