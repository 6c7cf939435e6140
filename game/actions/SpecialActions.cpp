// The actions that stage special moments, the same in both tables unless said: a player type's
// ultra attack (ACTION_ULTRA, ACTION_ULTRA_2) with the camera path that takes over the local view,
// a scripted pose (ACTION_CINEMATIC), a teleport behind a fading material (ACTION_WARP), a staged
// pose with a camera path per stage (ACTION_CAMERA_POSE), an attack whose phases are told to the
// action data's script and which shoots a secondary weapon (ACTION_SCRIPTED_ATTACK), and a voice
// command (ACTION_SAY, table A only).
#include "engine/physics/PhysicCharacter.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionMotion.h"
#include "game/actions/ActionSet.h"
#include "game/actions/ActionWords.h"
#include "game/characters/Character.h"
#include "game/combat/ShootManager.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "game/players/PlayerInput.h"
#include "game/players/PlayerSlot.h"
#include "game/render/EffectEntity.h"
#include "game/session/Game.h"
#include "game/world/CameraPath.h"
#include "game/world/Map.h"

#include <algorithm>
#include <cstdint>

namespace Actions {
namespace {

// An ultra without a duration of its own lasts this long.
constexpr float kUltraDuration = 4.0f;
// The far plane closes in to this many units while the local player's ultra runs; 0 restores the
// map's own.
constexpr float kUltraFarPlane = 50.0f;
constexpr float kDefaultFarPlane = 0.0f;
// Camera path kinds: the mission-fail pose, the mission-end pose, the ultra.
constexpr int32_t kPosePathKind = 0;
constexpr int32_t kMissionEndPathKind = 1;
constexpr int32_t kUltraPathKind = 2;
// The cinematic's animation index that takes the mission-end path.
constexpr int32_t kMissionEndAnimation = 2;
// A cinematic's heading code counts 127 to the turn; its duration field counts tenths of a second.
constexpr float kHeadingCodeDegrees = 360.0f / 127.0f;
constexpr float kDurationUnit = 0.1f;
// The warp's overlay and the effect values of its two halves.
constexpr const char* kWarpMaterial = "FX/Character_fx/Warp";
constexpr int32_t kWarpOutFX = 1;
constexpr int32_t kWarpInFX = 2;
// A camera pose lasts at least this long; an animation shorter than this loops.
constexpr float kShortestPose = 0.5f;
// A pose's stage s takes the time of its effect from parameter s + 1, of the eight.
constexpr int32_t kPoseParamCount = 8;
// The scripted attack shoots the weapon of this secondary slot; its flash lives at most 5 s.
constexpr int32_t kAttackWeaponSlot = 3;
constexpr float kAttackFlashLife = 5.0f;
// A scripted attack's phase without a skinned model.
constexpr float kAttackPhaseWithoutModel = 1.0f;
// The voice commands by the two low bits of word 0; each takes a second.
constexpr const char* kPhrases[] = {"regroup", "need_health", "need_backup", "join"};
constexpr float kSaySeconds = 1.0f;

void RunNow(const char* text, Character& character)
{
    if (Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance())
        scripts->RunNow(text, &character);
}

// A player's input controller switched on or off; nothing for other characters or without one.
void SetPlayerInput(Character& character, bool enabled)
{
    auto* player = dynamic_cast<Player*>(&character);
    if (PlayerInput* input = player ? player->GetInput() : nullptr)
        input->enabled = enabled;
}

void SetFarPlane(float distance)
{
    if (Tessaly::Map* map = Tessaly::Map::GetCurrentMap())
        map->OverrideFarPlane = distance;
}

// The planar point (x, z) of the two float words, at the player's height, becomes where it aims.
void AimPlayerAt(Character& character, float x, float z)
{
    if (auto* player = dynamic_cast<Player*>(&character))
        player->SetTargetPos({x, player->Pos.y, z});
}

// Plays the data's animation at the action's current index, when the data has any.
void PlayCurrent(Character& character, const Action& action, bool looped)
{
    const ActionData& data = *action.m_data;
    if (action.m_animIndex >= 0 && action.m_animIndex < data.GetAnimationCount())
        character.PlayAnimation(data.Channel, data.GetAnimation(action.m_animIndex), data.BlendTime, looped,
                                action.m_transition);
}

// Starts the kind's camera path; with one, the ultra camera plays it when `drives` and it is
// accepted: then its duration is answered, else `duration` stays.
float StartStagedPath(Character& character, Action& action, int32_t kind, bool drives, float duration)
{
    action.m_handlerWords[1] = 0;
    CameraPathInstance* instance = StartCameraPath(character, action, kind);
    Game* game = Game::Instance();
    if (instance && drives && game && game->SetUltraCameraPath(&character, instance))
        return instance->GetDuration();
    return duration;
}

// elapsed / duration within 0 to 1; a duration of 0 or less is over at once.
float Fraction(float elapsed, float duration)
{
    return duration > 0.0f ? std::clamp(elapsed / duration, 0.0f, 1.0f) : 1.0f;
}

// ---- Ultra ---------------------------------------------------------------------------------------

bool StartUltra(ActionSet& set, Character& character, Action& action)
{
    const ActionData& data = *action.m_data;
    action.RunScript(&character);
    action.LaunchFX(&character, kEffectBone, character.CreatureType, 10.0f);
    float duration = data.GetParam(0) > 0.0f ? data.GetParam(0) : kUltraDuration;
    AimPlayerAt(character, WordFloat(action.m_params[0]), WordFloat(action.m_params[1]));
    if (set.m_localPlayer)
        SetFarPlane(kUltraFarPlane);
    duration = StartStagedPath(character, action, kUltraPathKind, set.m_localPlayer != 0, duration);
    PlayCurrent(character, action, data.LoopedAnim);
    action.m_elapsed = 0.0f;
    action.m_duration = duration;
    action.m_state = STATE_ACTIVE;
    SetPlayerInput(character, false);
    action.m_stopCallback = &UltraStopCallback;
    return true;
}

void UpdateUltra(ActionSet& set, Character& character, Action& action)
{
    set.m_rotationFactor = 0.0f;
    AdvanceCameraPath(set, action, set.m_localPlayer != 0);
    // Over in the frame that reaches its duration, not the one after.
    if (action.m_elapsed < action.m_duration)
        return;
    if (set.IsLocallyControlled())
        CountStat("Stat/UltrasLaunched");
    StopCameraPath(set, action, set.m_localPlayer != 0);
    action.StopFX(&character, -1, 0.0f);
    action.Finish();
}

// ---- Cinematic -----------------------------------------------------------------------------------

void EndCinematic(ActionSet& set, Character& character, Action& action)
{
    StopCameraPath(set, action);
    SetPlayerInput(character, true);
}

bool StartCinematic(ActionSet& set, Character& character, Action& action)
{
    const ActionData& data = *action.m_data;
    const float heading = float(LowHalf(action.m_params[0])) * kHeadingCodeDegrees;
    character.SetYaw(heading);
    set.m_facingDirection = HeadingDirection(heading);
    const int32_t index = HighHalf(action.m_params[0]);
    const bool animated = index >= 0 && index < data.GetAnimationCount();
    const int32_t tenths = HighHalf(action.m_params[1]);
    const bool withCamera = LowHalf(action.m_params[1]) != 0;
    float duration = animated ? IndexLength(character, action, index) : 0.0f;
    if (tenths != 0)
        duration = float(tenths) * kDurationUnit;
    else if (data.GetAnimationCount() == 0)
        duration = data.GetParam(0);
    action.m_params[0] = action.m_params[1] = 0;
    if (withCamera) {
        AimPlayerAt(character, 0.0f, 0.0f);
        const bool missionEnd = character.IsPlayerCreatureType() && index == kMissionEndAnimation;
        duration = StartStagedPath(character, action, missionEnd ? kMissionEndPathKind : kPosePathKind,
                                   set.IsLocallyControlled(), duration);
    }
    if (auto* player = dynamic_cast<Player*>(&character); player && player->GetInput()) {
        SetPlayerInput(character, false);
        character.SetAlphaFactor(1.0f);
    }
    if (animated) {
        action.m_animIndex = index;
        PlayCurrent(character, action, duration > IndexLength(character, action, index));
    }
    action.m_elapsed = 0.0f;
    action.m_duration = duration;
    action.m_state = STATE_ACTIVE;
    return true;
}

// ---- Warp ----------------------------------------------------------------------------------------

// Moves a character whose body is a physics character to the planar point, body and character
// together: the body is not taken back to where the character stood, and the character is there
// also while physics does not move it.
void MoveBody(Character& character, float x, float z)
{
    auto* controller = dynamic_cast<Tessaly::PhysicCharacterInstance*>(character.PhysicBody);
    if (!controller)
        return;
    controller->SetPlanarPosition(x, z);
    character.SetPosition({x, character.Pos.y, z});
}

// ---- Camera pose ---------------------------------------------------------------------------------

bool StartCameraPose(ActionSet& set, Character& character, Action& action)
{
    const ActionData& data = *action.m_data;
    const int32_t stage = int32_t(action.m_params[1]);
    action.m_duration = kShortestPose;
    if (stage >= 0 && stage < data.GetAnimationCount()) {
        action.m_animIndex = stage;
        const float length = IndexLength(character, action, stage);
        PlayCurrent(character, action, length < kShortestPose);
        action.m_duration = std::max(kShortestPose, length);
    }
    action.m_elapsed = 0.0f;
    action.m_state = STATE_ACTIVE;
    if (data.GetParam(0) >= 1.0f)
        StartStagedPath(character, action, stage, DrivesCamera(set, true), 0.0f);
    character.Stage = stage;
    return true;
}

void UpdateCameraPose(ActionSet& set, Character& character, Action& action)
{
    const int32_t next = character.Stage + 1;
    const float effectTime = next >= 0 && next < kPoseParamCount ? action.m_data->GetParam(next) : 0.0f;
    AdvanceCameraPath(set, action, DrivesCamera(set, true));
    if (action.m_elapsed >= action.m_duration) {
        StopCameraPath(set, action, DrivesCamera(set, true));
        action.EndActive();
    }
    if (action.m_handlerWords[0] == 0 && (action.m_state != STATE_ACTIVE || action.m_elapsed > effectTime)) {
        action.m_handlerWords[0] = 1;
        action.RunScript(&character);
        action.LaunchFX(&character, kEffectBone, int32_t(action.m_params[1]), 10.0f);
    }
}

// ---- Scripted attack -----------------------------------------------------------------------------

// The data's Script told the phase: "local state = <state>;<Script>".
void PhaseScript(Character& character, const Action& action, int32_t state)
{
    if (action.m_data->Script.Length() == 0)
        return;
    if (Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance())
        scripts->DoString(Tessaly::Format("local state = %u;%s", uint32_t(state), action.m_data->Script.c_str()),
                          &character, false, 0.0f);
}

// The weapon of the attack's secondary slot goes off where the character stands, without a shooter.
void AttackShot(Character& character)
{
    auto* instance = dynamic_cast<WeaponInstance*>(character.SecondaryWeapons[kAttackWeaponSlot]);
    Weapon* weapon = instance ? instance->GetWeapon() : nullptr;
    if (!weapon)
        return;
    if (ShootManager* shots = ShootManager::Instance())
        shots->FireWeapon(weapon, character.Pos, -1, false);
    if (EffectEntity* flash = weapon->SpawnFlashFX(character.Pos, Tessaly::Quaternion::Identity))
        flash->MaxLifeTime = kAttackFlashLife;
}

bool HasAuthority()
{
    const NetworkManager* network = NetworkManager::Instance();
    return !network || network->HasAuthority();
}

bool StartScriptedAttack(Character& character, Action& action)
{
    const ActionData& data = *action.m_data;
    if (data.GetAnimationCount() == 0) {
        action.EndActive();
        return true;
    }
    const float length = character.GetSkinModel() ? IndexLength(character, action, action.m_animIndex)
                                                   : kAttackPhaseWithoutModel;
    PlayCurrent(character, action, false);
    PhaseScript(character, action, STATE_START);
    action.m_elapsed = 0.0f;
    action.m_duration = length;
    action.m_state = STATE_ACTIVE;
    AttackShot(character);
    action.LaunchFX(&character, kEffectBone, -1, 10.0f);
    action.m_handlerWords[0] = FloatWord(0.0f);
    character.SetYaw(WordFloat(action.m_params[0]));
    return true;
}

// The next animation's phase, or the end after the last.
void NextAttackPhase(Character& character, Action& action)
{
    const ActionData& data = *action.m_data;
    const int32_t count = data.GetAnimationCount();
    ++action.m_animIndex;
    action.m_elapsed = 0.0f;
    if (action.m_animIndex >= count) {
        PhaseScript(character, action, action.m_state);
        action.StopFX(&character, -1, 0.0f);
        action.EndActive();
        return;
    }
    ++action.m_state;
    if (action.m_animIndex == count - 1)
        action.StopFX(&character, -1, 0.0f);
    const float length = IndexLength(character, action, action.m_animIndex);
    const bool shooting = action.m_state == STATE_ACTIVE + 1;
    const float least = data.GetParam(0);
    character.BlendAnimation(data.Channel, data.GetAnimation(action.m_animIndex), 1.0f, data.BlendTime,
                             shooting && least > length, action.m_transition);
    action.m_duration = shooting ? std::max(length, least) : length;
    PhaseScript(character, action, action.m_state);
}

void UpdateScriptedAttack(ActionSet& set, Character& character, Action& action)
{
    const ActionData& data = *action.m_data;
    character.SetYaw(WordFloat(action.m_params[0]));
    const float sinceShot = action.m_elapsed - WordFloat(action.m_handlerWords[0]);
    // The frame that reaches the phase's end shoots no more: a shot due just then belongs to no phase.
    const bool inPhase = action.m_elapsed < action.m_duration;
    if (action.m_state == STATE_ACTIVE + 1 && inPhase && sinceShot > data.GetParam(3) && HasAuthority()) {
        AttackShot(character);
        action.m_handlerWords[0] = FloatWord(action.m_elapsed);
    }
    if (data.GetParam(4) <= 0.0f)
        set.m_moveDirection = character.GetPlanarForward();
    if (action.m_elapsed >= action.m_duration)
        NextAttackPhase(character, action);
}

} // namespace

// ---- The handlers --------------------------------------------------------------------------------

void UltraStopCallback(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    if (set.m_localPlayer)
        SetFarPlane(kDefaultFarPlane);
    character.ShowWeapon();
    if (CameraPath::FindInstance(action.m_handlerWords[1]))
        StopCameraPath(set, action);
    action.m_handlerWords[1] = 0;
    if (!dynamic_cast<Player*>(&character))
        return;
    Game* game = Game::Instance();
    if (PlayerSlot* slot = game ? game->GetPlayerSlotByNetworkID(character.NetworkID) : nullptr)
        slot->ultraCharge = 0.0f;
    SetPlayerInput(character, true);
}

bool UltraAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    switch (action.m_state) {
    case STATE_START:
        return StartUltra(set, character, action);
    case STATE_ACTIVE:
        UpdateUltra(set, character, action);
        return true;
    case STATE_ENDING:
    case STATE_FINISHED:
        action.RunStopCallback(set);
        return false;
    default:
        return false;
    }
}

bool CinematicAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    switch (action.m_state) {
    case STATE_START:
        return StartCinematic(set, character, action);
    case STATE_ACTIVE:
        set.m_rotationFactor = 0.0f;
        AdvanceCameraPath(set, action, set.IsLocallyControlled());
        if (action.m_elapsed > action.m_duration) {
            EndCinematic(set, character, action);
            action.EndActive();
        }
        return true;
    case STATE_ENDING:
        EndCinematic(set, character, action);
        action.Finish();
        return true;
    default:
        return false;
    }
}

bool WarpAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    switch (action.m_state) {
    case STATE_START:
        action.LaunchFX(&character, kEffectBone, kWarpOutFX, 10.0f);
        action.RunScript(&character);
        PlayCurrent(character, action, data.LoopedAnim);
        action.m_elapsed = 0.0f;
        action.m_duration = data.GetParam(0);
        action.m_state = STATE_ACTIVE;
        SetOverlay(character, kWarpMaterial, 0.0f);
        return true;
    case STATE_ACTIVE:
        SetOverlayFactor(character, Fraction(action.m_elapsed, action.m_duration));
        if (action.m_elapsed >= action.m_duration) {
            MoveBody(character, WordFloat(action.m_params[0]), WordFloat(action.m_params[1]));
            action.m_state = STATE_ACTIVE + 1;
        }
        return true;
    case STATE_ACTIVE + 1:
        action.LaunchFX(&character, kEffectBone, kWarpInFX, 10.0f);
        action.m_state = STATE_ACTIVE + 2;
        action.m_elapsed = 0.0f;
        return true;
    case STATE_ACTIVE + 2:
        SetOverlayFactor(character, 1.0f - Fraction(action.m_elapsed, data.GetParam(1)));
        if (action.m_elapsed >= data.GetParam(1)) {
            action.EndActive();
            SetOverlay(character, nullptr, 0.0f);
        }
        return true;
    case STATE_FINISHED:
        SetOverlay(character, nullptr, 0.0f);
        return true;
    default:
        return false;
    }
}

bool CameraPoseAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    if (action.m_state == STATE_START)
        return StartCameraPose(set, character, action);
    if (action.m_state == STATE_ACTIVE) {
        UpdateCameraPose(set, character, action);
        return true;
    }
    if (action.m_state >= STATE_ENDING) {
        action.StopFX(&character, int32_t(action.m_params[1]), 0.0f);
        StopCameraPath(set, action, DrivesCamera(set, true));
    }
    return false;
}

bool ScriptedAttackAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    if (action.m_state == STATE_START)
        return StartScriptedAttack(character, action);
    if (action.m_state < STATE_ACTIVE || action.m_state >= STATE_ENDING)
        return false;
    UpdateScriptedAttack(set, character, action);
    return true;
}

bool SayAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    switch (action.m_state) {
    case STATE_START:
        RunNow(Tessaly::Format("this._L.Play3D('%s')", kPhrases[action.m_params[0] & 3u]), character);
        action.m_elapsed = 0.0f;
        action.m_duration = kSaySeconds;
        action.m_state = STATE_ACTIVE;
        return true;
    case STATE_ACTIVE:
        if (action.m_elapsed >= action.m_duration)
            action.EndActive();
        return true;
    default:
        return false;
    }
}

} // namespace Actions
