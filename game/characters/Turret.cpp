#include "game/characters/Turret.h"

using namespace Tessaly;

void Turret::RegisterMembers(const char* key)
{
    Character::RegisterMembers(key);
    Declare(key, "TurretType", TurretType, &Turret::SetTurretTypeCB);
}

void Turret::SetTurretTypeCB(const SValue& value, int)
{
    SetTurretTypeValue(value.ToInt());
}
