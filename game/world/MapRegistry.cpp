// The level's class-wide registry of game actors, and what walks it: the enemies stopped when a
// mission is won and the actors' script reload.
#include "engine/runtime/app/Log.h"
#include "game/characters/Character.h"
#include "game/characters/GameActor.h"
#include "game/world/Map.h"

#include <algorithm>
#include <unordered_map>

namespace Tessaly {
namespace {

struct ActorRegistry {
    ICriticalSection lock;
    // Hashed: the game resolves ids every frame (beam strikes, replication), never in order.
    std::unordered_map<int32_t, GameActor*> byId;
    std::vector<GameActor*> actors;
};

ActorRegistry& TheRegistry()
{
    static ActorRegistry* registry = new ActorRegistry();  // kept until the process ends
    return *registry;
}

// Takes a character's occupancy weight off its cell when it was applied.
void TakeOffNavWeight(GameActor* actor)
{
    auto* character = dynamic_cast<Character*>(actor);
    Map* map = Map::GetCurrentMap();
    if (!character || !map || !character->m_navWeightApplied)
        return;
    if (character->m_navCellIndex >= 0 && character->m_navCellIndex < Map::kNavCells)
        Map::AdjustNavOccupancy(-map->CharGridWeight, character->m_navCellIndex);
    character->m_navWeightApplied = false;
}

} // namespace

ICriticalSection& Map::RegistryLock()
{
    return TheRegistry().lock;
}

void Map::RegisterGameActor(GameActor* actor)
{
    if (!actor)
        return;
    ActorRegistry& registry = TheRegistry();
    ScopedLock lock(registry.lock);
    const int32_t id = actor->GetNetworkID();
    if (id != 0) {
        auto taken = registry.byId.find(id);
        if (taken != registry.byId.end() && taken->second != actor)
            TESSALY_LOG_HEADED_LINE_(LogLevel::FatalError, LogColour::FatalError, "FATAL ERROR",
                                     "Tessaly::Map::RegisterGameActor(72)", "Duplicated network id %i (%s - %s)", id,
                                     taken->second->GetName().c_str(), actor->GetName().c_str());
        registry.byId[id] = actor;
    }
    if (std::find(registry.actors.begin(), registry.actors.end(), actor) == registry.actors.end())
        registry.actors.push_back(actor);
}

void Map::UnregisterGameActor(GameActor* actor)
{
    if (!actor)
        return;
    ActorRegistry& registry = TheRegistry();
    ScopedLock lock(registry.lock);
    const int32_t id = actor->GetNetworkID();
    auto entry = registry.byId.find(id);
    // Another actor that took the id later keeps it.
    if (id != 0 && entry != registry.byId.end() && entry->second == actor)
        registry.byId.erase(entry);
    auto listed = std::find(registry.actors.begin(), registry.actors.end(), actor);
    if (listed == registry.actors.end())
        return;
    TakeOffNavWeight(actor);
    registry.actors.erase(listed);
}

GameActor* Map::GetGameActor(int32_t networkId)
{
    if (networkId == 0)
        return nullptr;
    ActorRegistry& registry = TheRegistry();
    // A read hold: a look-up changes nothing, and weapons and scripts resolve ids many times a frame.
    ScopedFreeze hold(registry.lock);
    auto entry = registry.byId.find(networkId);
    return entry == registry.byId.end() ? nullptr : entry->second;
}

const std::vector<GameActor*>& Map::LockedGameActors()
{
    return TheRegistry().actors;
}

void Map::HoldGameActors(std::vector<GameActor*>& held, ActorFilter keep, const void* context)
{
    HoldGameActorsIf(held, [&](GameActor& actor) { return !keep || keep(actor, context); });
}

void Map::ReleaseGameActors(std::vector<GameActor*>& held)
{
    for (GameActor* actor : held)
        actor->Release();
    held.clear();
}

std::vector<GameActor*> Map::GetGameActors()
{
    ActorRegistry& registry = TheRegistry();
    ScopedLock lock(registry.lock);
    return registry.actors;
}

void Map::StopAllEnemies()
{
    ScopedLock lock(RegistryLock());
    std::vector<GameActor*> actors;
    HoldGameActors(actors);
    for (GameActor* actor : actors) {
        auto* character = dynamic_cast<Character*>(actor);
        if (!character || character->IsDeleted() || character->IsPlayerOrHostage())
            continue;
        character->m_dead = true;
        character->LeaveAI();
        character->m_movementLocks |= Character::kStoppedLock;
    }
    ReleaseGameActors(actors);
}

void Map::ReloadActorScripts()
{
    ScopedLock lock(RegistryLock());
    std::vector<GameActor*> actors;
    HoldGameActors(actors);
    for (GameActor* actor : actors)
        if (!actor->IsDeleted())
            actor->ReloadScripts();
    ReleaseGameActors(actors);
}

} // namespace Tessaly
