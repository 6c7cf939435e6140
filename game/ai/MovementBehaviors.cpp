/*
 * Moves an owner that is not fighting: it wanders from point to point, walks home, follows a
 * planned path to a goal or runs from a target. Wandering hands over to the others by pushing: an
 * attack behaviour once there is a current target, ReturnToSpawnPoint when a pick finds the owner
 * beyond its spawner's leash. Both wandering and returning time themselves on the controller's
 * clock in microseconds, which they set from the game clock, and stagger their waits by the
 * owner's slot. Goto measures its limits by its own running time instead.
 */
#include "game/ai/MovementBehaviors.h"

#include "game/actions/ActionIds.h"
#include "game/actions/ActionWords.h"
#include "game/ai/AIController.h"
#include "game/ai/BehaviorParams.h"
#include "game/ai/BehaviorTerms.h"
#include "game/ai/PathFinder.h"
#include "game/ai/PathFollowing.h"
#include "game/characters/Character.h"
#include "game/mapobjects/CreatureSpawner.h"

#include <algorithm>
#include <cmath>
#include <string_view>

using namespace BehaviorTerms;
using Tessaly::Vector2;

namespace {

constexpr float kWanderDegreesToRadians = 0.017453292f;
// The first pick period: 2 s plus 0.285715 s a slot.
constexpr uint64_t kFirstPickBase = 2000000;
// Seven shares make about 2 s, so slots 0 to 7 spread the first pick from 2 s to about 4 s after
// entry.
constexpr uint64_t kSlotShare = 285715;
// Later pick periods: (slot OR 8) quarter seconds.
constexpr uint64_t kPickQuarter = 250000;
// In the last second before a pick the wanderer stands still.
constexpr uint64_t kStandBeforePick = 1000000;
constexpr float kFirstWanderRadius = 1.0f;
constexpr float kDefaultLeash = 5.0f;
// What ReturnToSpawnPoint waits before walking, beside the slot's share.
constexpr uint64_t kReturnWait = 500000;
constexpr float kGotoLookAhead = 2.0f;

Vector2 MoverToward(const Vector2& point, const Vector2& from)
{
    return {point.x - from.x, point.y - from.y};
}

} // namespace

// ---- Wandering ---------------------------------------------------------------------------------

const float BehaviorWandering::kAngleDegrees[8][kPicks] = {
    {180, 135, -160, -50, 20, -110}, {20, -160, 60, -50, 135, 45},  {45, -50, 10, 135, 60, 180},
    {220, -45, -160, 15, 90, -50},   {0, 315, 20, 130, 200, 100},   {200, 180, 240, -50, 315, 225},
    {225, 130, 190, 315, 240, 0},    {400, 135, 20, 15, 90, 130},
};

BehaviorWandering::BehaviorWandering(AIController* controller) : IBehavior(controller, "Wandering")
{
}

int32_t BehaviorWandering::SlotOf(const AIController& controller)
{
    const Character* owner = controller.GetOwner();
    // The low three bits give 0 to 7, one for each row of kAngleDegrees, so creatures with
    // neighbouring ids move out of step.
    return owner ? owner->NetworkID & 7 : 0;
}

float BehaviorWandering::LeashRadius(const GameActor& spawner)
{
    switch (SpawnerInt(spawner, "DistributionType")) {
    case 0: return SpawnerFloat(spawner, "SpawnRadius");
    // Half the side of a square of that area: an AreaSize of 100 gives 5. A negative size is
    // raised to 0, since its square root would be NaN and the leash comparison would then fail
    // every time.
    case 1: return std::sqrt(std::max(SpawnerFloat(spawner, "AreaSize"), 0.0f)) * 0.5f;
    default: return kDefaultLeash;
    }
}

Vector2 BehaviorWandering::WanderPoint(const Vector2& from, int32_t slot, int32_t pick, float radius)
{
    // The slot is masked and the pick clamped, so neither index leaves the table. Sine goes to x
    // and cosine to z, so 0 degrees points along +z: slot 0, pick 0 is 180 degrees, and a radius
    // of 1 puts the point one unit towards -z.
    const float angle = kAngleDegrees[slot & 7][std::clamp(pick, 0, kPicks - 1)] * kWanderDegreesToRadians;
    return {from.x + std::sin(angle) * radius, from.y + std::cos(angle) * radius};
}

void BehaviorWandering::OnEnter(IBehavior*)
{
    Character* owner = m_controller->GetOwner();
    m_controller->SetClock(GameClock());
    AITargetList& targets = m_controller->GetTargets();
    // The mode is carried across Clear, so that only the targets are reset and not the way they
    // are chosen.
    const int32_t mode = targets.mode;
    targets.Clear();
    targets.mode = mode;
    targets.currentIndex = 1;
    const int32_t slot = SlotOf(*m_controller);
    m_pickPeriod = kFirstPickBase + uint64_t(slot) * kSlotShare;
    m_nextPick = m_controller->GetClock() + m_pickPeriod;
    m_pickIndex = 0;
    m_wanderPoint = WanderPoint(owner ? PlanarPosition(*owner) : Vector2{0.0f, 0.0f}, slot, 0, kFirstWanderRadius);
}

bool BehaviorWandering::Pick()
{
    Character& owner = *m_controller->GetOwner();
    const int32_t slot = SlotOf(*m_controller);
    m_controller->SetClock(GameClock());
    // The OR gives 8 to 15 for slots 0 to 7: slot 3 picks every 11 quarters, 2.75 s. The period is
    // thus at least 2 s, which leaves a second or more of walking before the stand.
    m_pickPeriod = uint64_t(slot | 8) * kPickQuarter;
    m_nextPick = m_controller->GetClock() + m_pickPeriod;
    m_pickIndex = (m_pickIndex + 1) % kPicks;
    const Vector2 here = PlanarPosition(owner);
    if (const GameActor* spawner = owner.m_spawner) {
        const float leash = LeashRadius(*spawner);
        // The leash is tested only at a pick, so the owner may stray past it in between; an owner
        // without a spawner has no leash.
        if (SquaredGap(here, PlanarPosition(*spawner)) > leash * leash) {
            m_controller->SetTargetActor(nullptr, m_controller->GetTargets().mode);
            m_controller->PushBehavior(nullptr, "ReturnToSpawnPoint");
            // True makes Update return at once, so that it does not write aim or movement after
            // the push.
            return true;
        }
    }
    // The stride shrinks with the slot, from 4 units for slot 0 to 0.5 for slot 7.
    m_wanderPoint = WanderPoint(here, slot, m_pickIndex, 4.0f - float(slot) * 0.5f);
    return false;
}

void BehaviorWandering::Update(float)
{
    Character* owner = m_controller->GetOwner();
    if (!owner)
        return;
    // A current target is handled before the pick timer, so no new wander point is chosen while
    // there is one.
    if (m_controller->GetCurrentTarget()) {
        m_controller->PushAttackBehavior();
        return;
    }
    if (m_controller->GetClock() >= m_nextPick && Pick())
        return;
    SetAim(*owner, MoverToward(m_wanderPoint, PlanarPosition(*owner)));
    // This subtraction is unsigned and would wrap if the pick time had passed; the test above
    // prevents that, since a due pick has just moved m_nextPick beyond the clock.
    if (m_nextPick - m_controller->GetClock() < kStandBeforePick)
        return;
    m_controller->MoveTo(m_wanderPoint, kPointArrival);
}

// ---- ReturnToSpawnPoint ------------------------------------------------------------------------

BehaviorReturnToSpawnPoint::BehaviorReturnToSpawnPoint(AIController* controller)
    : IBehavior(controller, "ReturnToSpawnPoint")
{
}

void BehaviorReturnToSpawnPoint::OnEnter(IBehavior*)
{
    m_controller->SetClock(GameClock());
    const int32_t slot = BehaviorWandering::SlotOf(*m_controller);
    // Slot 0 sets off after 0.5 s and slot 7 after about 2.5 s, so a group does not start home all
    // at once.
    m_startTime = m_controller->GetClock() + uint64_t(slot) * kSlotShare + kReturnWait;
}

void BehaviorReturnToSpawnPoint::Update(float)
{
    Character* owner = m_controller->GetOwner();
    const GameActor* spawner = owner ? owner->m_spawner : nullptr;
    if (!spawner) {
        SetDone();
        return;
    }
    const Vector2 home = PlanarPosition(*spawner);
    const Vector2 here = PlanarPosition(*owner);
    const float arrival = ArrivalRadius(*owner);
    // The time limit ends the walk for an owner that cannot get home. The limit is added to the
    // start time rather than subtracting the start from the clock, because during the wait the
    // clock is still behind and the unsigned difference would wrap.
    if (SquaredGap(here, home) < arrival * arrival || m_controller->GetClock() > m_startTime + kWalkLimit) {
        SetDone();
        return;
    }
    // The owner turns homeward during the wait already; only the walking is held back.
    SetAim(*owner, MoverToward(home, here));
    if (m_controller->GetClock() > m_startTime)
        m_controller->MoveTo(home, kPointArrival);
}

// ---- Goto --------------------------------------------------------------------------------------

BehaviorGoto::BehaviorGoto(AIController* controller) : IBehavior(controller, "Goto")
{
    // No path until parameters plan one.
    m_path.repathNow = 1;
}

void BehaviorGoto::OnEnter(IBehavior*)
{
    // A goal given by the parameter text stays: only a Goto pushed without one heads 2 units ahead.
    const Character* owner = m_controller->GetOwner();
    if (m_goalGiven || !owner)
        return;
    // m_forward lies in the ground plane, so its y is added to the world z.
    m_goal = {owner->Pos.x + owner->m_forward.x * kGotoLookAhead, owner->Pos.z + owner->m_forward.y * kGotoLookAhead};
}

void BehaviorGoto::SetParams(const char* text)
{
    float x = 0.0f, z = 0.0f, third = 0.0f, limit = 0.0f;
    // Each call hands the unread rest of the text to the next, so the order is fixed: goal x, goal
    // z, third value, time limit.
    std::string_view rest = ParseFloatParam(text ? text : "", x);
    rest = ParseFloatParam(rest, z);
    rest = ParseFloatParam(rest, third);
    ParseFloatParam(rest, limit);
    m_goal = {x, z};
    m_thirdValue = third;
    m_timeLimit = std::max(limit, kShortestLimit);
    m_goalGiven = true;
    // A new goal must be written out again, so the flag that silences WriteState is cleared.
    m_stateWritten = false;
    const Character* owner = m_controller->GetOwner();
    const bool found = owner && PathFinder::Instance().FindPath(PlanarPosition(*owner), m_goal, m_path);
    // Either flag, unusable or repathNow, keeps Update off the path and makes it steer straight at
    // the goal.
    m_path.unusable = found ? 0 : 1;
    m_path.repathNow = 0;
    // Running time converted to microseconds, so 1.5 s becomes 1500000; the product is formed in
    // double because a float holds only about seven digits.
    m_path.solveTime = uint64_t(double(m_timeRunning) * 1000000.0);
}

void BehaviorGoto::Update(float)
{
    Character* owner = m_controller->GetOwner();
    if (!owner)
        return;
    const Vector2 here = PlanarPosition(*owner);
    const float arrival = ArrivalRadius(*owner);
    // Arrival is measured to the goal itself, not to the steering point, which on a path may lie
    // short of it.
    const bool arrived = SquaredGap(here, m_goal) < arrival * arrival;
    Vector2 steer = m_goal;
    if (!m_path.repathNow && !m_path.unusable)
        steer = AdvanceAlongPath(ProjectOntoPath(here, m_path), owner->PFTargetOffset);
    SetAim(*owner, MoverToward(steer, here));
    if (arrived) {
        SetDone();
        return;
    }
    m_controller->MoveTo(steer, kPointArrival);
    // kLongestLimit caps the walk even when the parameters or the replicated state ask for more.
    if (m_timeRunning > m_timeLimit || m_timeRunning > kLongestLimit)
        SetDone();
}

void BehaviorGoto::WriteState(std::vector<uint32_t>& words) const
{
    // The state goes out once for each SetParams: later calls append nothing, so a reader has to
    // accept an empty list.
    if (m_stateWritten)
        return;
    words.push_back(Actions::FloatWord(m_goal.x));
    words.push_back(Actions::FloatWord(m_goal.y));
    words.push_back(Actions::FloatWord(m_thirdValue));
    words.push_back(Actions::FloatWord(m_timeLimit));
    m_stateWritten = true;
}

void BehaviorGoto::ReadState(const std::vector<uint32_t>& words)
{
    // A list that is too short is refused whole, leaving the present goal untouched. The words are
    // read in the order WriteState appends them.
    if (words.size() < kStateWords)
        return;
    m_goal = {Actions::WordFloat(words[0]), Actions::WordFloat(words[1])};
    m_thirdValue = Actions::WordFloat(words[2]);
    m_timeLimit = Actions::WordFloat(words[3]);
    m_goalGiven = true;
    // No path: the copy steers straight at the goal.
    m_path.repathNow = 1;
}

// ---- Flee --------------------------------------------------------------------------------------

void BehaviorFlee::Update(float)
{
    TargetGeometry g;
    Character* owner = m_controller->GetOwner();
    // ReadTarget fails without an owner, so owner can be used unchecked after this test.
    if (!ReadTarget(*m_controller, g) || !g.actor) {
        SetDone();
        return;
    }
    // Nine target distances beyond the owner, straight away from the target.
    const Vector2 flee{g.target.x - g.d.x * 10.0f, g.target.y - g.d.y * 10.0f};
    // With the owner at x = 0 and the target at x = 3, d is 3 and the point is 3 - 30 = -27.
    SetAim(*owner, MoverToward(flee, PlanarPosition(*owner)));
    m_controller->MoveTo(flee, kPointArrival);
    if (g.distanceSquared > kFadeDistance * kFadeDistance) {
        Actions::ActionSet& set = owner->GetActionSet();
        // The distance test can hold for many ticks, so a fade already requested is not requested
        // again.
        if (!set.IsRequested(Actions::ACTION_FADE_OUT))
            set.Request(Actions::ACTION_FADE_OUT);
    }
}
