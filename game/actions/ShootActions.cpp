// Shooting (ACTION_SHOOT and ids 35-44 of table A): the dispatcher, the generic ranged attack of
// creatures (wind-up, then a shooting phase that sweeps, tracks the AI's target or shoots straight,
// or runs the data's Script once) and the player types' shooting with their weapon poses, and the
// helpers every shooting handler shares (ShotFiring.h). Every shot is WeaponInstance::Fire with
// shot id = parameter word 1 + the shots the action has made (handler word 0), so every machine
// replaying the action makes the same ids.
#include "engine/model/SkinModelInstance.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/math/MathScalar.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionMotion.h"
#include "game/actions/ActionSet.h"
#include "game/actions/ActionWords.h"
#include "game/actions/ShotFiring.h"
#include "game/ai/AIController.h"
#include "game/characters/Character.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Actions {
namespace {

// Turns one shooting action into weapon pulls, advanced one step per call through the action's
// state. ShootAction picks a path from the action data and the character, and the creature and
// player handlers here then play animations, set the facing and pull the trigger. Their shots go
// through Shoot, which forms the id from the action's words, and FireShot, which fires and then
// tells the single listener held here. Handler word 0 counts shots and must survive between calls;
// the creature path uses word 1 to mark its Script as run.
ShotListener g_shotListener = nullptr;

// The translation factor while carrying.
constexpr float kCarryTranslation = 0.3f;
// The parameter words of the melee a blocked player-type muzzle asks for: (heading, this).
constexpr float kBlockedMeleeWord = -0.2f;
// A wind-up lasts this long without a skinned model.
constexpr float kWindUpWithoutModel = 1.0f;

// The secondary slot parameter 3 - 1 names when it holds a weapon instance, else the current weapon.
WeaponInstance* SelectWeapon(const Character& character, const ActionData& data)
{
    // Slots in the data count from 1: a parameter of 2.0 gives slot 1, while 0.5 truncates to slot
    // -1 and falls through. A zero or negative parameter, a slot out of range, or a slot holding
    // something other than a WeaponInstance all end at the current weapon.
    const float slotParam = data.GetParam(3);
    if (slotParam > 0.0f) {
        const int32_t slot = int32_t(slotParam) - 1;
        if (slot >= 0 && slot < Character::kSecondaryWeapons)
            if (auto* secondary = dynamic_cast<WeaponInstance*>(character.SecondaryWeapons[slot]))
                return secondary;
    }
    return CurrentWeapon(character);
}

bool HasSecondaryWeapon(const Character& character)
{
    // Any non-null node counts here, whatever its type, which is looser than the WeaponInstance
    // cast in SelectWeapon.
    return std::any_of(std::begin(character.SecondaryWeapons), std::end(character.SecondaryWeapons),
                       [](const Tessaly::PluginNode* weapon) { return weapon != nullptr; });
}

// Tracking: faces the AI's current target and shoots when it lies within the cone; false without a
// target (the straight rule applies then).
bool TrackTarget(ActionSet& set, Character& character, Action& action, WeaponInstance* weapon)
{
    GameActor* target = AITarget(character);
    if (!target)
        return false;
    const Tessaly::Vector3 origin = weapon ? weapon->GetMuzzlePoint() : character.Pos;
    const Tracking tracking = Track(character, *target, weapon, origin, action.m_data->GetParam(1));
    // The facing follows the target even while it is outside the cone, so the character turns
    // toward it and can shoot on a later frame.
    set.m_facingDirection = tracking.direction;
    if (weapon && tracking.inCone)
        Shoot(character, action, *weapon, tracking.aim);
    // True means that a target was handled, not that a shot was made; the caller must not add a
    // straight shot for a target outside the cone.
    return true;
}

void ShootStraight(Character& character, Action& action, WeaponInstance* weapon)
{
    // A positive parameter 2 is the time of the Script, and such a phase pulls no trigger itself.
    if (!weapon || action.m_data->GetParam(2) > 0.0f)
        return;
    Shoot(character, action, *weapon, StraightAimPoint(character, *weapon));
}

void UpdateShootingPhase(ActionSet& set, Character& character, Action& action, WeaponInstance* weapon)
{
    const ActionData& data = *action.m_data;
    const float aimMode = data.GetParam(1);
    const float scriptAt = data.GetParam(2);
    bool straight = aimMode >= 0.0f;
    if (aimMode > 0.0f) {
        // The sweep swings around the requested heading rather than the current one, so offsets do
        // not add up from frame to frame.
        set.m_facingDirection =
            HeadingDirection(RequestHeading(set, action) + SweepOffset(aimMode, PhaseFraction(action)));
    } else if (aimMode < 0.0f) {
        // The order of the test matters: TrackTarget turns the character and may shoot, so it must
        // not run when a Script time is set. Straight shooting remains for a tracker without a
        // target.
        straight = scriptAt > 0.0f || !TrackTarget(set, character, action, weapon);
    }
    if (straight)
        ShootStraight(character, action, weapon);
    // Word 1 makes the Script run once, though the time test stays true afterwards. This stands
    // before the end test, so a Script due on the last frame still runs; with a duration of 1.0
    // and a Script time of 1.5 the phase can end first.
    if (scriptAt > 0.0f && action.m_handlerWords[1] == 0 && action.m_elapsed >= scriptAt) {
        action.m_handlerWords[1] = 1;
        action.RunScript(&character);
    }
    if (action.m_elapsed >= action.m_duration) {
        if (weapon)
            weapon->StopFire();
        StopCurrentAnimation(character, action);
        action.EndActive();
    }
}

bool CreatureShootAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    // A blocked muzzle returns before the state switch, so a blocked start plays no animation and
    // sets no duration.
    if (character.RaycastToMuzzle())
        return false;
    WeaponInstance* weapon = SelectWeapon(character, data);
    const bool hasModel = character.GetSkinModel() != nullptr;
    switch (action.m_state) {
    case STATE_START: {
        PlayIndex(character, action, 0);
        action.m_elapsed = 0.0f;
        const float length = AnimationLength(character, data.GetAnimation(0));
        // Exactly two animations mean a wind-up followed by the shooting clip. Any other count
        // reaching this handler skips the wind-up: with parameter 0 at 2.0 and a clip of 1.2, the
        // shooting phase starts at once and lasts 2.0.
        if (data.GetAnimationCount() == 2) {
            action.m_duration = hasModel ? length : kWindUpWithoutModel;
            action.m_state = STATE_ACTIVE;
        } else {
            action.m_duration = std::max(data.GetParam(0), length);
            action.m_state = STATE_ACTIVE + 1;
        }
        return true;
    }
    case STATE_ACTIVE:
        if (action.m_elapsed >= action.m_duration) {
            const int32_t next = action.m_animIndex + 1;
            // The shooting clip may be shorter than the phase but cannot be cut short by it;
            // without a model parameter 0 alone sets the time.
            action.m_duration = hasModel ? std::max(data.GetParam(0), AnimationLength(character, data.GetAnimation(next)))
                                         : data.GetParam(0);
            PlayIndex(character, action, next);
            action.m_elapsed = 0.0f;
            action.m_state = STATE_ACTIVE + 1;
            // Straight fire pulls on the very frame the wind-up ends. Sweeping, tracking and
            // Script phases wait for UpdateShootingPhase, which works out their facing or timing
            // first.
            if (weapon && data.GetParam(1) == 0.0f && data.GetParam(2) <= 0.0f)
                Shoot(character, action, *weapon, StraightAimPoint(character, *weapon));
        }
        return true;
    case STATE_ACTIVE + 1:
        UpdateShootingPhase(set, character, action, weapon);
        return true;
    case STATE_ENDING:
        StopCurrentAnimation(character, action);
        if (weapon)
            weapon->StopFire();
        return false;
    default:
        return false;
    }
}

// The weapon is looked up when the callback runs, so it is the one current at the stop, and a
// missing owner or weapon is harmless.
void StopCurrentWeaponFire(ActionSet& set, Action&)
{
    if (Character* owner = set.GetOwner())
        if (WeaponInstance* weapon = CurrentWeapon(*owner))
            weapon->StopFire();
}

// The phase of one pose: its length L, or the interval I when that is longer.
float PosePhase(float length, float interval)
{
    return interval > 0.0f ? std::max(length, interval) : length;
}

void StartPlayerShot(ActionSet& set, Character& character, Action& action, WeaponInstance& weapon, bool noAnimation)
{
    const ActionData& data = *action.m_data;
    const Weapon* resource = weapon.GetWeapon();
    const float interval = weapon.GetShotInterval();
    const bool repeat = !resource || resource->TriggerType != Weapon::kSemiAutomaticTrigger;
    const bool drives = set.IsLocallyControlled();
    // The shot timer holds back the controlling machine alone; a machine replaying the action
    // starts the shot without waiting.
    const bool waiting = drives && !Tessaly::Time::IsElapsed(weapon.GetShotTimer(), interval);
    float phase = PosePhase(noAnimation ? interval * 0.5f : 0.0f, interval);
    if (!noAnimation && !waiting) {
        const int32_t pose = PoseOf(&weapon);
        const int32_t animation = data.GetAnimation(pose);
        action.m_animIndex = pose;
        character.PlayAnimation(data.Channel, animation, data.BlendTime, data.LoopedAnim, action.m_transition);
        const float length = AnimationLength(character, animation);
        // For repeating weapons the pose is stretched to fill the shot interval: a length of 0.3
        // and an interval of 0.5 give a phase of 0.5 and a factor of 0.6. A length of 0.8 keeps
        // phase 0.8 and factor 1. The model is used unchecked below, because PlayerShootAction has
        // already ended actions that need a pose but have no model.
        phase = PosePhase(length, interval);
        // A zero phase (a zero-length pose without an interval) keeps the speed as it is.
        if (repeat && phase > 0.0f)
            character.GetSkinModel()->SetAnimationTimeFactor(animation, length / phase);
    }
    // Set before the waiting case returns, so an action that ends unshot still has its callback
    // when it reaches STATE_FINISHED.
    action.m_stopCallback = &StopCurrentWeaponFire;
    if (waiting) {
        action.m_state = STATE_ENDING;
        return;
    }
    action.m_elapsed = 0.0f;
    action.m_duration = phase;
    action.m_state = STATE_ACTIVE;
}

void FirePlayerShot(ActionSet& set, Character& character, Action& action, WeaponInstance& weapon)
{
    const Weapon* resource = weapon.GetWeapon();
    // Ammunition is judged on the controlling machine and not while carrying; replaying machines
    // go on to the shot. A missing ammo record counts as an empty clip.
    if (set.IsLocallyControlled() && !set.IsRunning(ACTION_CARRY)) {
        const AmmoRecord* ammo = weapon.GetAmmo();
        if (!ammo || ammo->clip <= 0) {
            action.m_state = STATE_ENDING;
            weapon.StopFire();
            return;
        }
    }
    auto* player = dynamic_cast<Player*>(&character);
    // In a network game a semi-automatic shot takes its yaw from the request's low half, set
    // before the pull so that the character already faces that way when it fires.
    if (resource && resource->TriggerType == Weapon::kSemiAutomaticTrigger && player && set.m_networkGame)
        character.SetYaw(float(LowHalf(action.m_params[0])));
    if (player)
        Shoot(character, action, weapon, player->GetTargetPos());
    // The action ends whether or not the weapon shot, so one player action makes at most one pull.
    action.m_state = STATE_ENDING;
}

} // namespace

bool FireShot(Character& character, WeaponInstance& weapon, uint32_t shotId, const Tessaly::Vector3& target, bool hold)
{
    if (!weapon.Fire(target, &weapon, int32_t(shotId), 1, hold))
        return false;
    if (g_shotListener)
        g_shotListener(character, shotId, target);
    return true;
}

bool Shoot(Character& character, Action& action, WeaponInstance& weapon, const Tessaly::Vector3& target, bool hold)
{
    // A refused pull leaves the count alone and the next one tries the same id. With parameter
    // word 1 at 100, three successful shots get 100, 101 and 102 however many pulls failed between
    // them.
    if (!FireShot(character, weapon, action.m_params[1] + action.m_handlerWords[0], target, hold))
        return false;
    ++action.m_handlerWords[0];
    return true;
}

Tessaly::Vector3 StraightAimPoint(const Character& character, const WeaponInstance& weapon)
{
    return Character::GetAimPoint(character, nullptr, weapon.GetMuzzlePoint());
}

float SweepOffset(float amplitude, float t)
{
    // The three pieces meet at their borders. For amplitude 30: t 0.1 gives 12, 0.25 gives 30, 0.5
    // gives 0, 0.75 gives -30 and 0.9 gives -12. A last frame past the end carries on upward, as t
    // 1.05 gives 6.
    if (t < 0.25f)
        return 4.0f * amplitude * t;
    if (t < 0.75f)
        return 4.0f * amplitude * (0.5f - t);
    return -4.0f * amplitude * (1.0f - t);
}

float PhaseFraction(const Action& action)
{
    // The fraction is not clamped, so it exceeds 1 when a frame overshoots the duration. The
    // fallback of 1 avoids dividing by zero and puts the sweep at offset 0.
    return action.m_duration > 0.0f ? action.m_elapsed / action.m_duration : 1.0f;
}

void StopCurrentAnimation(Character& character, const Action& action)
{
    const ActionData& data = *action.m_data;
    // Relies on m_animIndex still naming the clip that was started, so whoever plays another clip
    // must update it.
    character.StopAnimation(data.Channel, data.GetAnimation(action.m_animIndex), data.BlendTime, action.m_transition);
}

GameActor* AITarget(const Character& character)
{
    AIController* controller = character.m_aiController;
    return controller ? controller->GetTargets().GetCurrentActor() : nullptr;
}

Tracking Track(const Character& character, Tessaly::Entity& target, const WeaponInstance* weapon,
               const Tessaly::Vector3& from, float tangent)
{
    Tracking tracking;
    tracking.aim = Character::GetAimPoint(character, &target, weapon ? weapon->GetMuzzlePoint() : character.Pos);
    Tessaly::Vector2 direction{tracking.aim.x - from.x, tracking.aim.z - from.z};
    // An aim point straight above or below `from` has no planar direction; it stays zero, which
    // then fails the cone test.
    if (direction.x * direction.x + direction.y * direction.y > 0.0f)
        Tessaly::Vector2::Normalize(direction, direction);
    tracking.direction = direction;
    const Tessaly::Vector2 forward = character.GetPlanarForward();
    const float along = direction.x * forward.x + direction.y * forward.y;
    const float across = direction.x * forward.y - direction.y * forward.x;
    // A positive `along` rejects targets behind and guards the division. With forward (0, 1) and a
    // target at offset (3, 4), the direction is (0.6, 0.8) and the ratio 0.75: inside for a
    // tangent of 1, outside for 0.5. The sign is dropped because callers pass the negative aim
    // mode that selects tracking.
    tracking.inCone = along > 0.0f && std::fabs(across / along) < std::fabs(tangent);
    return tracking;
}

bool PlayerShootAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    WeaponInstance* weapon = CurrentWeapon(character);
    // STATE_FINISHED is left out so that a blocked muzzle cannot skip the clean-up below. In
    // earlier states the shot is replaced by a melee request along the current heading.
    if (action.m_state < STATE_FINISHED && character.RaycastToMuzzle()) {
        const uint32_t words[2] = {FloatWord(character.GetHeading()), FloatWord(kBlockedMeleeWord)};
        set.Request(ACTION_MELEE_2, words);
        if (weapon)
            weapon->StopFire();
        action.m_state = STATE_ENDING;
        return false;
    }
    const bool carrying = set.IsRunning(ACTION_CARRY);
    const bool noAnimation = data.GetAnimationCount() == 0 || carrying;
    // Handled before the weapon and model checks, so the stop callback runs even if the weapon has
    // gone since the start.
    if (action.m_state == STATE_FINISHED) {
        action.RunStopCallback(set);
        const Weapon* resource = weapon ? weapon->GetWeapon() : nullptr;
        const bool repeat = !resource || resource->TriggerType != Weapon::kSemiAutomaticTrigger;
        // Semi-automatic poses are not stopped here; repeating ones are.
        if (weapon && !noAnimation && repeat)
            StopCurrentAnimation(character, action);
        return false;
    }
    if (carrying && (action.m_state == STATE_RESUMED || action.m_state == STATE_ACTIVE))
        set.m_translationFactor = kCarryTranslation;
    // Without a weapon, or without a skinned model to time a pose, the action ends unshot.
    if (!weapon || (!noAnimation && !character.GetSkinModel())) {
        // Moves the state forward only, so an action already ending is not set back.
        if (action.m_state < STATE_ENDING)
            action.m_state = STATE_ENDING;
        return false;
    }
    switch (action.m_state) {
    case STATE_START:
        StartPlayerShot(set, character, action, *weapon, noAnimation);
        return true;
    case STATE_RESUMED:
    case STATE_ACTIVE:
        FirePlayerShot(set, character, action, *weapon);
        return true;
    default:
        return false;
    }
}

void SetShotListener(ShotListener listener)
{
    // There is one listener: a new one replaces the old, and null turns the reports off.
    g_shotListener = listener;
}

ShootPath ChooseShootPath(ActionSet& set, const Action& action)
{
    const Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    // Tested first, so a negative parameter 3 sends even a player to the salvo if a secondary slot
    // is filled. With all slots empty the choice goes on by character, and the creature path then
    // uses the current weapon.
    if (data.GetParam(3) < 0.0f && HasSecondaryWeapon(character))
        return ShootPath::MultiWeapon;
    if (character.IsPlayerCreatureType() && dynamic_cast<const Player*>(&character))
        return ShootPath::Player;
    switch (character.CreatureType) {
    case 17:
        return ShootPath::Type17;
    case 22:
    case 26:
        return ShootPath::Turret;
    default:
        break;
    }
    // By this point the count of animations decides: three for wind-up, burst and recovery, any
    // other number for the generic attack.
    return data.GetAnimationCount() == 3 ? ShootPath::ThreePhase : ShootPath::Creature;
}

bool ShootAction(ActionSet& set, Action& action)
{
    // The path is worked out anew on every call and not stored, so a change in the secondary slots
    // during an action can change the handler, which then reads the same state and handler words.
    switch (ChooseShootPath(set, action)) {
    case ShootPath::Player:
        return PlayerShootAction(set, action);
    case ShootPath::Creature:
        return CreatureShootAction(set, action);
    case ShootPath::MultiWeapon:
        return SalvoShootAction(set, action);
    case ShootPath::Type17:
        return Type17ShootAction(set, action);
    case ShootPath::Turret:
        return TurretShootAction(set, action);
    case ShootPath::ThreePhase:
        return ThreePhaseShootAction(set, action);
    }
    return false;
}

} // namespace Actions
