// The idles (ordinary creatures, player types, staged bosses) and ACTION_TURN.
#include "engine/model/SkinModelInstance.h"
#include "engine/physics/PhysicManager.h"
#include "engine/runtime/math/MathScalar.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionMotion.h"
#include "game/actions/ActionSet.h"
#include "game/actions/ActionWords.h"
#include "game/characters/Character.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/online/AchievementsManager.h"
#include "game/online/NetworkManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Actions {
namespace {

// Player-type poses by weapon name.
constexpr int32_t kDesertEaglePose = 1;
// A pose number is also an animation index: PlayerIdleAction passes its pose straight to
// BlendIndex. Changing one of these numbers means reordering the animations in the data.
constexpr int32_t kMinigunPose = 2;

// The pose of a player type while its muzzle is blocked.
constexpr int32_t kBlockedPose = 3;
// A boss with more stage idles than this never turns by itself.
constexpr int32_t kMostTurningStages = 6;

// The stage idle of a boss: Stage within 0 .. stages - 1 (0 with no stages, or past the animations).
int32_t StageIndex(int32_t stage, int32_t stages, int32_t animationCount)
{
    // The test for stages below 1 comes first because std::clamp needs its upper bound not to be
    // under its lower one. With 4 stages, Stage 6 becomes 3; if there are only 3 animations, that
    // falls back to 0.
    const int32_t index = stages < 1 ? 0 : std::clamp(stage, 0, stages - 1);
    return index < animationCount ? index : 0;
}

// The turn animation's playback speed: TurnRate over the data's divisor (unset without one).
void SetTurnSpeed(Character& character, const Action& action, float divisor)
{
    Tessaly::SkinModelInstance* model = character.GetSkinModel();
    // A TurnRate of 180 with a divisor of 90 plays the turn at double speed.
    if (model && divisor > 0.0f)
        model->SetAnimationTimeFactor(action.m_data->GetAnimation(action.m_animIndex), character.TurnRate / divisor);
}

} // namespace

// Heading 0 is (0, 1) and heading 90 is (1, 0), with the world's z in y. PlanarHeading goes the
// other way.
Tessaly::Vector2 HeadingDirection(float degrees)
{
    const float radians = degrees * Tessaly::Math::kDegToRad;
    return {std::sin(radians), std::cos(radians)};
}

// The signed angle in degrees from where the character looks to where the set wants it to look.
// The idles add it to the current heading to get a turn's target.
float FacingTurnAngle(const ActionSet& set, const Character& character)
{
    return Tessaly::Vector2::SignedAngle(set.m_facingDirection, character.GetPlanarForward()) *
           Tessaly::Math::kRadToDeg;
}

void RequestTurn(ActionSet& set, float target, float start)
{
    // The casts cut both headings to whole degrees, 80.7 becoming 80. The target goes in the low
    // half and the start in the high half, the order TurnAction reads them in.
    const uint32_t words[2] = {PackHalves(int32_t(target), int32_t(start)), 0};
    set.Request(ACTION_TURN, words);
}

// Null when the character holds no weapon or when what it holds is not a WeaponInstance, so
// callers must check.
WeaponInstance* CurrentWeapon(const Character& character)
{
    return dynamic_cast<WeaponInstance*>(character.Weapon);
}

// The name must match exactly, including case; any other name gets pose 0, the default.
int32_t PoseOf(const WeaponInstance* weapon)
{
    const Weapon* resource = weapon ? weapon->GetWeapon() : nullptr;
    const char* name = resource ? resource->GetName().c_str() : "";
    if (std::strcmp(name, "Desert_Eagle") == 0)
        return kDesertEaglePose;
    if (std::strcmp(name, "Minigun") == 0)
        return kMinigunPose;
    return 0;
}

void CountStat(const char* name)
{
    if (AchievementsManager* achievements = AchievementsManager::Instance())
        achievements->AddIntStat(name, 1);
}

// In a network game the heading is a whole number of degrees in the low half of word 0; otherwise
// the word holds the bits of a float. Whoever fills the word must choose the form by the same
// flag, or the heading comes out as nonsense.
float RequestHeading(const ActionSet& set, const Action& action)
{
    return set.m_networkGame ? float(LowHalf(action.m_params[0])) : WordFloat(action.m_params[0]);
}

// A player type's damage is decided where that player is local, any other creature's where the
// network authority is. Without a network manager this machine decides for the creatures.
bool DecidesDamage(const ActionSet& set, const Character& character)
{
    if (character.IsPlayerCreatureType())
        return set.m_localPlayer != 0;
    const NetworkManager* network = NetworkManager::Instance();
    return !network || network->HasAuthority();
}

// Degrees from the z axis toward x, with negative angles moved up by a full turn: (1, 0) gives 90
// and (-1, 0) gives 270 rather than -90.
float PlanarHeading(float x, float z)
{
    const float heading = std::atan2(x, z) * Tessaly::Math::kRadToDeg;
    return heading < 0.0f ? heading + 360.0f : heading;
}

float AnimationLength(const Character& character, int32_t animation)
{
    const Tessaly::SkinModelInstance* model = character.GetSkinModel();
    return model ? model->GetAnimationDuration(animation) : 0.0f;
}

// Writes `at` and `turn` only when the ray hits; on false the caller's values are left as they
// were.
bool MapActorRayAhead(Character& character, Tessaly::Vector2& at, Tessaly::Quaternion& turn)
{
    Tessaly::PhysicManager* physics = Tessaly::PhysicManager::Instance();
    if (!physics)
        return false;
    // The ray starts at the character's centre, so half the width is added to make MeleeRange
    // count from its edge: width 2 and range 1.5 give 2.5.
    const float length = character.CharSize.x * 0.5f + character.MeleeRange;
    const Tessaly::Vector2 from{character.Pos.x, character.Pos.z};
    const Tessaly::Vector2 to{from.x + character.m_forward.x * length, from.y + character.m_forward.y * length};
    Tessaly::PhysicManager::RaycastResult result;
    if (!physics->RaycastClosest2D(from, to, kActorRayGroup, kActorRayMask, &result, &character))
        return false;
    // A ground-plane hit's (x, z) comes in the x and y of its point and normal.
    at = {result.point.x, result.point.y};
    // The normal is negated so that the rotation looks into the surface that was hit, not back at
    // the character.
    Tessaly::Quaternion::FromEuler(PlanarHeading(-result.normal.x, -result.normal.y), 0.0f, 0.0f, turn);
    return true;
}

// Scales the whole model's time, unlike SetTurnSpeed, which changes a single animation. The death
// actions pass 0 to hold the last pose.
void SetTimeScale(Character& character, float scale)
{
    if (Tessaly::SkinModelInstance* model = character.GetSkinModel())
        model->SetTimeFactor(scale);
}

// An index out of range gives 0 instead of reaching the data, so phases can be timed without
// checking the count first.
float IndexLength(const Character& character, const Action& action, int32_t index)
{
    if (index < 0 || index >= action.m_data->GetAnimationCount())
        return 0.0f;
    return AnimationLength(character, action.m_data->GetAnimation(index));
}

// Records the index in m_animIndex as well as playing it. BlendIndex does not, so its callers set
// the field themselves.
void PlayIndex(Character& character, Action& action, int32_t index)
{
    const ActionData& data = *action.m_data;
    action.m_animIndex = index;
    character.PlayAnimation(data.Channel, data.GetAnimation(index), data.BlendTime, data.LoopedAnim,
                            action.m_transition);
}

void BlendAnimationId(Character& character, const Action& action, int32_t animation)
{
    const ActionData& data = *action.m_data;
    character.BlendAnimation(data.Channel, animation, 1.0f, data.BlendTime, data.LoopedAnim, action.m_transition);
}

void BlendIndex(Character& character, const Action& action, int32_t index)
{
    BlendAnimationId(character, action, action.m_data->GetAnimation(index));
}

// Blends in whatever m_animIndex holds, so a caller that wants a certain pose or stage must set it
// beforehand.
void StartIdle(Character& character, Action& action)
{
    BlendIndex(character, action, action.m_animIndex);
    action.m_elapsed = 0.0f;
    action.m_duration = 1.0f;
    action.m_state = STATE_ACTIVE;
    action.LaunchFX(&character, kEffectBone, -1, 10.0f);
    action.RunScript(&character);
}

// Returns true only in the update that starts the idle; while active it adjusts the animation or
// asks for a turn and returns false. Player types go to PlayerIdleAction before the model is
// looked at.
bool IdleAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    if (Character::IsPlayerCreatureType(character.CreatureType))
        return PlayerIdleAction(set, action);
    if (!character.GetSkinModel())
        return false;
    const ActionData& data = *action.m_data;
    if (action.m_state == STATE_START) {
        StartIdle(character, action);
        return true;
    }
    if (action.m_state != STATE_ACTIVE)
        return false;
    const float threshold = data.GetParam(0);
    const float angle = FacingTurnAngle(set, character);
    // A threshold of 0 or less switches off turning on the spot.
    if (threshold > 0.0f && std::fabs(angle) > threshold) {
        if (data.GetAnimationCount() > 1) {
            action.m_animIndex = angle > 0.0f ? 1 : 2;
            BlendIndex(character, action, action.m_animIndex);
            SetTurnSpeed(character, action, data.GetParam(1));
        } else {
            // Without turn animations of its own the idle leaves the turn to ACTION_TURN: heading
            // 30 and angle 50 ask for a turn from 30 to 80.
            RequestTurn(set, character.GetHeading() + angle, character.GetHeading());
        }
    } else if (action.m_animIndex != 0) {
        // Back within the threshold: the index test makes the return to the idle pose a single
        // blend, not one per update.
        action.m_animIndex = 0;
        BlendIndex(character, action, 0);
    }
    return false;
}

bool PlayerIdleAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    // Without weapons the pose is the default one unless the muzzle is blocked.
    const int32_t pose = character.RaycastToMuzzle() ? kBlockedPose : 0;
    if (action.m_state == STATE_START) {
        action.m_animIndex = pose;
        StartIdle(character, action);
        return true;
    }
    if (action.m_state != STATE_ACTIVE)
        return false;
    if (pose != action.m_animIndex) {
        action.m_animIndex = pose;
        BlendIndex(character, action, pose);
    }
    // Ends in its first active update, without looking at the clock.
    action.EndActive();
    return true;
}

// The animations are laid out as the stage idles, then the turn for a positive angle, then the one
// for a negative angle. With 3 stages the idles are 0 to 2 and the turns 3 and 4, so turning this
// way takes 5 animations.
bool StagedIdleAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    if (!character.GetSkinModel())
        return false;
    const ActionData& data = *action.m_data;
    const int32_t stages = int32_t(data.GetParam(0));
    const int32_t animations = data.GetAnimationCount();
    if (action.m_state == STATE_START) {
        action.m_handlerWords[0] = uint32_t(stages);
        action.m_animIndex = StageIndex(character.Stage, stages, animations);
        StartIdle(character, action);
        return true;
    }
    if (action.m_state != STATE_ACTIVE)
        return false;
    // A threshold of 0 disables the turning below. That happens from Stage 2 on, or at any stage
    // with more than 6 stage idles; otherwise parameter 1 is the limit.
    const float threshold = character.Stage > 1 || stages > kMostTurningStages ? 0.0f : data.GetParam(1);
    const float angle = FacingTurnAngle(set, character);
    if (threshold > 0.0f && std::fabs(angle) > threshold) {
        if (animations < 2 || animations < stages + 2) {
            RequestTurn(set, character.GetHeading() + angle, character.GetHeading());
        } else {
            const int32_t index = angle > 0.0f ? stages : stages + 1;
            // Blends only when the turn's side changes, while the speed below is set on every
            // turning update and so follows TurnRate.
            if (index != action.m_animIndex) {
                action.m_animIndex = index;
                BlendIndex(character, action, index);
            }
            SetTurnSpeed(character, action, data.GetParam(2));
        }
        return false;
    }
    // Covers two cases with one test: coming back from a turn, and a Stage that changed during the
    // idle.
    const int32_t index = StageIndex(character.Stage, stages, animations);
    if (index != action.m_animIndex) {
        action.m_animIndex = index;
        BlendIndex(character, action, index);
    }
    return false;
}

// The low half of word 0 is the target heading and the high half the start, both in whole degrees.
// The start works out side, length and speed; the active state only holds the directions until the
// time is up.
bool TurnAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    Tessaly::SkinModelInstance* model = character.GetSkinModel();
    if (action.m_state == STATE_START) {
        const Tessaly::Vector2 forward = character.GetPlanarForward();
        const Tessaly::Vector2 target = HeadingDirection(LowHalf(action.m_params[0]));
        // The sign tells the side. Looking along (0, 1) with the target at heading 90, (1, 0),
        // gives 1 and so animation 0, toward greater headings; 0 or less gives animation 1.
        action.m_animIndex = -forward.x * target.y + forward.y * target.x > 0.0f ? 0 : 1;
        // Rounding can push the product of two unit vectors just past 1, where acos would give
        // NaN.
        const float dot = std::clamp(forward.x * target.x + forward.y * target.y, -1.0f, 1.0f);
        float turn = std::acos(dot) * Tessaly::Math::kRadToDeg;
        const float largest = data.GetParam(0);
        if (largest > 0.0f && turn > largest) {
            // A turn over the limit is shortened and its target rewritten: from heading 10 to 170
            // with a limit of 90, the new target is 100. The start half is kept.
            const float heading = character.GetHeading() + (action.m_animIndex == 0 ? largest : -largest);
            action.m_params[0] = PackHalves(int32_t(heading), HighHalf(action.m_params[0]));
            turn = largest;
        }
        if (model)
            character.PlayAnimation(data.Channel, data.GetAnimation(action.m_animIndex), data.BlendTime,
                                    data.LoopedAnim, action.m_transition);
        action.m_elapsed = 0.0f;
        // TurnRate is in degrees per second, as the character's own turning reads it.
        const float rate = character.TurnRate * data.RotationFactor;
        // A turn of 90 degrees at a rate of 180 takes 0.5 s. A rate of 0 gives no duration, and
        // the turn ends in its first active update with the facing already set.
        action.m_duration = rate > 0.0f ? turn / rate : 0.0f;
        action.m_state = STATE_ACTIVE;
        return true;
    }
    if (action.m_state != STATE_ACTIVE)
        return false;
    // The move direction stays at the start heading while the facing goes straight to the target.
    set.m_moveDirection = HeadingDirection(HighHalf(action.m_params[0]));
    set.m_facingDirection = HeadingDirection(LowHalf(action.m_params[0]));
    if (action.m_elapsed >= action.m_duration)
        action.EndActive();
    if (model && action.m_duration > 0.0f) {
        const int32_t animation = data.GetAnimation(action.m_animIndex);
        // Stretches or squeezes the animation to fill the turn: a 1 s animation over a 0.5 s turn
        // plays at factor 2. The test above keeps a duration of 0 out of the division.
        model->SetAnimationTimeFactor(animation, model->GetAnimationDuration(animation) / action.m_duration);
    }
    return true;
}

} // namespace Actions
