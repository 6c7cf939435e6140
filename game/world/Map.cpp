#include "game/world/Map.h"

#include "engine/runtime/Log.h"
#include "game/core/GameActor.h"

#include <algorithm>
#include <map>

namespace Tessaly {
namespace {

struct ActorRegistry {
    ICriticalSection lock;
    std::map<int32_t, GameActor*> byId;
    std::vector<GameActor*> actors;
};

ActorRegistry& TheRegistry()
{
    static ActorRegistry* registry = new ActorRegistry();  // kept until the process ends
    return *registry;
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
    if (listed != registry.actors.end())
        registry.actors.erase(listed);
}

GameActor* Map::GetGameActor(int32_t networkId)
{
    if (networkId == 0)
        return nullptr;
    ActorRegistry& registry = TheRegistry();
    auto entry = registry.byId.find(networkId);
    return entry == registry.byId.end() ? nullptr : entry->second;
}

std::vector<GameActor*> Map::GetGameActors()
{
    ActorRegistry& registry = TheRegistry();
    ScopedLock lock(registry.lock);
    return registry.actors;
}

} // namespace Tessaly
