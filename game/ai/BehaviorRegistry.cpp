/*
 * Creates behaviours from their registry names and translates between names and indices. Build
 * fills two maps, one from name to index by position in the name array and one from name to
 * factory, and Create needs an entry in both. It runs the factory and then stamps the index on the
 * new object. Before Build, Create returns null and IndexOf gives -1.
 */
#include "game/ai/BehaviorRegistry.h"

#include "game/ai/CompanionBehaviors.h"
#include "game/ai/HoldingBehaviors.h"
#include "game/ai/IBehavior.h"
#include "game/ai/MeleeBehaviors.h"
#include "game/ai/MovementBehaviors.h"
#include "game/ai/RangedBehaviors.h"
#include "game/ai/ScriptBehavior.h"
#include "game/ai/TargetBehaviors.h"

#include <iterator>
#include <map>
#include <string>

namespace BehaviorRegistry {
namespace {

// The registry names in index order.
constexpr const char* kNames[] = {
    "Idle", "Wandering", "Goto", "Flee", "AIPlayer", "FollowScript", "Attack", "AttackMelee",
    "AttackMeleeRunning", "AttackEvadeing", "AttackShielded", "AttackRanged", "Kamikaze", "HoldGround",
    "Turret", "LookAtTarget", "FollowFriends", "ReturnToSpawnPoint", "FollowTarget", "FleeFromTarget",
    "AttackTarget", "RunPeriodicAction",
};
// Follows the array, so a new name extends the valid index range by itself.
constexpr int32_t kNameCount = int32_t(std::size(kNames));

std::map<std::string, int32_t> g_indices;
// Kept apart from the indices so that SetFactory can swap a class without touching its index.
std::map<std::string, Factory> g_factories;

// Gives every class the same function signature, so that the map can hold them all. The object
// comes from a plain new and passes to the caller.
template <typename T>
IBehavior* Make(AIController* controller)
{
    return new T(controller);
}

} // namespace

void Build()
{
    Clear();
    // The position is the index, so "Goto" is 2. Inserting or reordering names shifts the indices
    // after that place, and both ends of a connection must agree on them.
    for (int32_t i = 0; i < kNameCount; ++i)
        g_indices[kNames[i]] = i;
    g_factories["Idle"] = &Make<BehaviorIdle>;
    g_factories["Wandering"] = &Make<BehaviorWandering>;
    g_factories["Goto"] = &Make<BehaviorGoto>;
    g_factories["Flee"] = &Make<BehaviorFlee>;
    g_factories["Attack"] = &Make<BehaviorAttack>;
    g_factories["AttackMelee"] = &Make<BehaviorAttackMelee>;
    g_factories["AttackMeleeRunning"] = &Make<BehaviorAttackMeleeRunning>;
    g_factories["AttackEvadeing"] = &Make<BehaviorAttackEvadeing>;
    g_factories["AttackShielded"] = &Make<BehaviorAttackShielded>;
    g_factories["AttackRanged"] = &Make<BehaviorAttackRanged>;
    g_factories["Kamikaze"] = &Make<BehaviorKamikaze>;
    g_factories["HoldGround"] = &Make<BehaviorHoldGround>;
    g_factories["Turret"] = &Make<BehaviorTurret>;
    g_factories["ReturnToSpawnPoint"] = &Make<BehaviorReturnToSpawnPoint>;
    g_factories["RunPeriodicAction"] = &Make<BehaviorRunPeriodicAction>;
    g_factories["AIPlayer"] = &Make<BehaviorAIPlayer>;
    g_factories["FollowFriends"] = &Make<BehaviorFollowFriends>;
    g_factories["FollowScript"] = &Make<BehaviorFollowScript>;
    g_factories["AttackTarget"] = &Make<BehaviorAttackTarget>;
    g_factories["FleeFromTarget"] = &Make<BehaviorFleeFromTarget>;
    g_factories["FollowTarget"] = &Make<BehaviorFollowTarget>;
    g_factories["LookAtTarget"] = &Make<BehaviorLookAtTarget>;
}

void Clear()
{
    g_indices.clear();
    g_factories.clear();
}

IBehavior* Create(const char* name, AIController* controller)
{
    if (!name)
        return nullptr;
    auto index = g_indices.find(name);
    auto factory = g_factories.find(name);
    // A name added only through SetFactory has no index and is refused here too.
    if (index == g_indices.end() || factory == g_factories.end())
        return nullptr;
    IBehavior* behavior = factory->second(controller);
    // An installed factory may answer null, which is passed on to the caller.
    if (behavior)
        behavior->SetRegistryIndex(index->second);
    return behavior;
}

int32_t IndexOf(const char* name)
{
    auto index = name ? g_indices.find(name) : g_indices.end();
    return index == g_indices.end() ? -1 : index->second;
}

const char* NameOf(int32_t index)
{
    // Reads the constant array and not the maps, so it works before Build and after Clear.
    return index >= 0 && index < kNameCount ? kNames[index] : nullptr;
}

// Create calls the stored pointer without testing it, so `factory` must not be null.
void SetFactory(const char* name, Factory factory)
{
    if (name)
        g_factories[name] = factory;
}

} // namespace BehaviorRegistry
