// The objective's target queries for the minimap and the objectives screen: what the player has to
// act on, by index, read from the entities the references hold at that moment.
#include "game/mapobjects/Objective.h"

#include "game/characters/Character.h"
#include "game/mapobjects/Area.h"
#include "game/mapobjects/CreatureSpawner.h"

#include <cstdint>
#include <limits>

using namespace Tessaly;

namespace {

// An index no walk reaches: a lookup with it visits all entries, returns null and leaves the full
// count in walked.
constexpr uint32_t kPastEveryTarget = std::numeric_limits<uint32_t>::max();
// Icons added to a creature type, and the hostage type whose icon is its own.
constexpr int32_t kCreatureIconBase = 27;
constexpr int32_t kHostageType = 4;

// A reference can still point at a node already marked deleted. Turning that into null lets the
// callers treat it like an empty slot, since a dynamic_cast of null is null.
PluginNode* HeldLive(PluginNode* held)
{
    return held && !held->IsDeleted() ? held : nullptr;
}

} // namespace

// Walks the spawners in slot order and the creatures in list order; null entries use up no index.
// With 2 and 3 creatures in two spawners, index 3 is the second creature of the second. On a miss
// walked holds the total, which the callers use to go on in another list, and owner is left
// unwritten, so it may be read only after a hit.
Entity* Objective::CreatureAt(const Ref* refs, uint32_t index, uint32_t& walked, CreatureSpawner** owner)
{
    walked = 0;
    for (int k = 0; k < kListSize; ++k) {
        auto* spawner = dynamic_cast<CreatureSpawner*>(HeldLive(refs[k].GetTarget()));
        if (!spawner)
            continue;
        for (Character* creature : spawner->GetLiveCreatures()) {
            if (!creature)
                continue;
            if (walked == index) {
                if (owner)
                    *owner = spawner;
                return creature;
            }
            ++walked;
        }
    }
    return nullptr;
}

// Counts through the lookup itself, so the count and the indices follow the same skipping rules.
uint32_t Objective::CountCreatures(const Ref* refs)
{
    uint32_t walked = 0;
    CreatureAt(refs, kPastEveryTarget, walked);
    return walked;
}

// Same contract as CreatureAt for entities held directly: walked is the total after a miss. With
// areasOnly, an entity that is no Area is passed over without using up an index.
Entity* Objective::HeldAt(const Ref* refs, uint32_t index, uint32_t& walked, bool areasOnly)
{
    walked = 0;
    for (int k = 0; k < kListSize; ++k) {
        auto* entity = dynamic_cast<Entity*>(HeldLive(refs[k].GetTarget()));
        if (!entity || (areasOnly && !dynamic_cast<Area*>(entity)))
            continue;
        if (walked == index)
            return entity;
        ++walked;
    }
    return nullptr;
}

uint32_t Objective::CountHeld(const Ref* refs, bool areasOnly)
{
    uint32_t walked = 0;
    HeldAt(refs, kPastEveryTarget, walked, areasOnly);
    return walked;
}

// The lists added here must stay the ones GetTarget searches for the same type, or a valid index
// would find nothing.
uint32_t Objective::CountTargets()
{
    switch (ObjectiveType) {
    case TYPE_DESTROY:
    case TYPE_PROTECT: return CountHeld(m_mapActors, false);
    case TYPE_KILL: return CountCreatures(m_spawners) + CountCreatures(m_keepAlive);
    case TYPE_KEEP_ALIVE: return CountCreatures(m_keepAlive);
    case TYPE_HOLD_AREA:
    case TYPE_KEEP_ENEMIES_OUT: return CountHeld(m_areas, true);
    case TYPE_SAFEKEEP: return CountHeld(m_areas, true) + CountCreatures(m_keepAlive);
    default: return 0;
    }
}

Entity* Objective::GetTarget(uint32_t index)
{
    uint32_t walked = 0;
    switch (ObjectiveType) {
    case TYPE_DESTROY:
    case TYPE_PROTECT: return HeldAt(m_mapActors, index, walked, false);
    case TYPE_KILL:
        // Past the target creatures the lookup goes on into the protected ones, as the count does.
        if (Entity* creature = CreatureAt(m_spawners, index, walked))
            return creature;
        // The failed lookup left the number of target creatures in walked, so the difference is
        // the index within the protected ones: with 2 targets, index 3 becomes 1. The difference
        // is computed before the call sets walked back to 0.
        return CreatureAt(m_keepAlive, index - walked, walked);
    case TYPE_KEEP_ALIVE: return CreatureAt(m_keepAlive, index, walked);
    case TYPE_HOLD_AREA:
    case TYPE_KEEP_ENEMIES_OUT: return HeldAt(m_areas, index, walked, true);
    case TYPE_SAFEKEEP:
        if (Entity* area = HeldAt(m_areas, index, walked, true))
            return area;
        // As for the kill type, but the areas come first: with 1 area, index 1 is kept creature 0.
        return CreatureAt(m_keepAlive, index - walked, walked);
    default: return nullptr;
    }
}

Entity* Objective::GetFirstKeptCreature() const
{
    uint32_t walked = 0;
    return CreatureAt(m_keepAlive, 0, walked);
}

// Without a target the result is the origin, which a caller cannot tell from a target standing
// there; GetTarget does tell.
Vector3 Objective::GetTargetPosition(uint32_t index)
{
    Entity* target = GetTarget(index);
    return target ? target->Pos : Vector3{0.0f, 0.0f, 0.0f};
}

Vector4 Objective::GetTargetColor(uint32_t) const
{
    switch (ObjectiveType) {
    case TYPE_DESTROY:
    case TYPE_KILL: return {1.0f, 0.0f, 0.0f, 1.0f};
    case TYPE_PROTECT:
    case TYPE_KEEP_ALIVE:
    case TYPE_HOLD_AREA:
    case TYPE_KEEP_ENEMIES_OUT:
    case TYPE_SAFEKEEP: return {1.0f, 1.0f, 0.0f, 1.0f};
    default: return {1.0f, 1.0f, 1.0f, 1.0f};
    }
}

uint32_t Objective::CountListedTargets()
{
    if (ObjectiveType == TYPE_KILL && !ShowInGUI)
        return CountCreatures(m_keepAlive);
    return CountTargets();
}

Entity* Objective::GetListedTarget(uint32_t index)
{
    if (ObjectiveType == TYPE_KILL && !ShowInGUI)
        return nullptr;
    return GetTarget(index);
}

Vector3 Objective::GetListedTargetPosition(uint32_t index)
{
    return GetTargetPosition(index);
}

int32_t Objective::GetTargetIcon(uint32_t index)
{
    uint32_t walked = 0;
    CreatureSpawner* owner = nullptr;
    switch (ObjectiveType) {
    case TYPE_DESTROY: return 7;
    case TYPE_PROTECT: return 6;
    case TYPE_KILL:
        // The owner supplies the type: creature type 3 gives icon 30. An index past the target
        // creatures gets 7.
        return CreatureAt(m_spawners, index, walked, &owner) ? int32_t(owner->CreatureType) + kCreatureIconBase : 7;
    case TYPE_KEEP_ALIVE:
        if (!CreatureAt(m_keepAlive, index, walked, &owner))
            return 6;
        // A hostage keeps icon 4 instead of becoming 31.
        return int32_t(owner->CreatureType) == kHostageType ? kHostageType
                                                              : int32_t(owner->CreatureType) + kCreatureIconBase;
    case TYPE_HOLD_AREA:
    case TYPE_KEEP_ENEMIES_OUT: return 5;
    // An index past the areas is taken for a kept creature without looking whether one exists.
    case TYPE_SAFEKEEP: return HeldAt(m_areas, index, walked, true) ? 5 : 4;
    default: return 7;
    }
}
