// The controller's steering: moving to a point, and moving toward the current target straight, to
// a slot on a ring around it, or along the path the path task keeps for the controller.
#include "game/ai/AIController.h"

#include "game/actions/ActionSet.h"
#include "game/ai/AIManager.h"
#include "game/ai/BehaviorTerms.h"
#include "game/ai/PathRequest.h"
#include "game/characters/Character.h"

#include <algorithm>
#include <cmath>

using Tessaly::Vector2;

namespace {

// The angle between two of the eight ring slots around a target.
constexpr float kRingSlotAngle = 0.7853982f;
constexpr float kRingRadiusOfMeleeRange = 0.75f;
// The arrival radius of steering toward the target, in owner widths.
constexpr float kArrivalOfWidth = 0.6f;

} // namespace

bool AIController::MoveTo(const Vector2& point, float range)
{
    if (!m_owner)
        return false;
    // Judged where the frame's physics step takes the owner: the direction given now moves it
    // only from the next step on, so judged on its position it would walk a step past the point,
    // the farther the longer the frames.
    const Vector2 from = m_owner->GetPositionAfterStep();
    if (Character::IsPointInReachFrom(*m_owner, from, point, range))
        return true;
    Actions::ActionSet& set = m_owner->GetActionSet();
    set.m_moveDirection = {point.x - from.x, point.y - from.y};
    set.RequestSpecialActions(m_owner->CreatureType, m_owner->Stage);
    return false;
}

bool AIController::HasUsablePath() const
{
    const AIManager* manager = AIManager::Instance();
    return manager && manager->UsePathFind && m_pathRequest && !m_pathRequest->repathNow &&
           !m_pathRequest->unusable;
}

bool AIController::MoveToTarget(bool ringSlot, bool aim)
{
    TargetRef* target = GetCurrentTarget();
    if (!target || !m_owner)
        return false;
    Character& owner = *m_owner;
    const Vector2 goal = target->GetLastPosition();
    const Vector2 here{owner.Pos.x, owner.Pos.z};
    const float arrival = owner.CharSize.x * kArrivalOfWidth;
    Actions::ActionSet& set = owner.GetActionSet();
    if (!HasUsablePath()) {
        if (ringSlot) {
            const float angle = float(owner.NetworkID % 8) * kRingSlotAngle;
            const float radius = owner.MeleeRange * kRingRadiusOfMeleeRange;
            return MoveTo({goal.x + std::cos(angle) * radius, goal.y + std::sin(angle) * radius}, arrival);
        }
        if (aim)
            set.m_facingDirection = {goal.x - here.x, goal.y - here.y};
        if (GameActor* actor = target->Get(); actor && IsActorInReach(actor, 0.0f))
            return true;
        return MoveTo(goal, arrival);
    }
    PathRequest& path = *m_pathRequest;
    m_pathProjection = ProjectOntoPath(here, path);
    if (IsPathStale(path, here, goal)) {
        path.unusable = 1;
        return MoveTo(goal, arrival);
    }
    if (GameActor* actor = target->Get(); actor && IsActorInReach(actor, 0.0f)) {
        if (aim)
            set.m_facingDirection = {goal.x - here.x, goal.y - here.y};
        path.unusable = 1;
        return true;
    }
    const Vector2 steer = AdvanceAlongPath(m_pathProjection, owner.PFTargetOffset);
    if (aim)
        set.m_facingDirection = {steer.x - here.x, steer.y - here.y};
    if (!MoveTo(steer, arrival))
        return false;
    path.unusable = 1;
    return true;
}

bool AIController::IsPathStale(const PathRequest& path, const Vector2& here, const Vector2& goal) const
{
    const AIManager* manager = AIManager::Instance();
    const uint64_t clock = manager ? manager->GetClock() : 0;
    const float age = clock > path.solveTime ? float(double(clock - path.solveTime) * 0.000001) : 0.0f;
    const float travel = path.length / std::max(m_owner->Speed, 1.0f);
    const float ratio = age / std::max(travel, 1.0f);
    if (ratio > 1.0f)
        return true;
    const float endGap = BehaviorTerms::SquaredGap({path.endX, path.endZ}, goal);
    return ratio > 0.5f && BehaviorTerms::SquaredGap(here, goal) < endGap;
}
