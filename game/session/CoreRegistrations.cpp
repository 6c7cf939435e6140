#include "game/core/CoreRegistrations.h"

#include "engine/runtime/Plugins.h"
#include "engine/runtime/StartupRegistration.h"
#include "game/combat/Weapon.h"
#include "game/core/Config.h"
#include "game/core/Game.h"
#include "game/core/GameActor.h"
#include "game/core/Inventory.h"
#include "game/core/Player.h"
#include "game/core/SceneTalvex.h"
#include "game/core/TalvexApp.h"
#include "game/online/AchievementsManager.h"
#include "game/online/NetworkManager.h"
#include "game/world/GameCameras.h"

using namespace Tessaly;

void AddGameCoreRegistrations(StartupRegistration& registration)
{
    const RegistrationGroup game = RegistrationGroup::Game;
    registration.Add({game, GameSlot::TalvexApp, nullptr, &RegisterClass<TalvexApp>});
    registration.Add({game, GameSlot::Config, nullptr, &RegisterClass<Config>});
    registration.Add({game, GameSlot::Game, nullptr, &RegisterClass<Game>});
    registration.Add({game, GameSlot::AchievementsManager, nullptr, &RegisterClass<AchievementsManager>});
    registration.Add({game, GameSlot::GameActor, "Scene", &RegisterClass<GameActor>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<GameCamera>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<GameCameraNode>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<UltraCameraNode>});
    registration.Add({game, GameSlot::NetworkManager, nullptr, &RegisterClass<NetworkManager>});
    registration.Add({game, GameSlot::SceneTalvex, nullptr, &RegisterClass<SceneTalvex>});
    registration.Add({game, GameSlot::WeaponManager, nullptr, &RegisterClass<WeaponManager>});
    registration.Add({game, GameSlot::Inventory, nullptr, &RegisterClass<Inventory>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<Player>});
}
