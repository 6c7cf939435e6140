// The game events that change one actor of the level on the receiving machine: a pickup's item and
// weapon type (2), an actor's "Enabled" (3), a character's body heat (12) and the actions whose
// refresh a character's owner announced (13). Each names its actor by the low 32 bits of the
// argument; an actor that is missing or of another class takes nothing, and values outside their
// tables are dropped with a warning. The setters used do not send the event back from here.
#include "game/online/NetworkManager.h"

#include "engine/runtime/app/Log.h"
#include "engine/runtime/object/SValue.h"
#include "game/actions/ActionSet.h"
#include "game/characters/Character.h"
#include "game/mapobjects/PickupeableActor.h"
#include "game/world/Map.h"

#include <bit>
#include <cmath>

namespace {

// The argument's two halves: the actor's network id and what the event gives it.
int32_t ActorIdOf(uint64_t argument)
{
    return int32_t(uint32_t(argument));
}

uint32_t HighHalf(uint64_t argument)
{
    return uint32_t(argument >> 32);
}

void ApplyPickupType(uint64_t argument)
{
    auto* pickup = dynamic_cast<PickupeableActor*>(Tessaly::Map::GetGameActor(ActorIdOf(argument)));
    if (!pickup)
        return;
    const uint32_t itemType = HighHalf(argument) & 0xFFFFu;
    const uint32_t weaponType = HighHalf(argument) >> 16;
    if (itemType >= uint32_t(PickupeableActor::kItemTypeCount) ||
        weaponType >= uint32_t(PickupeableActor::kWeaponTypeCount)) {
        TESSALY_LOG_PLAIN_WARNING("Network: a pickup type %u with weapon %u, dropped", itemType, weaponType);
        return;
    }
    // The weapon first: the item type binds the look, which for a weapon is the weapon's model.
    pickup->WeaponType = weaponType;
    pickup->SetItemType(int32_t(itemType));
}

void ApplyEnabled(uint64_t argument)
{
    GameActor* actor = Tessaly::Map::GetGameActor(ActorIdOf(argument));
    if (actor && Tessaly::Scriptable::FindAttribute(actor, "Enabled"))
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(HighHalf(argument) != 0), actor, "Enabled", 0);
}

void ApplyBodyHeat(uint64_t argument)
{
    auto* character = Tessaly::Map::GetCharacter(ActorIdOf(argument));
    if (!character)
        return;
    const float heat = std::bit_cast<float>(HighHalf(argument));
    if (!std::isfinite(heat)) {
        TESSALY_LOG_PLAIN_WARNING("Network: a body heat that is not a number, dropped");
        return;
    }
    // From zero, so that the heat lands inside the character's own range.
    character->SetBodyHeatValue(0.0f);
    character->AddBodyHeat(heat, true);
}

void ApplyActionMask(uint64_t argument)
{
    if (auto* character = Tessaly::Map::GetCharacter(ActorIdOf(argument)))
        character->GetActionSet().m_remoteRestartMask = uint64_t(HighHalf(argument));
}

} // namespace

void NetworkManager::ApplyActorEvent(uint32_t kind, uint64_t argument)
{
    switch (kind) {
    case PICKUP_TYPE: ApplyPickupType(argument); break;
    case SET_ENABLED: ApplyEnabled(argument); break;
    case BODY_HEAT: ApplyBodyHeat(argument); break;
    case ACTION_MASK: ApplyActionMask(argument); break;
    default: break;
    }
}
