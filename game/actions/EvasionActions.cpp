// Moving, turning and guarding without attacking: ACTION_EVADE (a side step while looking ahead),
// ACTION_ROLL (the dodge roll that puts out fire and then slows turning), ACTION_SLOW_TURN,
// ACTION_APPROACH (facing the nearest interactable character ahead), ACTION_WALK_TO (a point
// within a time, one unit a second), ACTION_RANDOM_ANIM and ACTION_SHIELD (a guard pose with an
// effect). They set the action set's directions and factors; the character's tick moves it.
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionMotion.h"
#include "game/actions/ActionSet.h"
#include "game/actions/ActionWords.h"
#include "game/characters/Character.h"
#include "game/session/Game.h"
#include "platform/Random15.h"

#include <algorithm>
#include <cmath>

namespace Actions {
namespace {

// How far an evasion steps aside: tan of about 56.3 degrees.
constexpr float kEvadeSide = 1.5f;
// A burning character's heat over its base heat.
constexpr float kBurningHeat = 1.01f;
// Closer to the point than this, a walk keeps its directions.
constexpr float kWalkArrived = 0.01f;
// Below this Speed a walk does not move.
constexpr float kWalkLeastSpeed = 0.1f;
// The shield's phase without a skinned model to time it.
constexpr float kShieldWithoutModel = 1.0f;

// A zero vector is divided by 1 and comes back as (0, 0), so callers get no NaN when two points
// coincide; (3, 4) gives (0.6, 0.8).
Tessaly::Vector2 Normalised(const Tessaly::Vector2& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    const float divisor = length > 0.0f ? length : 1.0f;
    return {v.x / divisor, v.y / divisor};
}

// Starts a phase with the animation at `index`, as long as it lasts.
void StartAnimatedPhase(Character& character, Action& action, int32_t index)
{
    // Only the playing is guarded here. For an index past the animations IndexLength gives 0, so
    // the phase still starts and a test of elapsed against that length ends it in its first active
    // update.
    if (index < action.m_data->GetAnimationCount())
        PlayIndex(character, action, index);
    action.m_duration = IndexLength(character, action, index);
    action.m_elapsed = 0.0f;
    action.m_state = STATE_ACTIVE;
}

// Closes a finished roll: counts the stat, puts the fire out, then hands over to ACTION_SLOW_TURN.
// The heat has to be read first, because ResetBodyHeat changes what the burning test looks at.
void EndRoll(ActionSet& set, Character& character, Action& action)
{
    // With a base heat of 100, a heat of 102 gives 1.02 and counts as burning, while 100.5 gives
    // 1.005 and does not. A negative heat never counts.
    const bool burning = character.BodyHeat >= 0.0f && character.BodyHeat / character.m_baseBodyHeat > kBurningHeat;
    if (set.IsLocallyControlled() && set.IsRunning(ACTION_BODY_HEAT) && burning)
        CountStat("Stat/RollOnFire");
    character.ResetBodyHeat();
    // SlowTurnAction reads these words back as floats: word 0 is how long turning stays slowed,
    // word 1 the factor on the rotation.
    const uint32_t words[2] = {FloatWord(action.m_data->GetParam(1)), FloatWord(action.m_data->GetParam(2))};
    set.Request(ACTION_SLOW_TURN, words);
    action.EndActive();
}

// The walk's directions toward the point of word 0 (tenths of a unit).
void WalkToward(ActionSet& set, Character& character, const Action& action)
{
    // The halves hold x and z in tenths, so 125 and 40 mean the point (12.5, 4.0). The y of these
    // planar vectors is the world's z.
    const Tessaly::Vector2 point{LowHalf(action.m_params[0]) * 0.1f, HighHalf(action.m_params[0]) * 0.1f};
    const Tessaly::Vector2 gap{point.x - character.Pos.x, point.y - character.Pos.z};
    const float distance = std::sqrt(gap.x * gap.x + gap.y * gap.y);
    if (distance < kWalkArrived) {
        // On the point: no direction to take, and nowhere to go.
        set.m_translationFactor = 0.0f;
        return;
    }
    // The distance is at least kWalkArrived here, so the division cannot blow up.
    const Tessaly::Vector2 n{gap.x / distance, gap.y / distance};
    set.m_moveDirection = n;
    if (character.CreatureType == Character::kTurretType) {
        // The old facing is needed for the rotation factor, so it is copied before
        // m_facingDirection is overwritten.
        const Tessaly::Vector2 old = set.m_facingDirection;
        const float cross = old.x * n.y - old.y * n.x;
        const float dot = old.x * n.x + old.y * n.y;
        // For unit vectors this is 2|sin| + cos + 1 of the angle between old and new facing: 2
        // when they agree, 3 at a right angle, 0 when they are opposite. It multiplies whatever
        // factor is already set.
        set.m_rotationFactor *= 2.0f * std::fabs(cross) + (dot + 1.0f);
        set.m_facingDirection = n;
    } else {
        // Any other type faces directly away from the direction it travels in.
        set.m_facingDirection = {-n.x, -n.y};
    }
    // Scaling by 1 / Speed cancels the character's own speed: a Speed of 4 gives 0.25, and 4 *
    // 0.25 is one unit a second. The least speed keeps the quotient from exceeding 10.
    set.m_translationFactor = character.Speed > kWalkLeastSpeed ? 1.0f / character.Speed : 0.0f;
}

// Word 1 is the flag that the effect is running, set by ShieldAction at its start. Clearing it
// before StopFX lets several states call this while the effect is stopped once per launch.
void StopShieldEffect(Character& character, Action& action)
{
    if (action.m_params[1] == 0)
        return;
    action.m_params[1] = 0;
    action.StopFX(&character, -1, action.m_data->GetParam(1));
}

} // namespace

// Word 0 is the heading to look along, as a float in degrees; a nonzero word 1 picks the other
// side and animation 1 instead of 0.
bool EvadeAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    const bool otherSide = action.m_params[1] != 0;
    switch (action.m_state) {
    case STATE_START:
        StartAnimatedPhase(character, action, otherSide ? 1 : 0);
        return true;
    case STATE_ACTIVE: {
        const Tessaly::Vector2 facing = HeadingDirection(WordFloat(action.m_params[0]));
        const float g = otherSide ? -kEvadeSide : kEvadeSide;
        set.m_facingDirection = facing;
        // Adds a sideways vector 1.5 times as long as the facing. Facing (0, 1) with g = 1.5 gives
        // (1.5, 1), normalised to about (0.83, 0.55); the other side gives (-0.83, 0.55).
        // Normalising keeps the side step from being faster than a straight one.
        set.m_moveDirection = Normalised({facing.x + g * facing.y, facing.y - g * facing.x});
        if (action.m_elapsed >= action.m_duration)
            action.EndActive();
        return true;
    }
    default:
        return false;
    }
}

// Word 0 is the roll's heading as a float in degrees. The roll runs for the length of animation 0,
// and EndRoll does the follow-up work once that time is over.
bool RollAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    // Relies on the numeric order of the states: every state below STATE_COOLDOWN blocks turning.
    if (action.m_state < STATE_COOLDOWN)
        set.m_rotationFactor = 0.0f;
    const float heading = WordFloat(action.m_params[0]);
    switch (action.m_state) {
    case STATE_START:
        PlayIndex(character, action, 0);
        character.SetYaw(heading);
        action.m_duration = IndexLength(character, action, 0);
        action.m_elapsed = 0.0f;
        action.m_state = STATE_ACTIVE;
        return true;
    case STATE_RESUMED:
    case STATE_ACTIVE: {
        // Set again on each update, so the roll holds its heading even if something else turned
        // the character in between.
        character.SetYaw(heading);
        // A zero-length roll counts as over; past its end the speed is the normal one.
        const float b = action.m_duration > 0.0f ? std::min(action.m_elapsed / action.m_duration, 1.0f) : 1.0f;
        // The boost falls off with the square of the progress. With parameter 0 at 3, the factor
        // is 3 at the start, 2.5 halfway and 1 at the end, so the roll runs into normal movement
        // without a jump.
        set.m_translationFactor *= (1.0f - b * b) * (action.m_data->GetParam(0) - 1.0f) + 1.0f;
        set.m_moveDirection = character.GetPlanarForward();
        if (action.m_elapsed >= action.m_duration)
            EndRoll(set, character, action);
        return true;
    }
    case STATE_ENDING:
        action.Finish();
        return true;
    default:
        return false;
    }
}

// Word 0 is the duration in seconds and word 1 the rotation factor, as EndRoll packs them. A
// restart takes the same path as a start, so the clock begins again with the duration now in word
// 0.
bool SlowTurnAction(ActionSet& set, Action& action)
{
    switch (action.m_state) {
    case STATE_START:
    case STATE_RESTART:
        action.m_elapsed = 0.0f;
        action.m_duration = WordFloat(action.m_params[0]);
        action.m_state = STATE_ACTIVE;
        return true;
    case STATE_ACTIVE:
        // Applied before the time test, so the update that ends the action is still slowed.
        set.m_rotationFactor *= WordFloat(action.m_params[1]);
        if (action.m_elapsed > action.m_duration)
            action.EndActive();
        return true;
    default:
        return false;
    }
}

bool ApproachAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    switch (action.m_state) {
    case STATE_START:
        StartAnimatedPhase(character, action, 0);
        return true;
    case STATE_RESUMED:
    case STATE_ACTIVE: {
        // Kept aside because the action is ended and perhaps finished below; writing it back lets
        // the time count on while there is a target.
        const float t = action.m_elapsed;
        // Ended at once: a still-requested approach resumes in the next update.
        action.EndActive();
        Game* game = Game::Instance();
        Character* target = game ? game->FindNearestCharacterInCone(&character, data.GetParam(2), data.GetParam(1), true)
                                 : nullptr;
        // Only the nearest character is considered: if it is not interactable, no farther one is
        // tried and the facing stays as it was.
        if (!target || !target->Interactuable)
            return true;
        action.m_elapsed = t;
        const Tessaly::Vector2 gap{target->Pos.x - character.Pos.x, target->Pos.z - character.Pos.z};
        set.m_facingDirection = Normalised(gap);
        // Finishing takes both at least parameter 0 seconds and a distance under parameter 1,
        // which is also handed to the search above. With 0.5 and 2, a target 1.5 away finishes at
        // 0.6 s but not at 0.3 s.
        if (t >= data.GetParam(0) && std::sqrt(gap.x * gap.x + gap.y * gap.y) < data.GetParam(1)) {
            action.Finish();
            action.m_elapsed = t;
        }
        return true;
    }
    default:
        return false;
    }
}

bool WalkToAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    switch (action.m_state) {
    case STATE_START:
        if (data.GetAnimationCount() > 0)
            PlayIndex(character, action, action.m_animIndex);
        action.m_elapsed = 0.0f;
        // The low half of word 1 is in hundredths of a second: 250 gives 2.5 s.
        action.m_duration = float(LowHalf(action.m_params[1])) * 0.01f;
        action.m_state = STATE_ACTIVE;
        return true;
    case STATE_ACTIVE:
        // Only the time ends the walk. A character that arrives early stands on the point with a
        // translation factor of 0 until the time runs out.
        if (action.m_elapsed > action.m_duration)
            action.Finish();
        else
            WalkToward(set, character, action);
        return true;
    case STATE_ENDING:
        // A looped animation does not run out by itself, so it is stopped here; a single one is
        // left to play to its end.
        if (data.GetAnimationCount() > 0 && data.LoopedAnim)
            character.StopAnimation(data.Channel, data.GetAnimation(action.m_animIndex), data.BlendTime,
                                    action.m_transition);
        action.Finish();
        return true;
    default:
        return false;
    }
}

bool RandomAnimAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    switch (action.m_state) {
    case STATE_START: {
        const int32_t count = action.m_data->GetAnimationCount();
        // The count test also keeps the modulo away from 0. Without animations index 0 plays
        // nothing and the phase has no length.
        StartAnimatedPhase(character, action, count >= 2 ? platform::Random15() % count : 0);
        return true;
    }
    case STATE_ACTIVE:
        if (action.m_elapsed >= action.m_duration)
            action.EndActive();
        return true;
    default:
        return false;
    }
}

bool ShieldAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    switch (action.m_state) {
    case STATE_START:
    // Resuming repeats the whole start: script, effect, animation and clock.
    case STATE_RESUMED:
        action.RunScript(&character);
        action.m_params[1] = 1;
        action.LaunchFX(&character, kEffectBone, -1, 10.0f);
        if (data.GetAnimationCount() > 0) {
            PlayIndex(character, action, action.m_animIndex);
            // Without a model IndexLength would give 0, which the active state takes as no time
            // limit.
            action.m_duration = character.GetSkinModel() ? IndexLength(character, action, action.m_animIndex)
                                                         : kShieldWithoutModel;
        } else {
            // A parameter of 0 or less makes the guard last until something else ends it.
            action.m_duration = data.GetParam(0);
        }
        action.m_elapsed = 0.0f;
        action.m_state = STATE_ACTIVE;
        return true;
    case STATE_ACTIVE:
        if (action.m_duration > 0.0f && action.m_elapsed >= action.m_duration) {
            action.EndActive();
            StopShieldEffect(character, action);
        }
        return true;
    case STATE_ENDING:
        action.m_state = STATE_FINISHED;
        // The flag makes this harmless after the active state has already stopped the effect; the
        // finished state calls it too, for a shield that gets there with the effect still running.
        StopShieldEffect(character, action);
        return true;
    case STATE_FINISHED:
        StopShieldEffect(character, action);
        return true;
    default:
        return false;
    }
}

} // namespace Actions
