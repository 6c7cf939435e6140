/*
 * Fills the given start-up registration with one row for each core game class. A row carries the
 * Game group, a slot, the name of a parent class or null, and the address of the RegisterClass
 * instantiation for its class. The function calls none of those instantiations itself and keeps no
 * state of its own.
 */
#include "game/session/CoreRegistrations.h"

#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "game/ai/AIManager.h"
#include "game/characters/CharacterManager.h"
#include "game/characters/GameActor.h"
#include "game/combat/ShootManager.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponManager.h"
#include "game/online/AchievementsManager.h"
#include "game/online/NetworkManager.h"
#include "game/players/Inventory.h"
#include "game/render/MeshBullet.h"
#include "game/players/Player.h"
#include "game/session/Game.h"
#include "game/session/SceneTalvex.h"
#include "game/session/TalvexApp.h"
#include "game/settings/Config.h"
#include "game/world/GameCameras.h"

using namespace Tessaly;

void AddGameCoreRegistrations(StartupRegistration& registration)
{
    const RegistrationGroup game = RegistrationGroup::Game;
    // Each row names its class as a template argument, so a new row also needs the header
    // declaring that class among the includes.
    registration.Add({game, GameSlot::TalvexApp, nullptr, &RegisterClass<TalvexApp>});
    registration.Add({game, GameSlot::Config, nullptr, &RegisterClass<Config>});
    registration.Add({game, GameSlot::Game, nullptr, &RegisterClass<Game>});
    registration.Add({game, GameSlot::CharacterManager, nullptr, &RegisterClass<CharacterManager>});
    registration.Add({game, GameSlot::AchievementsManager, nullptr, &RegisterClass<AchievementsManager>});
    // The parent name is "Scene" for the classes placed below the scene and null for the others.
    registration.Add({game, GameSlot::GameActor, "Scene", &RegisterClass<GameActor>});
    // MapClasses is shared by several rows, the camera classes here and Player and MeshBullet at
    // the end, so a slot does not identify a single class.
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<GameCamera>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<Tessaly::CameraNode>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<Tessaly::GameCameraNode>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<Tessaly::UltraCameraNode>});
    registration.Add({game, GameSlot::AIManager, nullptr, &RegisterClass<AIManager>});
    registration.Add({game, GameSlot::NetworkManager, nullptr, &RegisterClass<NetworkManager>});
    registration.Add({game, GameSlot::SceneTalvex, nullptr, &RegisterClass<SceneTalvex>});
    registration.Add({game, GameSlot::ShootManager, nullptr, &RegisterClass<ShootManager>});
    registration.Add({game, GameSlot::WeaponManager, nullptr, &RegisterClass<WeaponManager>});
    registration.Add({game, GameSlot::Inventory, nullptr, &RegisterClass<Inventory>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<Player>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<MeshBullet>});
}
