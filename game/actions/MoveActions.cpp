// Locomotion (ACTION_MOVE and its three variants): directional walks for creatures, with the turn
// they may need first and the contact check of the exploding type, and the player types' walks.
#include "engine/model/SkinModelInstance.h"
#include "engine/physics/PhysicManager.h"
#include "engine/runtime/math/MathScalar.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionMotion.h"
#include "game/actions/ActionSet.h"
#include "game/ai/AIController.h"
#include "game/characters/Character.h"

#include <algorithm>
#include <cmath>

namespace Actions {
namespace {

// The creature type that explodes on contact.
constexpr int32_t kExplodingType = 13;
// Distance ahead of the body of the contact rays, and their collision group and mask.
constexpr float kContactReach = 2.0f;
constexpr int kContactGroup = 16;
constexpr int kContactMask = 0xFFFF;
// Dead zone of the walk direction's parts.
constexpr float kDirectionDeadZone = 0.1f;
// A move direction shorter than this (squared) never asks for a turn.
constexpr float kTurnMoveLength = 0.1f;
// The player types' overlay while the muzzle is blocked: its channel and blend times.
constexpr int32_t kOverlayChannel = 2;
constexpr float kOverlayBlendIn = 0.8f;
constexpr float kOverlayBlendOut = 0.35f;

// Height is left out, so a target on a ledge right above counts as close.
float PlanarDistance(const Tessaly::Vector3& a, const Tessaly::Vector3& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

bool RayHits(Tessaly::PhysicManager& physics, const Tessaly::Vector3& from, const Tessaly::Vector3& to,
             Character& character)
{
    Tessaly::PhysicManager::RaycastResult result;
    physics.RaycastClosest(from, to, kContactGroup, kContactMask, &result, &character);
    return result.hit;
}

// A creature of the exploding type dies on reaching its target or running into something.
void CheckContact(ActionSet& set, Character& character, const Tessaly::Vector2& forward)
{
    if (character.CreatureType != kExplodingType)
        return;
    AIController* controller = character.m_aiController;
    const GameActor* target = controller ? controller->GetTargets().GetCurrentActor() : nullptr;
    // Being within melee range of the AI's target is enough and skips the rays. A player is exempt
    // from this test, so only the rays below can set it off.
    if (!character.IsPlayer() && target && PlanarDistance(target->Pos, character.Pos) < character.MeleeRange) {
        set.Request(ACTION_DIE);
        return;
    }
    Tessaly::PhysicManager* physics = Tessaly::PhysicManager::Instance();
    if (!physics)
        return;
    const Tessaly::Vector3& position = character.Pos;
    // The planar vector's y is the world's z.
    const Tessaly::Vector3 ahead{position.x + forward.x * kContactReach, position.y,
                                 position.z + forward.y * kContactReach};
    // A quarter turn of the heading, halved. With forward (0, 1) it is (0.5, 0, 0), so the
    // crosswise ray runs one unit from x + 0.5 to x - 0.5, two units ahead. It catches obstacles
    // that the straight ray would pass beside.
    const Tessaly::Vector3 half{forward.y * 0.5f, 0.0f, -forward.x * 0.5f};
    const Tessaly::Vector3 left{ahead.x + half.x, ahead.y, ahead.z + half.z};
    const Tessaly::Vector3 right{ahead.x - half.x, ahead.y, ahead.z - half.z};
    if (RayHits(*physics, left, right, character) || RayHits(*physics, position, ahead, character))
        set.Request(ACTION_DIE);
}

// Playback speed of the walk: Speed over the data's ground speed at the model's scale.
void SetWalkSpeed(Character& character, const Action& action)
{
    Tessaly::SkinModelInstance* model = character.GetSkinModel();
    if (!model)
        return;
    const Tessaly::Vector3& scale = model->Scale;
    const float length = std::sqrt(scale.x * scale.x + scale.y * scale.y + scale.z * scale.z);
    const float groundSpeed = length > 0.0f ? action.m_data->GetParam(0) / length : 0.0f;
    // A speed of 3 over a ground speed of 2 plays at 1.5. A quotient of 0, from a zero speed,
    // parameter or scale, falls back to 1 below, so the walk doesn't freeze.
    const float quotient = groundSpeed != 0.0f ? character.Speed / groundSpeed : 0.0f;
    model->SetAnimationTimeFactor(action.m_data->GetAnimation(action.m_animIndex), quotient > 0.0f ? quotient : 1.0f);
}

// The walk animation of a move: forward, backward and the two sides; the current one in the dead zone.
int32_t ChooseWalk(const Action& action, float along, float across)
{
    if (action.m_data->GetAnimationCount() <= 1)
        return 0;
    // The larger part picks the axis, and a tie goes to the sides. Along 0.7 with across -0.6
    // gives walk 0.
    if (std::fabs(along) > std::fabs(across)) {
        if (along > kDirectionDeadZone)
            return 0;
        if (along < -kDirectionDeadZone)
            return 1;
    } else {
        if (across > kDirectionDeadZone)
            return 2;
        if (across < -kDirectionDeadZone)
            return 3;
    }
    // Reached when the larger part is inside the dead zone, so the smaller one is too. Keeping the
    // index stops a nearly idle move from switching walks.
    return action.m_animIndex;
}

bool CreatureMoveAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    const Tessaly::Vector2 forward = character.GetPlanarForward();
    const Tessaly::Vector2 move = set.m_moveDirection;
    const float along = move.x * forward.x + move.y * forward.y;
    const float across = move.x * forward.y - move.y * forward.x;
    // The dot product is the cosine for unit vectors. Rounding can push it just past 1, where acos
    // would return NaN, hence the clamp.
    float angle = std::acos(std::clamp(along, -1.0f, 1.0f)) * Tessaly::Math::kRadToDeg;
    // The cross product gives the sign: with forward (0, 1), a move of (1, 0) is +90 and (-1, 0)
    // is -90. Straight back comes out as -180.
    if (across <= 0.0f)
        angle = -angle;
    // Four animations cover every direction without turning, so a threshold of 0 switches the turn
    // off, as does a parameter 1 of 0.
    const float threshold = data.GetAnimationCount() == 4 ? 0.0f : data.GetParam(1);
    const bool turnNeeded = move.x * move.x + move.y * move.y >= kTurnMoveLength && threshold > 0.0f &&
                            std::fabs(angle) > threshold;
    int32_t chosen = action.m_animIndex;
    if (action.m_state <= STATE_ENDING) {
        chosen = ChooseWalk(action, along, across);
        if (turnNeeded) {
            // No turn is requested on the starting pass. After it, the script runs even when the
            // turn itself is blocked.
            if (action.m_state > STATE_START) {
                action.RunScript(&character);
                // Adding 360 keeps the target heading from going negative: heading 10 with angle
                // -90 gives 280, not -80.
                if (!set.IsBlocked(ACTION_TURN))
                    RequestTurn(set, character.GetHeading() + angle + 360.0f, character.GetHeading());
            }
            // Without a positive parameter 2 the creature stands still for as long as the turn is
            // needed.
            if (data.GetParam(2) <= 0.0f)
                set.m_translationFactor = 0.0f;
        } else if (data.GetAnimationCount() <= 1) {
            set.m_moveDirection = forward;
        }
        // This replaces the move direction only after the angle and the walk were taken from the
        // requested one.
        if (data.GetParam(3) > 0.0f)
            set.m_moveDirection = forward;
    }
    switch (action.m_state) {
    case STATE_START:
        action.m_animIndex = chosen;
        BlendIndex(character, action, chosen);
        SetWalkSpeed(character, action);
        action.m_elapsed = 0.0f;
        action.m_duration = 1.0f;
        action.m_state = STATE_ACTIVE;
        return true;
    case STATE_RESUMED:
    case STATE_ACTIVE:
        CheckContact(set, character, forward);
        // Blending only on a change keeps the running walk from being restarted on each pass.
        if (chosen != action.m_animIndex) {
            action.m_animIndex = chosen;
            BlendIndex(character, action, chosen);
        }
        action.EndActive();
        // Must follow the index update, since the speed is set on the animation at m_animIndex.
        SetWalkSpeed(character, action);
        return true;
    default:
        if (!turnNeeded && action.m_state != STATE_FINISHED)
            SetWalkSpeed(character, action);
        return false;
    }
}

void SetPlayerWalkSpeed(Character& character, int32_t animation, float speed, float groundSpeed)
{
    // Unlike the creatures' version, this ignores the model's scale, and a speed of 0 gives a
    // factor of 0.
    if (Tessaly::SkinModelInstance* model = character.GetSkinModel())
        model->SetAnimationTimeFactor(animation, groundSpeed > 0.0f ? speed / groundSpeed : 1.0f);
}

void StopOverlay(Character& character, Action& action)
{
    // Word 0 is 1 while the overlay plays. Clearing it here keeps the overlay from being stopped
    // twice.
    action.m_handlerWords[0] = 0;
    character.StopAnimation(kOverlayChannel, action.m_data->GetAnimation(3), kOverlayBlendOut, action.m_transition);
}

bool PlayerMoveAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    // The weapon's pose picks the slot of its four walks' first animation id.
    const int32_t base = data.GetAnimation(PoseOf(CurrentWeapon(character)));
    const Tessaly::Vector2 facing = set.m_facingDirection;
    const Tessaly::Vector2 move = set.m_moveDirection;
    const float along = facing.x * move.x + facing.y * move.y;
    const float across = move.x * facing.y - move.y * facing.x;
    int32_t direction;
    // The factor favours the side walks, which win from about 38 degrees off the facing, so a
    // diagonal move sidesteps. No move at all gives 0, forward. The side slots are swapped
    // compared with ChooseWalk: positive across is 3 here, 2 there.
    if (std::fabs(across) * 1.3f > std::fabs(along))
        direction = across >= 0.0f ? 3 : 2;
    else
        direction = along >= 0.0f ? 0 : 1;
    const int32_t walk = base + direction;
    // Scales the pace by direction: 1.0 forward, 0.85 sideways, 0.7 backward. Multiplying keeps
    // any factor already set.
    set.m_translationFactor *= along * 0.15f + 0.85f;
    const float groundSpeed = data.GetParam(0);
    switch (action.m_state) {
    case STATE_START:
        // For player types m_animIndex holds an animation id, not an index into the data, so
        // SetWalkSpeed can't be used on it.
        action.m_animIndex = walk;
        BlendAnimationId(character, action, walk);
        SetPlayerWalkSpeed(character, walk, character.Speed, groundSpeed);
        action.m_elapsed = 0.0f;
        action.m_duration = 1.0f;
        action.m_state = STATE_ACTIVE;
        return true;
    case STATE_RESUMED:
    case STATE_ACTIVE: {
        // A change of weapon pose alters the base id and so also triggers a blend here.
        if (walk != action.m_animIndex) {
            action.m_animIndex = walk;
            BlendAnimationId(character, action, walk);
        }
        SetPlayerWalkSpeed(character, walk, character.m_currentSpeed, groundSpeed);
        Tessaly::PluginNode* blocker = character.RaycastToMuzzle();
        // A character in front of the muzzle doesn't count as blocking it.
        const bool blocked = blocker && !dynamic_cast<Character*>(blocker);
        if (blocked && action.m_handlerWords[0] == 0) {
            action.m_handlerWords[0] = 1;
            character.BlendAnimation(kOverlayChannel, data.GetAnimation(3), 1.0f, kOverlayBlendIn, true,
                                     action.m_transition);
        } else if (!blocked && action.m_handlerWords[0] == 1) {
            StopOverlay(character, action);
        }
        action.m_state = STATE_ENDING;
        return true;
    }
    case STATE_ENDING:
        action.Finish();
        // The overlay has its own channel, so it has to be stopped separately when the walk ends.
        if (action.m_handlerWords[0] == 1)
            StopOverlay(character, action);
        return true;
    default:
        // Resets the playback factor so that the walking speed doesn't stay on this animation.
        if (Tessaly::SkinModelInstance* model = character.GetSkinModel())
            model->SetAnimationTimeFactor(walk, 1.0f);
        return false;
    }
}

} // namespace

bool MoveAction(ActionSet& set, Action& action)
{
    // The creature type decides, not IsPlayer(), which CheckContact tests separately.
    if (Character::IsPlayerCreatureType(set.GetOwner()->CreatureType))
        return PlayerMoveAction(set, action);
    return CreatureMoveAction(set, action);
}

} // namespace Actions
