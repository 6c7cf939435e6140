// The game's run-time spawning: creatures, turrets and pickups made from short script texts, the
// item registry, and the script texts run on all players or all characters at once.
#include "engine/physics/PhysicManager.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/characters/CreatureTypes.h"
#include "game/characters/Turret.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/PickupeableActor.h"
#include "game/mapobjects/SurvivalSystem.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "game/session/Game.h"
#include "game/world/Map.h"

#include <algorithm>

using namespace Tessaly;

namespace {

// The drop's ground ray: from this height down to its negative, against the "Ground" bodies.
constexpr float kDropRayHeight = 100.0f;
constexpr int kDropRayGroup = 6;
constexpr int kDropRayMask = 128;

// The ground height at (x, z) from the current level's terrain; 0 without one.
float SpawnGroundHeight(float x, float z)
{
    Map* map = Map::GetCurrentMap();
    return map && map->GetTerrain() ? Map::GetTerrainHeight(map, x, z) : 0.0f;
}

// The text position of a script value, "(x,y,z)" in the C locale.
std::string SpawnPositionText(const Vector3& position)
{
    return Format("(%g,%g,%g)", position.x, position.y, position.z);
}

// This machine's part in a spawn: the host of a network game tells the peers; a client makes only
// what the host announced.
struct SpawnRole {
    NetworkManager* network = nullptr;
    bool host = false;
    bool client = false;
};

SpawnRole SpawnRoleOf(bool networkGame)
{
    SpawnRole role;
    role.network = NetworkManager::Instance();
    const bool hosting = role.network && role.network->IsHost();
    role.host = networkGame && hosting;
    role.client = networkGame && !hosting;
    return role;
}

// The given network id, or the network manager's next one when none (0) is given.
int32_t SpawnedNetworkID(int32_t given)
{
    NetworkManager* network = NetworkManager::Instance();
    return given != 0 ? given : network ? int32_t(network->TakeNextNetworkID()) : 0;
}

// The setup text of a new object, run at once with it as "this".
void RunSetupNow(const std::string& setup, PluginNode* object)
{
    if (ScriptManager* scripts = ScriptManager::Instance())
        scripts->RunNow(setup.c_str(), object);
}

// A script's name-or-number argument through a name table.
int32_t SpawnNamedArgument(int argc, const SValue* argv, int index, const char* const* names, int32_t fallback)
{
    return index < argc && !argv[index].IsVoid() ? argv[index].ToEnum(names) : fallback;
}

// The objects of a list held for a walk: one reference each, taken under the list's lock and given
// back after the walk.
template <typename T>
class HeldObjects {
public:
    HeldObjects(const std::vector<T*>& objects, ICriticalSection& lock)
    {
        ScopedLock hold(lock);
        objects_ = objects;
        for (T* object : objects_)
            object->AddRef();
    }
    ~HeldObjects()
    {
        for (T* object : objects_)
            object->Release();
    }
    HeldObjects(const HeldObjects&) = delete;
    HeldObjects& operator=(const HeldObjects&) = delete;
    // The objects not deleted since the walk began, checked as the walk reaches them.
    template <typename Visit>
    void ForEachLive(Visit visit) const
    {
        for (T* object : objects_)
            if (!object->IsDeleted())
                visit(object);
    }

private:
    std::vector<T*> objects_;
};

} // namespace

// ---- Creatures and turrets ---------------------------------------------------------------------

Character* Game::SpawnCreatureOrTurret(float x, float z, float heading, int32_t creatureType, int32_t networkId,
                                       int32_t extra)
{
    const SpawnRole role = SpawnRoleOf(IsNetworkGame());
    SceneManager* scenes = SceneManager::Instance();
    if ((role.client && networkId == 0) || !scenes)
        return nullptr;
    const Vector3 position{x, SpawnGroundHeight(x, z), z};
    const std::string setup =
        Format("Pos = Vector3%s;CreatureType = %i;", SpawnPositionText(position).c_str(), creatureType);
    const bool turret = creatureType == Character::kTurretType;
    const std::string name = scenes->MakeTemporaryName(turret ? "ZTemp/turret_" : "ZTemp/creature_");
    // The setup runs at once even when a running script asked for the spawn (the scene manager's
    // runner would queue it behind that script), so the creature enters the scene as its type.
    Entity* made = turret ? scenes->CreateTurret(name.c_str(), "") : scenes->CreateCharacter(name.c_str(), "");
    auto* creature = dynamic_cast<Character*>(made);
    if (!creature)
        return nullptr;
    RunSetupNow(setup, creature);
    const int32_t id = SpawnedNetworkID(networkId);
    GameActor::SetNetworkIDFromValue(creature, id);
    creature->SetPosition(position);
    creature->Saveable = false;
    creature->SetYaw(heading);
    if (turret && extra != 0) {
        creature->TeamID = extra & 0xFFFF;
        if (auto* asTurret = dynamic_cast<Turret*>(creature))
            asTurret->SetTurretTypeValue(int32_t(uint32_t(extra) >> 16));
    }
    if (role.host)
        role.network->SendSpawnCreature(id, extra, creatureType, x, z, heading);
    else if (role.client && extra != 0 && !turret)
        JoinSpawnerOf(*creature, extra);
    return creature;
}

void Game::JoinSpawnerOf(Character& creature, int32_t spawnerId)
{
    PluginNode* actor = Map::GetGameActor(spawnerId);
    if (auto* spawner = dynamic_cast<CreatureSpawner*>(actor)) {
        spawner->AdoptCreature(&creature);
        return;
    }
    if (dynamic_cast<SurvivalSystem*>(actor)) {
        creature.m_survivalCreature = true;
        creature.ShowOnMinimap = true;
    }
}

SValue Game::Spawn_f(int argc, SValue* argv)
{
    if (argc < 2)
        return SValue();
    const int32_t type = argv[0].ToEnum(CreatureTypeNames());
    const Vector3 position = argv[1].ToVector3();
    const float heading = argc >= 3 && !argv[2].IsVoid() ? argv[2].ToFloat() : 0.0f;
    Character* creature = SpawnCreatureOrTurret(position.x, position.z, heading, type, 0, 0);
    return creature ? SValue(static_cast<Scriptable*>(creature)) : SValue();
}

// ---- Drops -------------------------------------------------------------------------------------

Entity* Game::CreateDrop(float x, float z, int32_t networkId, int32_t itemType, int32_t amount, int32_t subType)
{
    const SpawnRole role = SpawnRoleOf(IsNetworkGame());
    SceneManager* scenes = SceneManager::Instance();
    if ((role.client && networkId == 0) || !scenes)
        return nullptr;
    Vector3 position{x, SpawnGroundHeight(x, z), z};
    if (PhysicManager* physics = PhysicManager::Instance()) {
        PhysicManager::RaycastResult hit;
        physics->RaycastClosest({x, kDropRayHeight, z}, {x, -kDropRayHeight, z}, kDropRayGroup, kDropRayMask, &hit,
                                nullptr);
        if (hit.hit)
            position.y = hit.point.y;
    }
    const std::string setup = Format("Pos = \"%s\"\nItemType = %i\nWeaponType = %i\nGrenadeType = %i\n"
                                     "PowerUpType = %i\nAmount = %i\nOnPickupRemove=true;Saveable=false",
                                     SpawnPositionText(position).c_str(), itemType, subType, subType, subType, amount);
    auto* drop = dynamic_cast<GameActor*>(scenes->CreatePickupeableActor("ZTemp/Drops/", ""));
    if (!drop)
        return nullptr;
    RunSetupNow(setup, drop);
    const int32_t id = SpawnedNetworkID(networkId);
    GameActor::SetNetworkIDFromValue(drop, id);
    if (role.host)
        role.network->SendItemDrop(id, itemType, subType, amount, position);
    return drop;
}

SValue Game::SpawnDrop_f(int argc, SValue* argv)
{
    if (argc < 2)
        return SValue();
    const Vector3 position = argv[0].ToVector3();
    const int32_t itemType = SpawnNamedArgument(argc, argv, 1, PickupeableActor::kItemTypeNames, 0);
    // A drop of a type outside the list would stand refusing every taker, with an error each frame.
    if (itemType < 0 || itemType >= PickupeableActor::kItemTypeCount) {
        TESSALY_LOG_ERROR_AT("Game::SpawnDrop", "Unknown item type %i: no drop", itemType);
        return SValue();
    }
    const int32_t subType = SpawnNamedArgument(argc, argv, 2, PickupeableActor::SubTypeNames(itemType), 0);
    const int32_t amount = argc >= 4 && !argv[3].IsVoid() ? argv[3].ToInt() : 1;
    Entity* drop = CreateDrop(position.x, position.z, 0, itemType, amount, subType);
    return drop ? SValue(static_cast<Scriptable*>(drop)) : SValue();
}

// ---- The item registry -------------------------------------------------------------------------

bool Game::RegisterItem(Entity* item)
{
    ScopedLock lock(itemLock_);
    if (std::find(items_.begin(), items_.end(), item) != items_.end()) {
        TESSALY_LOG_ERROR_AT("Game::RegisterItem(1537)", "Item already registered %s", item->GetName().c_str());
        return false;
    }
    items_.push_back(item);
    return true;
}

bool Game::UnRegisterItem(Entity* item)
{
    ScopedLock lock(itemLock_);
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) {
        TESSALY_LOG_ERROR_AT("Game::UnRegisterItem(1556)", "Item not registered %s", item->GetName().c_str());
        return false;
    }
    *it = items_.back();
    items_.pop_back();
    return true;
}

std::vector<Entity*> Game::GetItems()
{
    ScopedLock lock(itemLock_);
    return items_;
}

// ---- Script texts on players and characters ----------------------------------------------------

void Game::PlayersRunScript(const std::string& text)
{
    ScriptManager* scripts = ScriptManager::Instance();
    if (!scripts)
        return;
    Player* players[kPlayerSlots] = {};
    for (int slot = 0; slot < kPlayerSlots; ++slot) {
        players[slot] = slots_[slot].GetPlayer();
        if (players[slot])
            players[slot]->AddRef();
    }
    for (Player* player : players) {
        scripts->RunNow(text.c_str(), player && !player->IsDeleted() ? player : nullptr);
        if (player)
            player->Release();
    }
}

void Game::CharactersRunScript(const std::string& text)
{
    ScriptManager* scripts = ScriptManager::Instance();
    if (!scripts)
        return;
    HeldObjects<Character> held(characters_, characterLock_);
    held.ForEachLive([&](Character* character) { scripts->RunNow(text.c_str(), character); });
}

void Game::PauseCreatures(float seconds)
{
    HeldObjects<Character> held(characters_, characterLock_);
    held.ForEachLive([&](Character* character) {
        character->PauseActionAnimations();
        character->GetActionSet().Lock(seconds);
    });
}

// The script text of PlayersRunScript and CharactersRunScript: prefix + script; false (after the
// warning) without a script.
static bool ScriptWithPrefix(int argc, SValue* argv, const char* head, std::string& text)
{
    if (argc < 1) {
        TESSALY_LOG_WARNING_AT(head, "%s", "Missing script to run");
        return false;
    }
    text = (argc >= 2 && !argv[1].IsVoid() ? argv[1].ToStdString() : std::string()) + argv[0].ToStdString();
    return true;
}

SValue Game::PlayersRunScript_f(int argc, SValue* argv)
{
    std::string text;
    if (ScriptWithPrefix(argc, argv, "Game::PlayersRunScript", text))
        PlayersRunScript(text);
    return SValue(int32_t(0));
}

SValue Game::CharactersRunScript_f(int argc, SValue* argv)
{
    std::string text;
    if (ScriptWithPrefix(argc, argv, "Game::CharactersRunScript", text))
        CharactersRunScript(text);
    return SValue(int32_t(0));
}

SValue Game::PauseCreatures_f(int argc, SValue* argv)
{
    PauseCreatures(argc >= 1 && !argv[0].IsVoid() ? argv[0].ToFloat() : 1.0f);
    return SValue(int32_t(0));
}
