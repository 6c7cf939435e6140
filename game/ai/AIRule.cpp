/*
 * Answers named yes/no conditions about an AI controller. Each row of a constant table pairs a
 * name with a check function and an argument count; Build copies the rows into a map, and Find
 * hands out separate copies from it. The holder of a copy fills its numbers through ParseArguments
 * and then calls Evaluate, which passes them to the check. Checks read the owner, target or top
 * behaviour afresh on each call and keep nothing between calls. Before Build and after Clear, Find
 * answers null for every name.
 */
#include "game/ai/AIRule.h"

#include "game/ai/AIController.h"
#include "game/ai/BehaviorParams.h"
#include "game/ai/IBehavior.h"
#include "game/characters/Character.h"
#include "game/mapobjects/MapActor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>

using Tessaly::Vector2;

namespace {

// Turns a full cone angle in degrees into the radians allowed to either side of its axis: 90
// becomes about 0.785, which is 45 degrees each way.
constexpr float kDegreesToHalfRadians = 0.5f * 0.017453292f;

// ---- Terms -------------------------------------------------------------------------------------

// The owner's health in [0, 1] of its maximum; without a maximum 1 while alive, else 0.
float HealthFraction(const Character& owner)
{
    if (owner.m_maxHealth > 0.0f)
        return owner.Health / owner.m_maxHealth;
    return owner.Health > 0.0f ? 1.0f : 0.0f;
}

// HealthCheck compares on this 0 to 100 scale, while HealthIsWithinRange uses the bare fraction.
float HealthPercentage(const Character& owner)
{
    return HealthFraction(owner) * 100.0f;
}

float Stage(const Character& owner)
{
    return float(owner.Stage);
}

// The current target and the owner, both present, or false ("no target").
bool TargetOf(AIController& controller, TargetRef*& target, Character*& owner)
{
    // Both outputs are written even when the answer is false, so either may then be null; callers
    // must test the result before using them.
    owner = controller.GetOwner();
    target = controller.GetCurrentTarget();
    return owner && target;
}

// Works in the ground plane: the point's y holds a world z, and height is ignored. Callers square
// their limits instead of taking a root here.
float DistanceSquared(const Character& owner, const Vector2& point)
{
    const float dx = point.x - owner.Pos.x;
    const float dz = point.y - owner.Pos.z;
    return dx * dx + dz * dz;
}

// The unsigned angle between the owner's forward and the direction to the target's position.
float FacingAngle(const Character& owner, TargetRef& target)
{
    // This read refreshes the position from a live actor and drops a deleted one, which is why the
    // target is not const. After a drop, the last stored position is used.
    const Vector2 position = target.GetLastPosition();
    float dx = position.x - owner.Pos.x;
    float dz = position.y - owner.Pos.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    // An owner standing exactly on the target has no direction to normalise. The zero vector
    // stays, the dot product is 0 and the angle comes out as 90 degrees, so a cone of 90 degrees
    // fails there.
    if (length > 0.0f) {
        dx /= length;
        dz /= length;
    }
    const float dot = owner.m_forward.x * dx + owner.m_forward.y * dz;
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives NaN
    // and every comparison with it would fail.
    return std::acos(std::clamp(dot, -1.0f, 1.0f));
}

// With a full angle of 90, a target 30 degrees off the forward passes and one 50 degrees off
// fails. The comparison is strict, so an angle of 0 passes for no target.
bool Facing(const Character& owner, TargetRef& target, float fullAngleDegrees)
{
    return fullAngleDegrees * kDegreesToHalfRadians > FacingAngle(owner, target);
}

// The top behaviour's time running; false on an empty stack.
bool TimeRunning(AIController& controller, float& seconds)
{
    const IBehavior* top = controller.GetTopBehavior();
    // `seconds` stays unset on this path; the callers join the result with && so that they read it
    // only after success.
    if (!top)
        return false;
    seconds = top->GetTimeRunning();
    return true;
}

// ---- Checks ------------------------------------------------------------------------------------

bool True(AIController&, const float*)
{
    return true;
}

bool Done(AIController& c, const float*)
{
    const IBehavior* top = c.GetTopBehavior();
    return top && top->IsDone();
}

// The comparator type is picked in the rule table, which gives one plain function per comparison.
// The stage is the left operand: std::greater means stage > argument.
template <typename Compare>
bool StageCheck(AIController& c, const float* a)
{
    const Character* owner = c.GetOwner();
    return owner && Compare()(Stage(*owner), a[0]);
}

// The argument is a percentage: 50 health of 200 is 25, so a HealthIsLowerThan rule with argument
// 30 holds.
template <typename Compare>
bool HealthCheck(AIController& c, const float* a)
{
    const Character* owner = c.GetOwner();
    return owner && Compare()(HealthPercentage(*owner), a[0]);
}

// The bounds are fractions, not percentages, in either order and both inclusive: 0.5 and 0.25 hold
// for 50 health of 200.
bool HealthIsWithinRange(AIController& c, const float* a)
{
    const Character* owner = c.GetOwner();
    if (!owner)
        return false;
    const float fraction = HealthFraction(*owner);
    return std::min(a[0], a[1]) <= fraction && fraction <= std::max(a[0], a[1]);
}

// Measures between the two positions, unlike TargetIsWithinRange, which asks the controller about
// reach. Bounds may come in either order and count as inside: with 8 and 3, a target offset by (3,
// 4) gives 25, which lies between 9 and 64.
bool TargetWithinRange(AIController& c, const float* a)
{
    TargetRef* target;
    Character* owner;
    if (!TargetOf(c, target, owner))
        return false;
    const float low = std::min(a[0], a[1]);
    const float high = std::max(a[0], a[1]);
    const float d2 = DistanceSquared(*owner, target->GetLastPosition());
    return low * low <= d2 && d2 <= high * high;
}

bool TargetIsCloserThan(AIController& c, const float* a)
{
    TargetRef* target;
    Character* owner;
    // Strict, as is TargetIsFurtherThan, so a target at exactly the given distance satisfies
    // neither rule.
    return TargetOf(c, target, owner) && a[0] * a[0] > DistanceSquared(*owner, target->GetLastPosition());
}

// True for a target farther than the argument.
bool TargetIsFurtherThan(AIController& c, const float* a)
{
    TargetRef* target;
    Character* owner;
    return TargetOf(c, target, owner) && DistanceSquared(*owner, target->GetLastPosition()) > a[0] * a[0];
}

bool TargetIsDeadOrGone(AIController& c, const float*)
{
    TargetRef* target = c.GetCurrentTarget();
    if (!target)
        return false;
    GameActor* actor = target->Get();
    if (!actor)
        return false;  // a point target
    if (const auto* character = dynamic_cast<const Character*>(actor))
        return character->m_dead;
    // A map actor counts once it can be destroyed and has taken any damage.
    if (const auto* mapActor = dynamic_cast<const MapActor*>(actor))
        return mapActor->Destroyable && mapActor->Health < mapActor->InitialHealth;
    // A live actor that is neither a character nor a map actor ends up here and always counts.
    return true;
}

bool TargetIsWithinRange(AIController& c, const float* a)
{
    TargetRef* target;
    Character* owner;
    if (!TargetOf(c, target, owner))
        return false;
    // Being in reach at the smaller bound means too close. With 2 and 6, a target reachable at 2
    // fails, and one reachable at 6 but not at 2 passes.
    if (c.IsTargetInReach(*target, std::min(a[0], a[1])))
        return false;
    return c.IsTargetInReach(*target, std::max(a[0], a[1]));
}

bool TargetIsWithinViewRange(AIController& c, const float* a)
{
    TargetRef* target;
    Character* owner;
    if (!TargetOf(c, target, owner))
        return false;
    // A second argument of 0 or less switches the distance limit off. Text with a single item,
    // such as "90", leaves that argument 0 and so tests the facing alone.
    if (a[1] > 0.0f && !c.IsTargetInReach(*target, a[1]))
        return false;
    return Facing(*owner, *target, a[0]);
}

// Shared by the melee and shooting rules, which differ only in the owner's range they pass. An
// angle of 0 or less accepts every direction, so a rule without argument text tests reach alone.
bool WithinReachFacing(AIController& c, float reach, float angle)
{
    TargetRef* target;
    Character* owner;
    if (!TargetOf(c, target, owner) || !c.IsTargetInReach(*target, reach))
        return false;
    return angle <= 0.0f || Facing(*owner, *target, angle);
}

bool TargetIsWithinMeleeRange(AIController& c, const float* a)
{
    const Character* owner = c.GetOwner();
    return owner && WithinReachFacing(c, owner->MeleeRange, a[0]);
}

bool TargetIsWithinShootingRange(AIController& c, const float* a)
{
    const Character* owner = c.GetOwner();
    return owner && WithinReachFacing(c, owner->ShootRange, a[0]);
}

// Inverts the whole answer, including the false for a missing owner or target:
// TargetIsNotWithinRange holds when there is no target. Taking the check as a template argument
// keeps the result a plain function that fits AIRule::Check.
template <bool (*Check)(AIController&, const float*)>
bool Not(AIController& c, const float* a)
{
    return !Check(c, a);
}

// Includes the limit, as TimeRunningIsLowerThan does, so at exactly 2 seconds both rules hold for
// an argument of 2.
bool TimeRunningIsHigherThan(AIController& c, const float* a)
{
    float seconds;
    return TimeRunning(c, seconds) && seconds >= a[0];
}

bool TimeRunningIsLowerThan(AIController& c, const float* a)
{
    float seconds;
    return TimeRunning(c, seconds) && seconds <= a[0];
}

bool TimeRunningIs(AIController& c, const float* a)
{
    float seconds;
    return TimeRunning(c, seconds) && std::min(a[0], a[1]) <= seconds && seconds <= std::max(a[0], a[1]);
}

struct RuleRow {
    const char* name;
    // Must cover the highest argument index the check reads: ParseArguments fills only this many,
    // and the rest stay 0.
    int32_t argumentCount;
    AIRule::Check check;
};

// Names must be unique, because Build stores rows by name and a later duplicate would replace the
// earlier one.
const RuleRow kRules[] = {
    {"True", 0, &True},
    {"Done", 0, &Done},
    {"StageIs", 1, &StageCheck<std::equal_to<float>>},
    {"StageIsNot", 1, &StageCheck<std::not_equal_to<float>>},
    {"StageIsHigherThan", 1, &StageCheck<std::greater<float>>},
    {"StageIsLowerThan", 1, &StageCheck<std::less<float>>},
    {"StageIsHigherEqThan", 1, &StageCheck<std::greater_equal<float>>},
    {"StageIsLowerEqThan", 1, &StageCheck<std::less_equal<float>>},
    {"HealthIs", 1, &HealthCheck<std::equal_to<float>>},
    {"HealthIsHigherThan", 1, &HealthCheck<std::greater<float>>},
    {"HealthIsLowerThan", 1, &HealthCheck<std::less<float>>},
    {"HealthIsHigherEqThan", 1, &HealthCheck<std::greater_equal<float>>},
    {"HealthIsLowerEqThan", 1, &HealthCheck<std::less_equal<float>>},
    {"HealthIsWithinRange", 2, &HealthIsWithinRange},
    {"TargetWithinRange", 2, &TargetWithinRange},
    {"TargetIsFurtherThan", 1, &TargetIsFurtherThan},
    {"TargetIsCloserThan", 1, &TargetIsCloserThan},
    {"TargetIsDeadOrGone", 0, &TargetIsDeadOrGone},
    {"TargetIsWithinRange", 2, &TargetIsWithinRange},
    {"TargetIsWithinViewRange", 2, &TargetIsWithinViewRange},
    {"TargetIsWithinMeleeRange", 1, &TargetIsWithinMeleeRange},
    {"TargetIsWithinShootingRange", 1, &TargetIsWithinShootingRange},
    {"TargetIsNotWithinRange", 2, &Not<&TargetIsWithinRange>},
    {"TargetIsNotWithinViewRange", 2, &Not<&TargetIsWithinViewRange>},
    {"TargetIsNotWithinMeleeRange", 1, &Not<&TargetIsWithinMeleeRange>},
    {"TargetIsNotWithinShootingRange", 1, &Not<&TargetIsWithinShootingRange>},
    {"TimeRunningIsHigherThan", 1, &TimeRunningIsHigherThan},
    {"TimeRunningIsLowerThan", 1, &TimeRunningIsLowerThan},
    {"TimeRunningIs", 2, &TimeRunningIs},
    {"Time", 1, &TimeRunningIsHigherThan},
};

// Holds prototypes only: their arguments stay 0, and callers get copies.
std::map<std::string, AIRule> g_rules;

} // namespace

void AIRule::ParseArguments(AIRule& rule, const char* argText)
{
    const std::vector<std::string> items = SplitParams(argText ? argText : "");
    // The clamp keeps the loop inside the argument array whatever count the rule carries.
    const int32_t count = std::clamp(rule.argumentCount, 0, kMaxArguments);
    // Missing items overwrite old values with 0: "3" on a two-argument rule gives 3 and 0, which
    // the range checks then treat as 0 to 3.
    for (int32_t i = 0; i < count; ++i)
        rule.arguments[i] = std::size_t(i) < items.size() ? ReadFloatItem(items[std::size_t(i)]) : 0.0f;
}

namespace AIRuleTable {

void Build()
{
    Clear();
    for (const RuleRow& row : kRules) {
        AIRule rule;
        rule.check = row.check;
        rule.argumentCount = row.argumentCount;
        g_rules[row.name] = rule;
    }
}

void Clear()
{
    g_rules.clear();
}

std::unique_ptr<AIRule> Find(const char* name)
{
    // A null name goes straight to the not-found case, since the lookup would otherwise build a
    // std::string from null.
    auto rule = name ? g_rules.find(name) : g_rules.end();
    if (rule == g_rules.end())
        return nullptr;
    // The caller owns the copy and may set its arguments freely; a later Build or Clear does not
    // affect it.
    auto copy = std::make_unique<AIRule>();
    copy->check = rule->second.check;
    copy->argumentCount = rule->second.argumentCount;
    return copy;
}

} // namespace AIRuleTable
