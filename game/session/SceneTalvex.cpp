/*
 * Wraps the engine scene's load and save in network id bookkeeping; a save works on one snapshot
 * of the actor registry throughout.
 */
#include "game/session/SceneTalvex.h"

#include "game/characters/GameActor.h"
#include "game/online/NetworkManager.h"
#include "game/session/Game.h"
#include "game/world/Map.h"

using namespace Tessaly;

namespace {

void RestartNetworkIDs()
{
    if (NetworkManager* network = NetworkManager::Instance())
        network->SetNextNetworkID(1);
}

} // namespace

void SceneTalvex::Load(const char* name, bool synchronous)
{
    // Must precede Scene::Load: a reset afterwards would undo the loaded actors' raise of the
    // counter and hand out ids already in use.
    RestartNetworkIDs();
    if (Game* game = Game::Instance())
        ++game->GameSessionID;
    Scene::Load(name, synchronous);
}

void SceneTalvex::Save(const char* name)
{
    RestartNetworkIDs();
    const std::vector<GameActor*> actors = Map::GetGameActors();
    NetworkManager* network = NetworkManager::Instance();
    {
        ScopedLock lock(Map::RegistryLock());
        // All actors leave before any id changes; renumbering ids 2, 1 in place would briefly give
        // two registered actors id 1.
        for (GameActor* actor : actors)
            Map::UnregisterGameActor(actor);
        uint32_t next = 1;
        for (GameActor* actor : actors) {
            const uint32_t id = network ? network->TakeNextNetworkID() : next++;
            GameActor::SetNetworkIDFromValue(actor, int32_t(id));
        }
    }
    Scene::Save(name);
    {
        ScopedLock lock(Map::RegistryLock());
        // The snapshot's order is kept, now under the new ids.
        for (GameActor* actor : actors)
            Map::RegisterGameActor(actor);
    }
    // The level's scripts start again, which also has the objectives chosen anew.
    if (Map* map = Map::GetCurrentMap())
        map->ReloadScripts();
}
