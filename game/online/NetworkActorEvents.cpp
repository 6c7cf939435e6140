// The game events that change one actor of the level on the receiving machine: a pickup's item and
// weapon type (2), an actor's "Enabled" (3), a character's body heat (12) and the actions whose
// refresh a character's owner announced (13). Each names its actor by the low 32 bits of the
// argument; an actor that is missing or of another class takes nothing, and values outside their
// tables (or no number) are dropped as the sender's fault. The setters used do not send the event
// back from here.
#include "game/online/NetworkManager.h"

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

const char* ApplyPickupType(uint64_t argument)
{
    const uint32_t itemType = HighHalf(argument) & 0xFFFFu;
    const uint32_t weaponType = HighHalf(argument) >> 16;
    if (itemType >= uint32_t(PickupeableActor::kItemTypeCount) ||
        weaponType >= uint32_t(PickupeableActor::kWeaponTypeCount))
        return "pickup types outside the item or weapon tables";
    auto* pickup = dynamic_cast<PickupeableActor*>(Tessaly::Map::GetGameActor(ActorIdOf(argument)));
    if (!pickup)
        return nullptr;
    // The weapon first: the item type binds the look, which for a weapon is the weapon's model.
    pickup->WeaponType = weaponType;
    pickup->SetItemType(int32_t(itemType));
    return nullptr;
}

const char* ApplyEnabled(uint64_t argument)
{
    GameActor* actor = Tessaly::Map::GetGameActor(ActorIdOf(argument));
    if (actor && Tessaly::Scriptable::FindAttribute(actor, "Enabled"))
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(HighHalf(argument) != 0), actor, "Enabled", 0);
    return nullptr;
}

const char* ApplyBodyHeat(uint64_t argument)
{
    const float heat = std::bit_cast<float>(HighHalf(argument));
    if (!std::isfinite(heat))
        return "body heats that are no number";
    auto* character = Tessaly::Map::GetCharacter(ActorIdOf(argument));
    if (!character)
        return nullptr;
    // From zero, so that the heat lands inside the character's own range.
    character->SetBodyHeatValue(0.0f);
    character->AddBodyHeat(heat, true);
    return nullptr;
}

const char* ApplyActionMask(uint64_t argument)
{
    if (auto* character = Tessaly::Map::GetCharacter(ActorIdOf(argument)))
        character->GetActionSet().m_remoteRestartMask = uint64_t(HighHalf(argument));
    return nullptr;
}

} // namespace

const char* NetworkManager::ApplyActorEvent(uint32_t kind, uint64_t argument)
{
    switch (kind) {
    case PICKUP_TYPE: return ApplyPickupType(argument);
    case SET_ENABLED: return ApplyEnabled(argument);
    case BODY_HEAT: return ApplyBodyHeat(argument);
    case ACTION_MASK: return ApplyActionMask(argument);
    default: return nullptr;
    }
}
