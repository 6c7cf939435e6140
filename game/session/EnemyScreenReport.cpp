#include "game/session/EnemyScreenReport.h"

#include "engine/runtime/input/InputServices.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "game/characters/Character.h"
#include "game/combat/WeaponInstance.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"
#include "game/players/PlayerInput.h"
#include "game/session/Game.h"
#include "game/world/GameCameras.h"
#include "platform/Environment.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace Tessaly;

namespace {

constexpr const char* kPrefix = "enemy screen ";

// A living, targetable character hostile to the player and off its team (a character an
// objective has the players keep alive is on theirs).
bool IsLivingEnemy(const Character& candidate, const Player& player)
{
    return !candidate.m_dead && !candidate.IsDeleted() && !candidate.UnTargeteable &&
           candidate.TeamID != player.TeamID &&
           Character::AreCreatureTypesHostile(player.CreatureType, candidate.CreatureType);
}

float SquaredPlanarDistance(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// Where the player's nearest living enemy on the ground plane stands, read under the character
// registry's lock; false without one.
bool NearestEnemyPosition(Game& game, const Player& player, Vector3& position)
{
    const Character* nearest = nullptr;
    float nearestSquared = 0.0f;
    ScopedLock lock(game.CharacterRegistryLock());
    for (const Character* enemy : game.ActiveEnemiesLocked()) {
        if (!enemy || !IsLivingEnemy(*enemy, player))
            continue;
        const float squared = SquaredPlanarDistance(enemy->Pos, player.Pos);
        if (!nearest || squared < nearestSquared) {
            nearest = enemy;
            nearestSquared = squared;
        }
    }
    if (nearest)
        position = nearest->Pos;
    return nearest != nullptr;
}

std::string PixelText(const Vector2& pixel)
{
    return std::to_string(std::lround(pixel.x)) + " " + std::to_string(std::lround(pixel.y));
}

} // namespace

EnemyScreenReport::EnemyScreenReport()
{
    const std::optional<std::string> value = platform::ReadEnvironment(kVariable);
    enabled_ = value && !value->empty() && *value != "0";
}

void EnemyScreenReport::Tick(Game& game, float seconds)
{
    if (!enabled_)
        return;
    untilNext_ -= seconds;
    if (untilNext_ > 0.0f)
        return;
    untilNext_ = kIntervalSeconds;
    std::printf("%s\n", Line(game).c_str());
    std::fflush(stdout);
}

std::string EnemyScreenReport::Line(Game& game)
{
    std::string line = kPrefix;
    const Player* player = game.GetSlot(game.GetLocalSlotIndex()).GetPlayer();
    const GameCamera* camera = game.GetGameCamera();
    if (!player || player->m_dead || !camera)
        return line + "none";
    int32_t width = 0;
    int32_t height = 0;
    GetMouseAreaSize(width, height);
    Vector3 enemy{0.0f, 0.0f, 0.0f};
    Vector2 pixel{0.0f, 0.0f};
    // The enemy's point at the height the pointer's ray is cut at for the aim: the pointer on that
    // pixel aims the hero's shots straight at the enemy.
    const bool found = NearestEnemyPosition(game, *player, enemy);
    enemy.y = PlayerInput::AimHeight(*player);
    const bool seen = found && camera->WorldToPixel(enemy, float(width), float(height), pixel);
    line += seen ? PixelText(pixel) : "none";
    if (camera->WorldToPixel(player->Pos, float(width), float(height), pixel))
        line += " hero " + PixelText(pixel);
    const auto* weapon = dynamic_cast<const WeaponInstance*>(player->Weapon);
    if (const AmmoRecord* ammo = weapon ? weapon->GetAmmo() : nullptr)
        line += " clip " + std::to_string(ammo->clip);
    return line;
}
