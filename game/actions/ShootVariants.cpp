// The shooting variants the dispatcher hands over: the three-phase sweeping burst (wind-up, burst,
// recovery), the multi-weapon salvo of a character holding secondary weapons, creature type 17's
// timed shot with its effect, and the burst of types 22 and 26 (one clip, then the reload pause).
// Every shot is Shoot with the action's next shot id, so every machine makes the same ids.
#include "engine/model/SkinModelInstance.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionMotion.h"
#include "game/actions/ActionSet.h"
#include "game/actions/ShotFiring.h"
#include "game/characters/Character.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/session/Game.h"

#include <algorithm>

namespace Actions {
namespace {

// The phases after the main one.
constexpr int32_t STATE_BURST = STATE_ACTIVE + 1;
constexpr int32_t STATE_RECOVERY = STATE_ACTIVE + 2;
// Handler word 1 of the type-17 shot once its effect is stopped.
constexpr uint32_t kEffectStopped = 7;
// The turret's burst aims at mesh-bullet targets within this cone and range.
constexpr float kTurretConeDegrees = 15.0f;
constexpr float kTurretConeRange = 20.0f;
// A turret's burst lasts one clip and this much more.
constexpr float kBurstMargin = 0.1f;
// A salvo weapon without a target aims this many times its beam's offset ahead of its muzzle.
constexpr float kSalvoReach = 10.0f;

void PlayWith(Character& character, Action& action, int32_t index, float blendTime, bool looped, float transition)
{
    action.m_animIndex = index;
    character.PlayAnimation(action.m_data->Channel, action.m_data->GetAnimation(index), blendTime, looped, transition);
}

// The length of the action's current animation, `withoutModel` when there is no skinned model.
float CurrentLength(const Character& character, const Action& action, float withoutModel)
{
    return character.GetSkinModel() ? IndexLength(character, action, action.m_animIndex) : withoutModel;
}

void StopWeapon(WeaponInstance* weapon)
{
    if (weapon)
        weapon->StopFire();
}

// The character's secondary weapons that are weapon instances, in slot order.
int32_t SecondaryInstances(const Character& character, WeaponInstance* (&out)[Character::kSecondaryWeapons])
{
    int32_t count = 0;
    for (Tessaly::PluginNode* slot : character.SecondaryWeapons)
        if (auto* instance = dynamic_cast<WeaponInstance*>(slot))
            out[count++] = instance;
    return count;
}

// The facing of the three-phase burst: sweep, track or straight, with a shot of `weapon` when it
// may (none when it is null).
void AimBurst(ActionSet& set, Character& character, Action& action, WeaponInstance* weapon)
{
    const float aimMode = action.m_data->GetParam(1);
    if (aimMode < 0.0f) {
        auto* target = dynamic_cast<Character*>(AITarget(character));
        if (!target)
            return;
        const Tracking tracking = Track(character, *target, weapon, character.Pos, aimMode);
        if (weapon && tracking.inCone)
            Shoot(character, action, *weapon, tracking.aim);
        set.m_facingDirection = tracking.direction;
        return;
    }
    if (aimMode > 0.0f)
        set.m_facingDirection =
            HeadingDirection(RequestHeading(set, action) + SweepOffset(aimMode, PhaseFraction(action)));
    if (weapon)
        Shoot(character, action, *weapon, StraightAimPoint(character, *weapon));
}

// A salvo weapon's aim: the aim-assist target along its beam, else ten beam offsets ahead of its
// muzzle. A beam that ends at its muzzle points nowhere: it finds no target (nothing lies ahead
// along no direction) and aims at the muzzle.
void ShootSalvoWeapon(Character& character, Action& action, WeaponInstance& weapon)
{
    const Tessaly::Vector3 muzzle = weapon.GetMuzzlePosition();
    const Tessaly::Vector3 offset = weapon.GetBeamEndPoint() - muzzle;
    Game* game = Game::Instance();
    Character* target = game ? game->FindAimAssistTarget(&character, offset.x, offset.z) : nullptr;
    const Tessaly::Vector3 aim = target ? target->Pos : muzzle + offset * kSalvoReach;
    Shoot(character, action, weapon, aim, target != nullptr);
}

void StopSalvo(WeaponInstance* weapon, WeaponInstance* const* secondaries, int32_t count)
{
    StopWeapon(weapon);
    for (int32_t i = 0; i < count; ++i)
        secondaries[i]->StopFire();
}

// Whether a shooting phase pulls its weapons this frame: a later frame that reaches the phase's end
// pulls no more (a shot due just then would be one more than the phase holds), but the phase's
// first frame pulls before its end is judged, so a phase shorter than a frame fires once.
bool PhaseFiring(const Action& action)
{
    return action.m_elapsed < action.m_duration || action.m_elapsedBefore == 0.0f;
}

// The salvo's main phase; `secondaries` holds `count` weapons. It fires while PhaseFiring, as the
// three-phase burst.
void UpdateSalvo(ActionSet& set, Character& character, Action& action, WeaponInstance* weapon,
                 WeaponInstance* const* secondaries, int32_t count)
{
    const ActionData& data = *action.m_data;
    const float aimMode = data.GetParam(1);
    const float scriptAt = data.GetParam(2);
    const bool firing = PhaseFiring(action);
    bool salvo = scriptAt <= 0.0f;
    if (aimMode > 0.0f) {
        const bool firstHalf = action.m_elapsed < action.m_duration * 0.5f;
        set.m_facingDirection = HeadingDirection(RequestHeading(set, action) + (firstHalf ? -0.5f : 0.5f) * aimMode);
    } else if (aimMode < 0.0f && salvo) {
        if (auto* target = dynamic_cast<Character*>(AITarget(character))) {
            const Tracking tracking = Track(character, *target, weapon, character.Pos, aimMode);
            if (tracking.inCone && firing) {
                // The secondary shots share the id the current weapon's shot takes.
                for (int32_t i = 0; i < count; ++i)
                    FireShot(character, *secondaries[i], action.m_params[1] + action.m_handlerWords[0], tracking.aim,
                             true);
                if (weapon)
                    Shoot(character, action, *weapon, tracking.aim);
            }
            set.m_facingDirection = tracking.direction;
            salvo = false;
        }
    }
    if (salvo && firing) {
        for (int32_t i = 0; i < count; ++i)
            ShootSalvoWeapon(character, action, *secondaries[i]);
        if (weapon)
            Shoot(character, action, *weapon, StraightAimPoint(character, *weapon));
    }
    if (scriptAt > 0.0f && action.m_handlerWords[1] == 0 && action.m_elapsed >= scriptAt) {
        action.m_handlerWords[1] = 1;
        action.RunScript(&character);
    }
    if (action.m_elapsed >= action.m_duration) {
        StopSalvo(weapon, secondaries, count);
        StopCurrentAnimation(character, action);
        action.EndActive();
    }
}

// The type-17 shot's effect ends unless the shot has ended it already.
void StopType17Effect(Character& character, Action& action)
{
    if (action.m_handlerWords[1] != kEffectStopped)
        action.StopFX(&character, -1, 0.0f);
}

// The turret's burst: one pull a frame, at the nearest character ahead for mesh bullets, until the
// burst's time is up; the frame that reaches its end pulls no more (a shot due just then would be
// one more than the burst holds).
void UpdateTurretBurst(Character& character, Action& action, WeaponInstance& weapon, const Weapon& resource)
{
    if (action.m_elapsed < action.m_duration) {
        Game* game = Game::Instance();
        Character* target = nullptr;
        if (game && resource.WeaponType == Weapon::kMeshBulletWeapon)
            target = game->FindNearestCharacterInCone(&character, kTurretConeDegrees, kTurretConeRange, false);
        Shoot(character, action, weapon, Character::GetAimPoint(character, target, weapon.GetMuzzlePoint()));
        return;
    }
    weapon.StopFire();
    action.StopFX(&character, -1, 0.0f);
    action.RunScript(&character);
    StopCurrentAnimation(character, action);
    action.m_state = STATE_BURST;
    action.m_duration = resource.ReloadTime;
    action.m_elapsed = 0.0f;
}

} // namespace

bool ThreePhaseShootAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    WeaponInstance* weapon = CurrentWeapon(character);
    switch (action.m_state) {
    case STATE_START:
        PlayWith(character, action, 0, data.BlendTime, false, action.m_transition);
        action.m_duration = IndexLength(character, action, 0);
        action.m_elapsed = 0.0f;
        action.m_state = STATE_ACTIVE;
        return true;
    case STATE_ACTIVE:
        if (action.m_elapsed >= action.m_duration) {
            action.m_state = STATE_BURST;
            action.m_elapsed = 0.0f;
            PlayWith(character, action, 1, 0.0f, data.LoopedAnim, 0.0f);
            action.RunScript(&character);
            action.m_duration = data.LoopedAnim ? data.GetParam(0) : IndexLength(character, action, 1);
        }
        return true;
    case STATE_BURST:
        // A frame that reaches the burst's end after its first aims but pulls no more.
        AimBurst(set, character, action, PhaseFiring(action) ? weapon : nullptr);
        if (action.m_elapsed >= action.m_duration) {
            StopWeapon(weapon);
            action.m_state = STATE_RECOVERY;
            PlayWith(character, action, 2, 0.0f, false, 0.0f);
            action.m_duration = IndexLength(character, action, 2) - data.BlendTime;
            action.m_elapsed = 0.0f;
        }
        return true;
    case STATE_RECOVERY:
        if (action.m_elapsed >= action.m_duration)
            action.EndActive();
        return true;
    case STATE_FINISHED:
        StopWeapon(weapon);
        return false;
    default:
        return false;
    }
}

bool SalvoShootAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    WeaponInstance* weapon = CurrentWeapon(character);
    WeaponInstance* secondaries[Character::kSecondaryWeapons] = {};
    const int32_t count = SecondaryInstances(character, secondaries);
    // Stopped from outside, the weapons stop whether the muzzle is free or not.
    if (action.m_state == STATE_ENDING) {
        StopCurrentAnimation(character, action);
        StopSalvo(weapon, secondaries, count);
        return false;
    }
    if (character.RaycastToMuzzle())
        return false;
    switch (action.m_state) {
    case STATE_START: {
        PlayIndex(character, action, action.m_animIndex);
        const float phase = data.GetParam(0);
        action.m_duration = phase > 0.0f ? phase : CurrentLength(character, action, phase);
        action.m_elapsed = 0.0f;
        action.m_state = STATE_ACTIVE;
        return true;
    }
    case STATE_ACTIVE:
        UpdateSalvo(set, character, action, weapon, secondaries, count);
        return true;
    default:
        return false;
    }
}

bool Type17ShootAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    WeaponInstance* weapon = CurrentWeapon(character);
    switch (action.m_state) {
    case STATE_START:
        if (character.RaycastToMuzzle())
            return false;
        PlayIndex(character, action, action.m_animIndex);
        action.m_duration = CurrentLength(character, action, 0.0f);
        action.m_elapsed = 0.0f;
        action.m_state = STATE_ACTIVE;
        return true;
    case STATE_ACTIVE:
        if (action.m_elapsed >= std::min(action.m_duration, data.GetParam(1))) {
            action.LaunchFX(&character, kEffectBone, -1, 10.0f);
            action.m_state = STATE_BURST;
        }
        return true;
    case STATE_BURST:
        if (action.m_elapsed >= std::min(action.m_duration, data.GetParam(2))) {
            action.StopFX(&character, -1, 0.0f);
            action.m_handlerWords[1] = kEffectStopped;
            // The timing runs on through a blocked start, but never a shot through the wall.
            if (weapon && !character.RaycastToMuzzle())
                Shoot(character, action, *weapon, StraightAimPoint(character, *weapon));
            action.RunScript(&character);
            action.m_state = STATE_RECOVERY;
        }
        return true;
    case STATE_RECOVERY:
        StopType17Effect(character, action);
        if (action.m_elapsed >= action.m_duration) {
            StopWeapon(weapon);
            StopCurrentAnimation(character, action);
            action.EndActive();
        }
        return true;
    case STATE_ENDING:
        StopType17Effect(character, action);
        StopCurrentAnimation(character, action);
        StopWeapon(weapon);
        return false;
    default:
        return false;
    }
}

bool TurretShootAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    WeaponInstance* weapon = CurrentWeapon(character);
    const Weapon* resource = weapon ? weapon->GetWeapon() : nullptr;
    switch (action.m_state) {
    case STATE_START:
        if (!resource || character.RaycastToMuzzle()) {
            action.Finish();
            return true;
        }
        PlayIndex(character, action, action.m_animIndex);
        action.LaunchFX(&character, kEffectBone, -1, 10.0f);
        action.m_duration = float(resource->ClipAmmo) * weapon->GetShotInterval() + kBurstMargin;
        action.m_elapsed = 0.0f;
        action.m_state = STATE_ACTIVE;
        return true;
    case STATE_RESUMED:
    case STATE_ACTIVE:
        // A weapon let go of during the burst leaves the rest to the default transitions.
        if (!resource)
            return false;
        UpdateTurretBurst(character, action, *weapon, *resource);
        return true;
    case STATE_BURST:
        if (action.m_elapsed >= action.m_duration)
            action.m_state = STATE_FINISHED;
        return true;
    default:
        return false;
    }
}

} // namespace Actions
