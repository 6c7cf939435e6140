// Weapon area effects: where a weapon with an Effect strikes, a volatile map object is left on the
// ground that acts on what stands in its range for its life time. In a network game the host makes
// it and tells the peers with packet 21, so that every copy starts at the same game-clock moment.
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponManager.h"
#include "game/mapobjects/VolatileMapObject.h"
#include "game/online/NetworkManager.h"
#include "game/session/Game.h"
#include "game/world/Map.h"

#include <cmath>

using namespace Tessaly;

namespace {
constexpr double kAreaMicroseconds = 1000000.0;

// A client of a network game: the host decides where area effects are left.
bool OnNetworkClient(const Game* game)
{
    const NetworkManager* network = NetworkManager::Instance();
    return game && game->IsNetworkGame() && !(network && network->IsHost());
}

bool OnNetworkHost(const Game* game)
{
    const NetworkManager* network = NetworkManager::Instance();
    return game && game->IsNetworkGame() && network && network->IsHost();
}
} // namespace

VolatileMapObject* VolatileMapObject::Spawn(uint32_t effect, const Vector3& position, float range)
{
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    if (!scene)
        return nullptr;
    // Made from the registered prototype, found under the plug-in lock.
    auto* object = GetPlugin<VolatileMapObject>();
    if (!object)
        return nullptr;
    object->SetPosition(position);
    object->GameplayEffect = effect;
    object->Range = range;
    scene->AddVolatileObject(object);
    Map::RegisterVolatileMapObject(object);
    return object;
}

VolatileMapObject* Weapon::SpawnVolatileMapObject(const Vector3& position, float startSeconds, int32_t summoner,
                                                  bool forced) const
{
    Game* game = Game::Instance();
    if ((!forced && OnNetworkClient(game)) || Effect == 0)
        return nullptr;
    VolatileMapObject* object = VolatileMapObject::Spawn(uint32_t(Effect), position, EffectRange);
    if (!object)
        return nullptr;
    // On the ground under the point, whatever the height of the hit.
    if (const Map* map = Map::GetCurrentMap())
        object->SetPosition({position.x, Map::GetTerrainHeight(map, position.x, position.z), position.z});
    object->LifeTime = EffectLifeTime;
    object->SummonerId = summoner;
    object->FireConfiguration = uint32_t(FireConfiguration);
    object->Damage = EffectDamage;
    object->BodyHeat = EffectBodyHeat;
    const int64_t now = game ? game->GetGameClock() : 0;
    object->StartTime = startSeconds <= 0.0f ? now + int64_t(kAreaEffectDelay * kAreaMicroseconds)
                                             : int64_t(std::llround(double(startSeconds) * kAreaMicroseconds));
    if (OnNetworkHost(game)) {
        if (NetworkManager* network = NetworkManager::Instance())
            network->SendWeaponObjectSpawn(NetworkID, summoner, float(double(object->StartTime) / kAreaMicroseconds),
                                           position.x, position.z);
    }
    return object;
}

VolatileMapObject* Weapon::OnWeaponObjectSpawn(int32_t weaponId, int32_t summoner, float startSeconds, float x,
                                               float z)
{
    if (!std::isfinite(startSeconds) || !std::isfinite(x) || !std::isfinite(z)) {
        TESSALY_LOG_PLAIN_WARNING("Network: an area effect of weapon %d at a place or time that is no number, dropped",
                                  weaponId);
        return nullptr;
    }
    WeaponManager* weapons = WeaponManager::Instance();
    const Weapon* weapon = weapons ? weapons->FindByNetworkID(weaponId) : nullptr;
    return weapon ? weapon->SpawnVolatileMapObject({x, 0.0f, z}, startSeconds, summoner, true) : nullptr;
}
