/*
 * Drives four attack behaviours that read the target's geometry each frame and turn it into aim,
 * movement and action requests for the owner. AttackRanged and HoldGround are state machines over
 * a phase and its timer; AttackShielded and Turret decide afresh each frame from distance and
 * facing. In the two with phases, an update without a usable target returns before the timer
 * advances, so the phase does not run down meanwhile. OnEnter sets the phases and the melee reach
 * that the updates rely on.
 */
#include "game/ai/RangedBehaviors.h"

#include "game/actions/ActionIds.h"
#include "game/ai/AIController.h"
#include "game/ai/BehaviorTerms.h"
#include "game/characters/Character.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"

#include <algorithm>
#include <cmath>

using namespace BehaviorTerms;
using Tessaly::Vector2;

namespace {

// Sector boundaries as |dot| / |cross|: tan 22.5 and tan 67.5 degrees.
constexpr float kDiagonalRatio = 0.4142f;
constexpr float kStraightRatio = 2.4142f;
constexpr float kLevelCross = 0.1f;
// A target's move direction shorter than this (squared) gives no lead.
constexpr float kStillSquared = 0.1f;
// AttackRanged: shoot for a second, then strafe from 1.5 s to 3 s of the timer.
constexpr double kShootSeconds = 1.0;
constexpr uint64_t kStrafeStart = 1500000;
constexpr double kStrafeEnd = 3.0;
constexpr float kStrafeDistance = 5.0f;
constexpr float kBackOffOfRange = 0.75f;
constexpr float kDirectionCosine = 0.9f;
// Turret: within 60 degrees.
constexpr float kTurretCosine = 0.5f;
// HoldGround: phase length, and how far past the guard radius it may stray (1.3 squared).
constexpr double kHoldSeconds = 2.0;
constexpr float kStraySquaredOfRadius = 1.6899998f;
constexpr float kSurvivalGuardRadius = 5.0f;
constexpr float kDefaultGuardRadius = 2.0f;

// The target's move direction, when long enough to lead, else none.
bool MoveDirectionOf(Character& target, Vector2& direction)
{
    direction = target.GetActionSet().m_moveDirection;
    return direction.x * direction.x + direction.y * direction.y >= kStillSquared;
}

} // namespace

// `forward` must already be of unit length, since only `direction` is normalised here. With
// forward (0, 1), direction (1, 0) gives dot 0 and cross 1, a ratio of 0 and so sector 2; (0.707,
// 0.707) gives a ratio of 1 and sector 1.
int32_t DirectionSector(Vector2 direction, const Vector2& forward)
{
    const float lengthSquared = direction.x * direction.x + direction.y * direction.y;
    // A zero direction is left alone, as it has no length to divide by; its dot and cross are both
    // 0, which reads as sector 0.
    if ((lengthSquared < 0.9f || lengthSquared > 1.1f) && lengthSquared > 0.0f) {
        const float length = std::sqrt(lengthSquared);
        direction = {direction.x / length, direction.y / length};
    }
    const float dot = forward.x * direction.x + forward.y * direction.y;
    const float cross = forward.y * direction.x - forward.x * direction.y;
    // This comes before the ratio because it also keeps a zero cross out of the division.
    if (std::fabs(cross) <= kLevelCross)
        return dot >= 0.0f ? 0 : 4;
    const float ratio = std::fabs(dot) / std::fabs(cross);
    const bool positive = cross > 0.0f;
    if (ratio > kStraightRatio)
        return dot >= 0.0f ? 0 : 4;
    if (ratio > kDiagonalRatio) {
        if (dot >= 0.0f)
            return positive ? 1 : 7;
        return positive ? 3 : 5;
    }
    return positive ? 2 : 6;
}

// ---- AttackRanged ------------------------------------------------------------------------------

void BehaviorAttackRanged::OnEnter(IBehavior*)
{
    m_phaseTimer = 0;
    m_phase = kApproach;
}

void BehaviorAttackRanged::Update(float)
{
    TargetGeometry g;
    if (!ReadLiveTarget(*this, g))
        return;
    Character& owner = *m_controller->GetOwner();
    const float rangeSquared = owner.ShootRange * owner.ShootRange;
    // The range is judged where this frame's physics step takes the owner: the step it was given
    // in the last frame still moves it, so judged on its position it would walk a step past the
    // range, the farther the longer the frames.
    const float aheadSquared = SquaredGap(owner.GetPositionAfterStep(), g.target);
    SetAim(owner, g.d);
    switch (m_phase) {
    case kApproach:
        if (aheadSquared >= rangeSquared) {
            m_controller->MoveToTarget(true, true);
        } else if (g.along > kDirectionCosine) {
            m_phase = kShoot;
            m_phaseTimer = 0;
        }
        break;
    case kShoot:
        m_controller->AttackByAIType(0);
        if (TimerSeconds(m_phaseTimer) >= kShootSeconds) {
            m_phase = kStrafe;
            // The timer is preset to 1.5 s and the strafe ends once it passes 3 s, so the phase
            // lasts about a second and a half.
            m_phaseTimer = kStrafeStart;
        }
        break;
    case kStrafe: {
        // Five units to the side of the target's facing: right for odd ids, left for even ones.
        const float side = (owner.NetworkID & 1) ? 1.0f : -1.0f;
        // The goal is rebuilt from the owner's current position each frame, so it stays five units
        // off while the phase lasts. An odd id and a target facing (0, 1) in x and z give a point
        // at x + 5.
        const Tessaly::Vector3 facing = g.actor->GetForward();
        const Vector2 here = PlanarPosition(owner);
        m_controller->MoveTo({here.x + facing.z * side * kStrafeDistance, here.y - facing.x * side * kStrafeDistance},
                             kPointArrival);
        if (TimerSeconds(m_phaseTimer) > kStrafeEnd) {
            m_phase = kApproach;
            m_phaseTimer = 0;
        }
        break;
    }
    default:
        break;
    }
    // The factor applies to the square: a range of 10 gives 75, so backing off begins below about
    // 8.66 units. The goal mirrors the target's position through the owner's, and it is requested
    // after the phase's own move.
    if (aheadSquared < kBackOffOfRange * rangeSquared) {
        const Vector2 here = PlanarPosition(owner);
        m_controller->MoveTo({here.x * 2.0f - g.target.x, here.y * 2.0f - g.target.y}, kPointArrival);
    }
    AdvancePhaseTimer(m_phaseTimer);
}

// ---- AttackShielded ----------------------------------------------------------------------------

void BehaviorAttackShielded::OnEnter(IBehavior*)
{
    m_meleeReach = m_controller->GetMeleeReach();
}

void BehaviorAttackShielded::Update(float)
{
    TargetGeometry g;
    if (!ReadAwareTarget(*this, g))
        return;
    Character& owner = *m_controller->GetOwner();
    Actions::ActionSet& set = owner.GetActionSet();
    bool blocking = false;
    Vector2 led = g.target;
    if (auto* target = dynamic_cast<Character*>(g.actor)) {
        const Tessaly::Vector3 facing = target->GetForward();
        // v is positive when the target faces towards the owner and u is the sideways part, so |u
        // / v| is the tangent of the angle off the target's facing. Testing v first keeps zero out
        // of the division.
        const float v = -(facing.x * g.d.x + facing.z * g.d.y);
        const float u = facing.z * g.d.x - facing.x * g.d.y;
        if (!set.IsBlocked(Actions::ACTION_SHIELD) && v > 0.0f && std::fabs(u / v) < kAimedAtTangent) {
            RequestWithHeading(owner, Actions::ACTION_SHIELD, 0);
            blocking = true;
        }
        // Lead the shot by where the target will be when it lands; no lead without a speed.
        const WeaponInstance* instance = HeldInstance(owner);
        const float speed = instance ? instance->GetProjectileSpeed() : 0.0f;
        Vector2 move;
        if (speed > 0.0f && MoveDirectionOf(*target, move)) {
            const float flight = std::sqrt(g.distanceSquared) / speed;
            const float length = std::sqrt(move.x * move.x + move.y * move.y);
            // Dividing by length makes the lead independent of how long the move direction is. At
            // distance 10 and projectile speed 20 the flight takes 0.5 s, so a target with speed 4
            // and factor 1 is led by 2 units.
            const float scale = target->GetActionSet().m_translationFactor * target->Speed * flight / length;
            led = {g.target.x + move.x * scale, g.target.y + move.y * scale};
        }
    }
    // Aim and approach use the midpoint, so a lead of 2 units shifts them by 1; without a lead it
    // is the target's own position.
    const Vector2 half{(led.x + g.target.x) * 0.5f, (led.y + g.target.y) * 0.5f};
    const Vector2 here = PlanarPosition(owner);
    SetAim(owner, {half.x - here.x, half.y - here.y});
    const int32_t sector = DirectionSector(g.d, g.f);
    const float rangeSquared = owner.ShootRange * owner.ShootRange;
    // Sectors 0, 1 and 7 cover the front up to 67.5 degrees on either side. A shot ends the
    // update, so the movement below belongs to frames that raised the shield or could not shoot.
    if (!blocking && !set.IsBlocked(Actions::ACTION_SHOOT) && g.distanceSquared < rangeSquared &&
        (sector == 0 || sector == 1 || sector == 7)) {
        RequestShot(owner);
        return;
    }
    // With a range of 10 the bands of squared distance are: above 100 walk closer, from 25 to 100
    // stand, below 25 strike when in reach or else close in.
    if (g.distanceSquared > rangeSquared) {
        m_controller->MoveTo(half, kPointArrival);
    } else if (g.distanceSquared >= 0.25f * rangeSquared) {
        set.StopAction(Actions::ACTION_MOVE);
    } else if (Character::IsInReach(g.actor, owner, m_meleeReach)) {
        RequestWithHeading(owner, Actions::ACTION_MELEE, 0);
    } else {
        m_controller->MoveTo(g.target, kPointArrival);
    }
}

// ---- Turret ------------------------------------------------------------------------------------

float BehaviorTurret::RangeOf(const Character& owner)
{
    const WeaponInstance* instance = HeldInstance(owner);
    if (!instance)
        return owner.ShootRange;
    const Weapon* weapon = instance->GetWeapon();
    return weapon ? std::min(owner.ShootRange, weapon->Range) : 0.0f;
}

void BehaviorTurret::Update(float)
{
    TargetGeometry g;
    if (!ReadTarget(*m_controller, g)) {
        SetDone();
        return;
    }
    if (!g.actor)
        return;
    Character& owner = *m_controller->GetOwner();
    SetAim(owner, g.d);
    if (!Character::IsInReach(g.actor, owner, RangeOf(owner)))
        return;
    if (owner.CreatureType != kAllAroundType) {
        // Dividing g.along by the distance gives the cosine to the target: 4 units away, an along
        // of 3 gives 0.75 and passes, while 2 gives 0.5 and does not. A zero distance returns
        // before the division.
        const float length = std::sqrt(g.distanceSquared);
        if (length <= 0.0f || g.along / length <= kTurretCosine)
            return;
    }
    m_controller->AttackByAIType(0);
}

// ---- HoldGround --------------------------------------------------------------------------------

const Vector2 BehaviorHoldGround::kRepositionDirections[kDirections] = {
    {-0.992f, 0.1265f}, {-0.7048f, 0.7095f}, {0.9731f, -0.2304f}, {-0.3537f, 0.9354f},
    {0.7947f, 0.607f},  {-0.6722f, 0.7404f}, {0.9979f, 0.0642f},  {-0.3747f, -0.9272f},
};

float BehaviorHoldGround::GuardRadiusOf(const Character& owner)
{
    if (owner.m_survivalCreature)
        return kSurvivalGuardRadius;
    const GameActor* spawner = owner.m_spawner;
    if (!spawner)
        return kDefaultGuardRadius;
    switch (SpawnerInt(*spawner, "DistributionType")) {
    case 0: return SpawnerFloat(*spawner, "SpawnRadius");
    // The floor at 0 keeps a negative AreaSize from turning the radius into a NaN.
    case 1: return std::sqrt(std::max(SpawnerFloat(*spawner, "AreaSize"), 0.0f));
    default: return 0.0f;
    }
}

void BehaviorHoldGround::OnEnter(IBehavior*)
{
    m_phase = kSettle;
    m_phaseTimer = 0;
    m_repositionIndex = 0;
    if (const Character* owner = m_controller->GetOwner())
        m_guardRadius = GuardRadiusOf(*owner);
    m_meleeReach = m_controller->GetMeleeReach();
}

void BehaviorHoldGround::OnResume(IBehavior*)
{
    // Unlike OnEnter, this keeps the guard radius and the melee reach already read.
    m_phase = kReturn;
    m_phaseTimer = 0;
    m_repositionIndex = 0;
}

void BehaviorHoldGround::Reposition(Character& owner)
{
    // With a radius of 2 the first warp lands at about (-1.984, 0.253) from the spawn point. After
    // the eighth direction the index wraps to the first.
    const Vector2& direction = kRepositionDirections[m_repositionIndex];
    const Vector2 point{owner.m_spawnPoint.x + direction.x * m_guardRadius,
                        owner.m_spawnPoint.y + direction.y * m_guardRadius};
    m_repositionIndex = (m_repositionIndex + 1) % kDirections;
    owner.RunAction(Actions::ACTION_WARP, {point.x, point.y});
    m_phase = kSettle;
    m_phaseTimer = 0;
}

void BehaviorHoldGround::Update(float)
{
    TargetGeometry g;
    if (!ReadLiveTarget(*this, g))
        return;
    auto* target = dynamic_cast<Character*>(g.actor);
    if (!target) {
        SetDone();
        return;
    }
    Character& owner = *m_controller->GetOwner();
    Actions::ActionSet& set = owner.GetActionSet();
    const Vector2 here = PlanarPosition(owner);
    const float distance = std::sqrt(g.distanceSquared);
    // Lead by half the time the owner needs to cover the distance; none without a speed.
    Vector2 lead{0.0f, 0.0f};
    Vector2 move;
    if (owner.Speed > 0.0f && MoveDirectionOf(*target, move)) {
        // With a distance of 6, an owner speed of 3, and a target of speed 2 and factor 1, the
        // scale is 6 / 3 * 0.5 * 2 = 2, so a unit move direction gives a lead of 2 units.
        const float scale = distance / owner.Speed * 0.5f * target->GetActionSet().m_translationFactor * target->Speed;
        lead = {move.x * scale, move.y * scale};
    }
    const Vector2 led{g.target.x + lead.x, g.target.y + lead.y};
    // Adding the same lead to the owner's own position makes it move parallel to the target
    // instead of towards it.
    const Vector2 aside{here.x + lead.x, here.y + lead.y};
    const double seconds = TimerSeconds(m_phaseTimer);
    switch (m_phase) {
    case kEngage:
        SetAim(owner, g.d);
        m_controller->MoveTo(led, kPointArrival);
        if (Character::IsInReach(target, owner, m_meleeReach)) {
            if (!set.CanStart(Actions::ACTION_MELEE))
                m_controller->MoveTo(aside, kPointArrival);
            else
                RequestWithHeading(owner, Actions::ACTION_MELEE, 0);
        }
        // With a radius of 2 the squared limit is 4 * 1.69 = 6.76, so the warp comes beyond 2.6
        // units. Straying is tested first and so wins over the change to shooting.
        if (SquaredGap(here, owner.m_spawnPoint) > m_guardRadius * m_guardRadius * kStraySquaredOfRadius) {
            Reposition(owner);
        } else if (seconds > kHoldSeconds && set.CanStart(Actions::ACTION_SHOOT)) {
            m_phase = kShoot;
            m_phaseTimer = 0;
        }
        break;
    case kShoot:
        SetAim(owner, {led.x - here.x, led.y - here.y});
        m_controller->MoveTo(aside, kPointArrival);
        RequestShot(owner);
        if (seconds > kHoldSeconds)
            Reposition(owner);
        break;
    case kSettle:
        SetAim(owner, g.d);
        if (seconds > kHoldSeconds) {
            m_phase = kEngage;
            m_phaseTimer = 0;
        }
        break;
    case kReturn:
        SetAim(owner, g.d);
        m_controller->MoveTo(owner.m_spawnPoint, kPointArrival);
        if (distance < m_meleeReach && set.CanStart(Actions::ACTION_MELEE))
            RequestWithHeading(owner, Actions::ACTION_MELEE, 0);
        break;
    default:
        SetAim(owner, g.d);
        break;
    }
    // A phase entered in this update already receives this frame's time, since its timer was set
    // to 0 before this call.
    AdvancePhaseTimer(m_phaseTimer);
}
