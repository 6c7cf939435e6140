// Hit reactions, the same in both tables: ACTION_GET_HIT (a flinch, with the data's Script run at
// the side that was hit) and ACTION_KNOCKDOWN (turned to a heading, sliding backwards while it
// falls, then getting up on the spot).
#include "engine/model/SkinModelInstance.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionMotion.h"
#include "game/actions/ActionSet.h"
#include "game/actions/ActionWords.h"
#include "game/characters/Character.h"
#include "platform/Random15.h"

#include <algorithm>
#include <cmath>

namespace Actions {
namespace {

// Does not check the index against the animation count, unlike IndexLength, so callers must pass
// one that exists. Without a skinned model the length is 0.
float HitAnimationLength(const Character& character, const ActionData& data, int32_t index)
{
    return AnimationLength(character, data.GetAnimation(index));
}

// Runs the data's Script with _pos (half the character's width back along the hit direction) and
// _rot (the hit's heading about the vertical axis).
void RunHitScript(Character& character, const Action& action)
{
    const ActionData& data = *action.m_data;
    Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance();
    if (!scripts || data.Script.Length() == 0)
        return;
    // Words 0 and 1 carry the x and z of the hit direction as floats. The step back is exactly
    // half the width only when that direction has length 1.
    const float dx = WordFloat(action.m_params[0]);
    const float dz = WordFloat(action.m_params[1]);
    const float back = 0.5f * character.CharSize.x;
    // A character of width 2 at (10, 0, 5), hit along (0, 1), gets the position (10, 0, 4): the
    // side the blow came from.
    const Tessaly::Vector3 position{character.Pos.x - back * dx, character.Pos.y, character.Pos.z - back * dz};
    const float heading = PlanarHeading(dx, dz);
    Tessaly::Quaternion rotation;
    Tessaly::Quaternion::FromEuler(heading, 0.0f, 0.0f, rotation);
    // The two locals are put in front of the data's Script in the same chunk, so it can use them
    // by name. Script goes in through %s, so a percent sign in it is not read as a format.
    const char* text = Tessaly::Format(
        "local _pos=Vector3(%g,%g,%g);local _rot=Quaternion(%g,%g,%g,%g);%s", double(position.x), double(position.y),
        double(position.z), double(rotation.x), double(rotation.y), double(rotation.z), double(rotation.w),
        data.Script.c_str());
    scripts->DoString(text, &character, false, 0.0f);
}

} // namespace

// A resumed flinch starts over like a new one, with a fresh random animation, the script and the
// effect.
bool GetHitAction(ActionSet& set, Action& action)
{
    TESSALY_PROFILE_SCOPE("Actions::Action::action_get_hit");
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    switch (action.m_state) {
    case STATE_START:
    case STATE_RESUMED: {
        const int32_t count = data.GetAnimationCount();
        const int32_t index = count >= 2 ? platform::Random15() % count : 0;
        if (count > 0)
            PlayIndex(character, action, index);
        RunHitScript(character, action);
        action.LaunchFX(&character, kEffectBone, -1, 10.0f);
        // Without animations index and count are both 0: the script and the effect have still run,
        // but there is no phase to wait for and the action finishes at once.
        if (index < count) {
            action.m_duration = HitAnimationLength(character, data, index);
            action.m_elapsed = 0.0f;
            action.m_state = STATE_ACTIVE;
        } else {
            action.m_state = STATE_FINISHED;
        }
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

// Animation 0 is the fall and animation 1 the getting up, each with its own state and its own
// clock. Word 0 is the heading as a float in degrees.
bool KnockdownAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    switch (action.m_state) {
    case STATE_START:
        PlayIndex(character, action, 0);
        character.SetYaw(WordFloat(action.m_params[0]));
        action.m_duration = HitAnimationLength(character, data, 0);
        action.m_elapsed = 0.0f;
        action.m_state = STATE_ACTIVE;
        return true;
    case STATE_ACTIVE: {
        const Tessaly::Vector2 forward = character.GetPlanarForward();
        // The slide goes against the character's forward direction, so the yaw set at the start
        // decides where it is thrown.
        set.m_moveDirection = {-forward.x, -forward.y};
        // A zero-length fall counts as over.
        const float c = action.m_duration > 0.0f ? std::min(action.m_elapsed / action.m_duration, 1.0f) : 1.0f;
        // Grows with the square of the progress from 1 to parameter 0. With parameter 0 at 3 the
        // factor is 1 at the start, 1.5 halfway and 3 at the end; with 0 it is 1, 0.75 and 0, so
        // the slide comes to rest.
        set.m_translationFactor *= (data.GetParam(0) - 1.0f) * c * c + 1.0f;
        set.m_rotationFactor = 0.0f;
        if (action.m_elapsed >= action.m_duration) {
            // With a single animation or none there is nothing to get up with, so the knockdown
            // ends with the fall.
            if (data.GetAnimationCount() <= 1) {
                action.EndActive();
            } else {
                PlayIndex(character, action, 1);
                action.m_duration = HitAnimationLength(character, data, 1);
                // The clock restarts so that the next state measures the getting up alone.
                action.m_elapsed = 0.0f;
                action.m_state = STATE_ACTIVE + 1;
            }
        }
        return true;
    }
    case STATE_ACTIVE + 1:
        // Assigned rather than multiplied, so no factor set earlier in the update can move or turn
        // the character while it gets up.
        set.m_translationFactor = 0.0f;
        set.m_rotationFactor = 0.0f;
        if (action.m_elapsed >= action.m_duration)
            action.EndActive();
        return true;
    case STATE_ENDING:
        // Drops the displacement still held for this frame, so none of the slide is carried past
        // the end of the action.
        character.m_frameDisplacement = {0.0f, 0.0f};
        return false;
    default:
        return false;
    }
}

} // namespace Actions
