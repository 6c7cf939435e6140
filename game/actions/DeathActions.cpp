// The beginning and the end of a character in the world: ACTION_DIE (table A: a death animation by
// the kind of death and the blow's direction, the drop, a player's revenge explosion, the corpse
// and its fade; table B: a boss's death with its camera path), ACTION_SPAWN and ACTION_FADE_OUT,
// and the stop callback that lets go of a character's camera path.
#include "engine/model/SkinModelInstance.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionMotion.h"
#include "game/actions/ActionSet.h"
#include "game/actions/ActionWords.h"
#include "game/actions/CameraEventListener.h"
#include "game/characters/Character.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/SurvivalSystem.h"
#include "game/combat/ShootManager.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponManager.h"
#include "game/online/AchievementsManager.h"
#include "game/players/Player.h"
#include "game/session/Game.h"
#include "game/world/GameCameras.h"
#include "platform/Random15.h"

#include <algorithm>
#include <cmath>

namespace Actions {
namespace {

// The power-up whose holder explodes on dying, and the explosion's weapon.
constexpr int32_t kRevengePowerUp = 7;
constexpr const char* kRevengeWeapon = "Player/RevengeExplosion";
// Kinds of death with a rule of their own: shattered (vanishes at once), special (a 1 s fade).
constexpr int32_t kShatteredDeath = 3;
constexpr int32_t kSpecialDeath = 13;
constexpr float kSpecialFade = 1.0f;
// A fade mode death without animations lasts this long.
constexpr float kFadeWithoutAnimation = 1.0f;
// Camera path kinds of the spawn and the boss's death.
constexpr int32_t kSpawnPathKind = 0;
constexpr int32_t kBossDeathPathKind = 4;
// A spawn's camera path must last longer than this.
constexpr float kShortestSpawnPath = 1.0f;
// The spawn ends this much before its animation does.
constexpr float kSpawnOverlap = 0.25f;

float DeathAnimationLength(const Character& character, int32_t animation)
{
    const Tessaly::SkinModelInstance* model = character.GetSkinModel();
    return model ? model->GetAnimationDuration(animation) : 0.0f;
}

bool IsFadeMode(const Action& action)
{
    return LowHalf(action.m_params[0]) == -1;
}

void SetFadeMode(Action& action)
{
    action.m_params[0] = PackHalves(-1, HighHalf(action.m_params[0]));
}

// 1 - elapsed / duration, reaching 0 once elapsed reaches the duration (no division at 0).
float FadeAlpha(const Action& action)
{
    const float f = action.m_elapsed >= action.m_duration ? 1.0f : action.m_elapsed / action.m_duration;
    return 1.0f - f;
}

// The kind of death; always 0 for types 31, 32 and the player types.
int32_t DeathKind(const Character& character, const Action& action)
{
    const int32_t type = character.CreatureType;
    if (type == 31 || type == 32 || Character::IsPlayerCreatureType(type))
        return 0;
    return LowHalf(action.m_params[0]);
}

int32_t RandomBelow(int32_t n)
{
    return n > 0 ? platform::Random15() % n : 0;
}

// The death animation's index by kind, the blow's direction code and the animation count n.
int32_t DeathAnimationIndex(int32_t kind, int32_t direction, int32_t n, int32_t creatureType)
{
    switch (kind) {
    case 0:
        return 0;
    case 2:
    case 4:
        if (n >= 8)
            return 6 + RandomBelow(2);
        return n >= 2 ? RandomBelow(n) : 0;
    case 5:
        return creatureType == Character::kTurretType ? 1 : 0;
    default:
        break;
    }
    if (n >= 8) {
        switch (direction) {
        case 2: return 5;
        case 4: return 4;
        case 6: return 3;
        default: return RandomBelow(3);
        }
    }
    if (direction == 2 || direction == 4 || direction == 6)
        return 0;
    return n >= 2 ? RandomBelow(n) : 0;
}

// "Drop(mode, value)" with the character as context; a creature of a spawner that places near the
// players (distribution 3) drops nothing.
void Drop(Character& character, const Action& action)
{
    Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance();
    if (!scripts || (character.m_spawner && character.m_spawner->DistributionType == 3))
        return;
    const Game* game = Game::Instance();
    const int32_t mode = game ? game->GameMode : 0;
    scripts->DoString(Tessaly::Format("Drop(%i,%i)", mode, int32_t(HighHalf(action.m_params[0]))), &character, false,
                      0.0f);
}

void DropOnce(Character& character, Action& action)
{
    if (action.m_handlerWords[0] != 0)
        return;
    action.m_handlerWords[0] = 1;
    Drop(character, action);
}

// A player with the revenge power-up goes off where it dies, credited to itself; the local
// player's death counts once more.
void PlayerDeath(ActionSet& set, Character& character)
{
    auto* player = dynamic_cast<Player*>(&character);
    if (!player)
        return;
    if (player->GetPowerUpMask() & (1u << kRevengePowerUp)) {
        WeaponManager* weapons = WeaponManager::Instance();
        auto* weapon = weapons ? dynamic_cast<Weapon*>(weapons->FindResource(kRevengeWeapon)) : nullptr;
        if (ShootManager* shots = ShootManager::Instance(); shots && weapon)
            shots->FireWeapon(weapon, character.Pos, character.NetworkID, false);
    }
    if (set.m_localPlayer)
        if (AchievementsManager* achievements = AchievementsManager::Instance())
            ++achievements->m_deaths;
}

bool StartDeath(ActionSet& set, Character& character, Action& action)
{
    const ActionData& data = *action.m_data;
    const int32_t kind = DeathKind(character, action);
    const int32_t count = kind == kSpecialDeath ? 0 : data.GetAnimationCount();
    action.m_animIndex = -1;
    action.m_handlerWords[1] = uint32_t(kind == 0 ? -1 : kind);
    character.LeaveAI();
    if (kind != kSpecialDeath)
        action.LaunchFX(&character, kEffectBone, int32_t(action.m_handlerWords[1]), 10.0f);
    PlayerDeath(set, character);
    action.m_elapsed = 0.0f;
    action.m_state = STATE_ACTIVE;
    if (kind == kShatteredDeath) {
        SetFadeMode(action);
        action.m_duration = 0.0f;
        return true;
    }
    if (count == 0) {
        SetFadeMode(action);
        action.RunScript(&character);
        action.m_duration = kind == kSpecialDeath ? kSpecialFade : kFadeWithoutAnimation;
        return true;
    }
    const int32_t index = DeathAnimationIndex(kind, LowHalf(action.m_params[1]), count, character.CreatureType);
    action.m_animIndex = index;
    const int32_t animation = data.GetAnimation(index);
    character.PlayAnimation(data.Channel, animation, data.BlendTime, data.LoopedAnim, action.m_transition);
    action.m_duration = DeathAnimationLength(character, animation);
    return true;
}

void EndOfLife(Character& character, Action& action)
{
    action.EndActive();
    character.OnDie();
}

void UpdateDying(Character& character, Action& action)
{
    const ActionData& data = *action.m_data;
    const bool fading = IsFadeMode(action);
    if (fading)
        character.SetAlphaFactor(FadeAlpha(action));
    if (action.m_elapsed >= data.GetParam(1))
        DropOnce(character, action);
    if (action.m_elapsed < action.m_duration)
        return;
    if (!fading)
        action.RunScript(&character);
    SetTimeScale(character, 0.0f);
    DropOnce(character, action);
    if (fading)
        EndOfLife(character, action);
    else
        action.m_state = STATE_ACTIVE + 1;
}

// The corpse stays fully visible for parameter 0 seconds after the death animation, then fades
// over as many; a stay of 0 or less leaves no corpse.
void UpdateCorpse(Character& character, Action& action)
{
    const float stay = action.m_data->GetParam(0);
    float alpha = 0.0f;
    if (stay > 0.0f)
        alpha = 1.0f - ((action.m_elapsed - action.m_duration) - stay) / stay;
    character.SetAlphaFactor(std::clamp(alpha, 0.0f, 1.0f));
    SetTimeScale(character, 0.0f);
    if (alpha <= 0.0f)
        EndOfLife(character, action);
}

CameraPathInstance* PathOf(const Action& action)
{
    return CameraPath::FindInstance(action.m_handlerWords[1]);
}

float SpawnPhase(const Character& character, const ActionData& data, int32_t index)
{
    return std::max(data.GetParam(0), DeathAnimationLength(character, data.GetAnimation(index)) - kSpawnOverlap);
}

} // namespace

bool DrivesCamera(const ActionSet& set, bool bossDeath)
{
    const Character* owner = set.GetOwner();
    return set.m_localPlayer || (bossDeath && !set.m_remoteDriven) || (owner && UsesBossTable(owner->CreatureType));
}

CameraPathInstance* StartCameraPath(Character& character, Action& action, int32_t kind)
{
    Game* game = Game::Instance();
    CameraPath* path = game ? game->LoadCharacterCameraPath(kind, character.CreatureType) : nullptr;
    if (!path)
        return nullptr;
    CameraPathInstance* instance = CameraPath::CreateCameraPathInstance(path, new CameraEventListener(&character));
    action.m_handlerWords[1] = instance ? instance->id : 0;
    action.m_stopCallback = &StopCameraPath;
    return instance;
}

void AdvanceCameraPath(ActionSet& set, Action& action, bool drives)
{
    CameraPathInstance* instance = PathOf(action);
    if (!instance)
        return;
    // An instance the ultra camera refused plays on its own, away from the camera.
    Game* game = Game::Instance();
    if (!drives || !game || !game->UpdateCharacterCameraPath(set.GetOwner()))
        CameraPath::UpdateCameraPathInstance(instance);
}

void StopCameraPath(ActionSet& set, Action& action)
{
    StopCameraPath(set, action, set.IsLocallyControlled());
}

void StopCameraPath(ActionSet& set, Action& action, bool drives)
{
    const uint32_t id = action.m_handlerWords[1];
    action.m_handlerWords[1] = 0;
    if (!CameraPath::FindInstance(id))
        return;
    Game* game = Game::Instance();
    if (drives && game)
        game->SetUltraCameraPath(set.GetOwner(), nullptr);
    // An instance the ultra camera refused, or any instance elsewhere, is deleted here.
    if (CameraPathInstance* instance = CameraPath::FindInstance(id))
        CameraPath::DeleteCameraPathInstance(instance);
}

bool DieAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    switch (action.m_state) {
    case STATE_START:
        return StartDeath(set, character, action);
    case STATE_ACTIVE:
        UpdateDying(character, action);
        return true;
    case STATE_ACTIVE + 1:
        UpdateCorpse(character, action);
        return true;
    case STATE_FINISHED:
        action.StopFX(&character, int32_t(action.m_handlerWords[1]), 0.0f);
        character.OnDie();
        return true;
    default:
        return false;
    }
}

bool BossDieAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    if (action.m_state != STATE_START && action.m_state != STATE_ACTIVE) {
        if (PathOf(action))
            StopCameraPath(set, action);
        return false;
    }
    if (set.m_remoteDriven && !set.m_localPlayer) {
        const Tessaly::Vector2 facing = set.m_remoteFacingDirection;
        set.m_facingDirection = facing;
        character.SetYaw(std::atan2(facing.x, facing.y) * Tessaly::Math::kRadToDeg);
    }
    set.m_rotationFactor = 0.0f;
    if (action.m_state == STATE_START) {
        const bool animated = action.m_animIndex < data.GetAnimationCount();
        float duration = animated ? DeathAnimationLength(character, data.GetAnimation(action.m_animIndex)) : 0.0f;
        action.m_params[0] = action.m_params[1] = 0;
        if (CameraPathInstance* instance = StartCameraPath(character, action, kBossDeathPathKind)) {
            Game* game = Game::Instance();
            if (DrivesCamera(set, true) && game && game->SetUltraCameraPath(&character, instance))
                duration = instance->GetDuration();
        }
        if (data.GetAnimationCount() > 0)
            character.PlayAnimation(data.Channel, data.GetAnimation(action.m_animIndex), data.BlendTime,
                                    data.LoopedAnim, action.m_transition);
        action.m_elapsed = 0.0f;
        action.m_duration = duration;
        action.m_state = STATE_ACTIVE;
        return true;
    }
    AdvanceCameraPath(set, action, DrivesCamera(set, true));
    if (action.m_elapsed > action.m_duration) {
        StopCameraPath(set, action);
        action.m_stopCallback = nullptr;
        action.EndActive();
        action.RunScript(&character);
        character.OnDie();
    }
    return true;
}

bool SpawnAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    switch (action.m_state) {
    case STATE_START: {
        const int32_t count = data.GetAnimationCount();
        const int32_t index = count >= 2 ? RandomBelow(count) : 0;
        action.m_animIndex = index;
        // A creature that uses its spawner's effect shows that one (a wave creature the survival
        // director's); without it the action's own.
        SurvivalSystem* survival = SurvivalSystem::Instance();
        const bool spawnerEffect =
            character.UseSpawnerSpawnFx &&
            (character.m_spawner ? character.m_spawner->SpawnSpawnFX(character.Pos)
                                 : survival && survival->SpawnSpawnFX(character.Pos));
        if (!spawnerEffect)
            action.LaunchFX(&character, kEffectBone, index + 1, 10.0f);
        action.RunScript(&character);
        if (index < count) {
            character.BlendAnimation(data.Channel, data.GetAnimation(index), 1.0f, data.BlendTime, data.LoopedAnim,
                                     action.m_transition);
            action.m_duration = SpawnPhase(character, data, index);
        } else {
            character.PlayAnimation(0, 0, 0.1f, false, 0.0f);
            action.m_duration = data.GetParam(0);
        }
        action.m_state = STATE_ACTIVE;
        action.m_elapsed = 0.0f;
        action.m_handlerWords[1] = 0;
        CameraPath* path = nullptr;
        if (Game* game = Game::Instance(); game && data.GetParam(1) > 0.0f && DrivesCamera(set, false))
            path = game->LoadCharacterCameraPath(kSpawnPathKind, character.CreatureType);
        if (path && path->duration > kShortestSpawnPath)
            if (CameraPathInstance* instance = StartCameraPath(character, action, kSpawnPathKind)) {
                action.m_duration = instance->GetDuration();
                Game::Instance()->SetUltraCameraPath(&character, instance);
            }
        return true;
    }
    case STATE_ACTIVE:
        AdvanceCameraPath(set, action, DrivesCamera(set, false));
        if (action.m_elapsed > action.m_duration) {
            StopCameraPath(set, action);
            action.EndActive();
        }
        return true;
    case STATE_ENDING:
        StopCameraPath(set, action);
        return false;
    default:
        return false;
    }
}

bool FadeOutAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    switch (action.m_state) {
    case STATE_START:
        action.m_elapsed = 0.0f;
        action.m_duration = action.m_data->GetParam(0);
        action.m_state = STATE_ACTIVE;
        return true;
    case STATE_ACTIVE:
        character.SetAlphaFactor(FadeAlpha(action));
        if (action.m_elapsed >= action.m_duration)
            EndOfLife(character, action);
        return true;
    case STATE_ENDING:
        action.Finish();
        return true;
    default:
        return false;
    }
}

} // namespace Actions
