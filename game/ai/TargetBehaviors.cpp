/*
 * Steers one character relative to its controller's current target: attacking it, fleeing, keeping
 * a distance or looking at it. Each behaviour turns its parameter text into fields in SetParams,
 * then looks up owner and target afresh in every Update and ends once either is missing. Movement
 * goes through the controller and facing through SetAim, so an Update only states what is wanted
 * this tick. The attack and follow behaviours can also carry their fields as a list of words,
 * written once after SetParams and read back in the same order.
 */
#include "game/ai/TargetBehaviors.h"

#include "engine/runtime/app/Log.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionIds.h"
#include "game/actions/ActionsManager.h"
#include "game/actions/ActionWords.h"
#include "game/ai/AIController.h"
#include "game/ai/BehaviorParams.h"
#include "game/ai/BehaviorTerms.h"
#include "game/characters/Character.h"
#include "game/combat/Weapon.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace BehaviorTerms;
using Tessaly::Vector2;

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kFifteenDegrees = 0.2617994f;
// Parameter 2 of the melee data: the melee cone in degrees.
constexpr int32_t kMeleeConeParam = 2;
// How far a step back or a flight aims, in multiples of the direction.
constexpr float kStepBack = 10.0f;
constexpr float kFleeReach = 1000.0f;
// A look or follow behaviour never ends within its first second.
constexpr float kSettleTime = 1.0f;

bool IsMelee(int32_t id)
{
    return id == Actions::ACTION_MELEE || (id >= Actions::ACTION_MELEE_2 && id <= Actions::ACTION_MELEE_4);
}

bool IsPrimaryShot(int32_t id)
{
    // The secondary shots are matched as four consecutive ids, so they must stay next to each
    // other in the action list.
    return id == Actions::ACTION_SHOOT ||
           (id >= Actions::ACTION_SHOOT_SECONDARY_1 && id <= Actions::ACTION_SHOOT_SECONDARY_1 + 3);
}

// Action ids that fit the one-bit-per-id issued mask.
bool FitsMask(int32_t id)
{
    return id >= 0 && id < Actions::kActionTableSize;
}

Vector2 Normalised(const Vector2& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    // A zero vector stays zero instead of being divided by its length, which happens when the
    // target stands exactly on the owner.
    return length > 0.0f ? v * (1.0f / length) : Vector2{0.0f, 0.0f};
}

// The unsigned angle between the owner's forward and `direction` (normalised here).
float AngleTo(const Character& owner, const Vector2& direction)
{
    // A zero direction gives a dot product of 0 and so an angle of 90 degrees, which a narrow cone
    // such as 15 degrees refuses.
    const Vector2 dir = Normalised(direction);
    const float dot = owner.m_forward.x * dir.x + owner.m_forward.y * dir.y;
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos returns
    // NaN; the clamp prevents that.
    return std::acos(std::clamp(dot, -1.0f, 1.0f));
}

float LengthSquared(const Vector2& v)
{
    return v.x * v.x + v.y * v.y;
}

// The items read from `words` while present, in order.
void ReadWords(const std::vector<uint32_t>& words, std::initializer_list<uint32_t*> into)
{
    // A short list leaves the remaining variables untouched, so callers load them with the current
    // field values first. Surplus words are ignored.
    std::size_t i = 0;
    for (uint32_t* word : into) {
        if (i >= words.size())
            return;
        *word = words[i++];
    }
}

} // namespace

// ---- AttackTarget ------------------------------------------------------------------------------

void BehaviorAttackTarget::SetParams(const char* text)
{
    // Everything is reset first, so an item absent from the text gets its default and not a value
    // from an earlier call. Clearing m_stateWritten lets the new values be written out again.
    m_movement = kStand;
    m_actionId = Actions::ACTION_MELEE;
    m_remaining = 0;
    m_minimumRange = m_maximumRange = m_maximumAngle = 0.0f;
    m_issuedMask = 0;
    m_stateWritten = false;
    const std::vector<std::string> items = SplitParams(text ? text : "");
    float degrees = 0.0f;
    if (items.size() > 0) m_actionId = ReadIntItem(items[0]);
    if (items.size() > 1) m_remaining = ReadIntItem(items[1]);
    if (items.size() > 2) m_movement = ReadIntItem(items[2]);
    if (items.size() > 3) degrees = ReadFloatItem(items[3]);
    if (items.size() > 4) m_minimumRange = ReadFloatItem(items[4]);
    if (items.size() > 5) m_maximumRange = ReadFloatItem(items[5]);
    // At least one attack is made: with a count of 0, Update would finish on its first tick
    // without requesting anything.
    m_remaining = std::max(m_remaining, 1);
    m_maximumAngle = degrees * kDegreesToRadians;
    ApplyDefaults();
}

void BehaviorAttackTarget::ApplyDefaults()
{
    const Character* owner = m_controller->GetOwner();
    if (!owner)
        return;
    // Only limits left at zero or below are filled in here, so values given in the text win. A
    // limit still at zero afterwards counts as no limit in Allowed.
    if (m_actionId == Actions::ACTION_CHARGE) {
        if (m_maximumAngle <= 0.0f)
            m_maximumAngle = kFifteenDegrees;
        float minimum = 0.0f, maximum = 0.0f;
        ReadChargeBand(*owner, minimum, maximum);
        if (m_minimumRange <= 0.0f)
            m_minimumRange = minimum;
        if (m_maximumRange <= 0.0f)
            m_maximumRange = maximum;
    } else if (IsMelee(m_actionId)) {
        // Melee has no minimum range, even when the text gives one.
        m_minimumRange = 0.0f;
        if (m_maximumRange <= 0.0f)
            m_maximumRange = owner->MeleeRange;
        const Actions::ActionsManager* actions = Actions::ActionsManager::Instance();
        // The cone is taken from the ACTION_MELEE data whichever melee id was asked for. Without
        // that data the angle stays 0 and is not checked.
        const Actions::ActionData* melee =
            actions ? actions->GetActionData(owner->CreatureType, Actions::ACTION_MELEE) : nullptr;
        if (m_maximumAngle <= 0.0f && melee)
            m_maximumAngle = melee->GetParam(kMeleeConeParam) * kDegreesToRadians;
    } else if (IsPrimaryShot(m_actionId)) {
        if (m_maximumRange <= 0.0f)
            m_maximumRange = owner->ShootRange;
        if (m_maximumAngle <= 0.0f)
            m_maximumAngle = kFifteenDegrees;
    }
}

bool BehaviorAttackTarget::Allowed(float angle, bool inMinimum, bool inMaximum) const
{
    // kStand attacks whatever the angle and distance, kFace checks the angle alone, and other
    // movements check the ranges too. With a minimum of 5 and a maximum of 20, a target within
    // reach 5 is refused, one between them is allowed and one beyond 20 is refused.
    if (m_movement == kStand)
        return true;
    if (m_maximumAngle > 0.0f && angle > m_maximumAngle)
        return false;
    if (m_movement == kFace)
        return true;
    return (m_minimumRange <= 0.0f || !inMinimum) && (m_maximumRange <= 0.0f || inMaximum);
}

uint32_t BehaviorAttackTarget::ParameterWord() const
{
    // Only shooting actions carry the held weapon's id; 0 stands for no weapon. The owner must
    // exist, which Update has checked before calling.
    if (!Actions::ActionMask::Has(Actions::ActionMask::kShooting, m_actionId))
        return 0;
    const Weapon* weapon = HeldWeapon(*m_controller->GetOwner());
    return weapon ? uint32_t(weapon->NetworkID) : 0u;
}

void BehaviorAttackTarget::Update(float)
{
    Character* owner = m_controller->GetOwner();
    TargetRef* target = m_controller->GetCurrentTarget();
    if (!owner || !target) {
        SetDone();
        return;
    }
    // Tested before Bit is used below, because the progress of an id without a bit could not be
    // tracked.
    if (!FitsMask(m_actionId)) {
        TESSALY_LOG_PLAIN_WARNING("AttackTarget of '%s': action id %d has no bit in the issued mask",
                                  owner->GetName().c_str(), m_actionId);
        SetDone();
        return;
    }
    const Vector2 here = PlanarPosition(*owner);
    const Vector2 at = target->GetLastPosition();
    const Vector2 dir = Normalised(at - here);
    const float angle = AngleTo(*owner, dir);
    const bool inMinimum = m_controller->IsTargetInReach(*target, m_minimumRange);
    const bool inMaximum = m_controller->IsTargetInReach(*target, m_maximumRange);
    // Approaches when beyond the maximum and backs off when inside the minimum; between the two no
    // move is requested. The direction has unit length here, so the step back aims 10 units away.
    if (m_movement == kKeepRange) {
        if (!inMaximum)
            m_controller->MoveToTarget(false, false);
        else if (inMinimum)
            m_controller->MoveTo(here - dir * kStepBack, kPointArrival);
    }
    // The angle was measured above, before this aim, so the test below judges the facing the tick
    // started with.
    if (m_movement != kStand)
        SetAim(*owner, at - here);
    // The request is repeated each tick until the action is seen running, which sets its bit and
    // stops further requests. With two attacks left, the first stop brings the count to 1 and
    // clears the mask, so the next tick may request again; the second stop brings it to 0 and ends
    // the behaviour.
    const uint64_t bit = Actions::ActionMask::Bit(m_actionId);
    if (Allowed(angle, inMinimum, inMaximum) && m_remaining > 0 && !(m_issuedMask & bit))
        RequestWithHeading(*owner, m_actionId, ParameterWord());
    // The action seen running is marked; once it has stopped, one attack is counted.
    if (owner->GetActionSet().IsRunning(m_actionId)) {
        m_issuedMask |= bit;
    } else if (m_issuedMask & bit) {
        --m_remaining;
        m_issuedMask = 0;
    }
    if (m_remaining <= 0)
        SetDone();
}

void BehaviorAttackTarget::WriteState(std::vector<uint32_t>& words) const
{
    if (m_stateWritten)
        return;
    // ReadState relies on this order: movement, action, count, minimum, maximum, angle. Since
    // later calls add nothing, the count written is the one held at the first write.
    words.push_back(uint32_t(m_movement));
    words.push_back(uint32_t(m_actionId));
    words.push_back(uint32_t(m_remaining));
    words.push_back(Actions::FloatWord(m_minimumRange));
    words.push_back(Actions::FloatWord(m_maximumRange));
    words.push_back(Actions::FloatWord(m_maximumAngle));
    m_stateWritten = true;
}

void BehaviorAttackTarget::ReadState(const std::vector<uint32_t>& words)
{
    // Loaded with the present values so that a list with fewer words changes only the fields it
    // covers.
    uint32_t movement = uint32_t(m_movement), id = uint32_t(m_actionId), remaining = uint32_t(m_remaining);
    uint32_t minimum = Actions::FloatWord(m_minimumRange), maximum = Actions::FloatWord(m_maximumRange);
    uint32_t angle = Actions::FloatWord(m_maximumAngle);
    ReadWords(words, {&movement, &id, &remaining, &minimum, &maximum, &angle});
    m_movement = int32_t(movement);
    m_actionId = int32_t(id);
    m_remaining = int32_t(remaining);
    m_minimumRange = Actions::WordFloat(minimum);
    m_maximumRange = Actions::WordFloat(maximum);
    m_maximumAngle = Actions::WordFloat(angle);
}

// ---- FleeFromTarget ----------------------------------------------------------------------------

void BehaviorFleeFromTarget::SetParams(const char* text)
{
    ParseFloatParam(text ? text : "", m_triggerRadius);
}

void BehaviorFleeFromTarget::Update(float)
{
    Character* owner = m_controller->GetOwner();
    TargetRef* target = m_controller->GetCurrentTarget();
    if (!owner || !target) {
        SetDone();
        return;
    }
    const Vector2 at = target->GetLastPosition();
    // A target outside the radius only pauses the flight for this tick, and a radius of zero or
    // less means fleeing at any distance. Update does not finish by itself while owner and target
    // exist.
    if (m_triggerRadius > 0.0f && !m_controller->IsPointInReach(at, m_triggerRadius))
        return;
    const Vector2 here = PlanarPosition(*owner);
    Vector2 d = at - here;
    // Closer than 0.1 units the direction to the target means little, so the target is taken to be
    // straight ahead and the owner flees backwards.
    if (LengthSquared(d) < 0.01f)
        d = owner->m_forward;
    // The offset is not normalised: a target 3 units away gives a point 3000 units off on the
    // opposite side. The aim follows that point, so the owner faces away from the target.
    const Vector2 flee = here - d * kFleeReach;
    m_controller->MoveTo(flee, kPointArrival);
    SetAim(*owner, flee - here);
}

// ---- FollowTarget ------------------------------------------------------------------------------

void BehaviorFollowTarget::SetParams(const char* text)
{
    // Each call returns the text left for the next one, so the order of the calls is the order in
    // the text: near, far, duration, look.
    std::string_view rest = ParseFloatParam(text ? text : "", m_near);
    rest = ParseFloatParam(rest, m_far);
    rest = ParseFloatParam(rest, m_duration);
    ParseIntParam(rest, m_look);
    m_duration = std::max(m_duration, kShortestDuration);
    m_stateWritten = false;
}

void BehaviorFollowTarget::Update(float)
{
    Character* owner = m_controller->GetOwner();
    TargetRef* target = m_controller->GetCurrentTarget();
    if (!owner || !target) {
        SetDone();
        return;
    }
    const Vector2 here = PlanarPosition(*owner);
    const Vector2 at = target->GetLastPosition();
    const Vector2 d = at - here;
    if (m_look)
        SetAim(*owner, d);
    // Both limits are drawn in by the arrival distance but never below the owner's radius plus
    // that distance. This also keeps them from going negative, which the squared comparison below
    // would turn into a positive limit.
    const float base = owner->GetRadius() + kPointArrival;
    const float nearLimit = std::max(base, m_near - kPointArrival);
    const float farLimit = std::max(base, m_far - kPointArrival);
    const float gapSquared = LengthSquared(d);
    if (gapSquared < nearLimit * nearLimit) {
        // The step is ten times the present gap, so 2 units apart gives a point 20 units back. The
        // owner faces the target while backing off, even when m_look is 0.
        m_controller->MoveTo(here - d * kStepBack, kPointArrival);
        SetAim(*owner, d);
    } else if (gapSquared >= farLimit * farLimit) {
        m_controller->MoveToTarget(false, !m_look);
    } else if (GetEndConditionCount() == 0) {
        // Inside the band the behaviour is finished unless it has end conditions; with them it
        // stays active, so that it can react when the target moves again.
        SetDone();
    }
    // The time limit applies in every case above, including while still approaching.
    if (m_timeRunning > m_duration)
        SetDone();
}

void BehaviorFollowTarget::WriteState(std::vector<uint32_t>& words) const
{
    if (m_stateWritten)
        return;
    words.push_back(Actions::FloatWord(m_near));
    words.push_back(Actions::FloatWord(m_far));
    words.push_back(Actions::FloatWord(m_duration));
    words.push_back(uint32_t(m_look));
    m_stateWritten = true;
}

void BehaviorFollowTarget::ReadState(const std::vector<uint32_t>& words)
{
    uint32_t nearWord = Actions::FloatWord(m_near), farWord = Actions::FloatWord(m_far);
    uint32_t duration = Actions::FloatWord(m_duration), look = uint32_t(m_look);
    ReadWords(words, {&nearWord, &farWord, &duration, &look});
    m_near = Actions::WordFloat(nearWord);
    m_far = Actions::WordFloat(farWord);
    m_duration = Actions::WordFloat(duration);
    m_look = int32_t(look);
}

// ---- LookAtTarget ------------------------------------------------------------------------------

void BehaviorLookAtTarget::SetParams(const char* text)
{
    std::string_view rest = ParseIntParam(text ? text : "", m_lookMode);
    rest = ParseFloatParam(rest, m_duration);
    // The tolerance is compared with an angle in radians and is not converted: 0.1 is about 5.7
    // degrees.
    rest = ParseFloatParam(rest, m_tolerance);
    rest = ParseFloatParam(rest, m_x);
    ParseFloatParam(rest, m_z);
    const Character* owner = m_controller->GetOwner();
    // Only a fixed point is turned into world coordinates now, from where the owner stands and
    // faces at this moment. Other modes keep the raw offsets, and LookPoint applies them on each
    // Update.
    if (m_lookMode != kFixedPoint || !owner)
        return;
    // z runs along the owner's facing, x to its side.
    const Vector2& f = owner->m_forward;
    // Copied first because both results need both inputs and m_x is overwritten before m_z is
    // worked out. At (10, 20) facing (0, 1), a side of 2 and an ahead of 5 give (12, 25).
    const float side = m_x;
    const float ahead = m_z;
    m_x = owner->Pos.x + f.x * ahead + f.y * side;
    m_z = owner->Pos.z + f.y * ahead - f.x * side;
}

Vector2 BehaviorLookAtTarget::LookPoint(const Vector2& target)
{
    const Vector2 offset{m_x, m_z};
    switch (m_lookMode) {
    case kTarget: return target;
    // Update subtracts the owner's position again, so this amounts to a constant world direction
    // equal to the offset.
    case kBesideOwner: return PlanarPosition(*m_controller->GetOwner()) + offset;
    case kBesideTarget: return target + offset * 2.0f;
    // The offset turns with the target character's own facing. A target that is not a character
    // has no facing to use, so its last position is looked at instead.
    case kTargetFrame: {
        TargetRef* ref = m_controller->GetCurrentTarget();
        const auto* character = ref ? dynamic_cast<const Character*>(ref->Get()) : nullptr;
        if (!character)
            return target;
        const Vector2& f = character->m_forward;
        return PlanarPosition(*character) + f * m_z + Vector2{f.y, -f.x} * m_x;
    }
    // For a fixed point the offset already holds the world position made by SetParams.
    default: return offset;
    }
}

void BehaviorLookAtTarget::Update(float)
{
    Character* owner = m_controller->GetOwner();
    TargetRef* target = m_controller->GetCurrentTarget();
    if (!owner || !target) {
        SetDone();
        return;
    }
    const Vector2 look = LookPoint(target->GetLastPosition()) - PlanarPosition(*owner);
    SetAim(*owner, look);
    if (m_timeRunning <= kSettleTime)
        return;
    // A tolerance of zero or less turns the facing test off, leaving the duration to end the look.
    // A duration of 0.5 takes effect at the first update after one second.
    if (m_timeRunning >= m_duration || (m_tolerance > 0.0f && AngleTo(*owner, look) < m_tolerance))
        SetDone();
}
