/*
 * Picks a close-combat action from one measurement of the target per tick: the tests on along,
 * across and distanceSquared decide between striking, charging, shooting, evading and moving.
 * OnEnter caches the melee reach, and for BehaviorAttack and its subclasses the charge band too,
 * so Update depends on it having run. The geometry reader comes first in each Update, because the
 * later steps use the owner and target it has vouched for. Kamikaze uses the plain reader, which
 * accepts a point target, and so sets its done flag itself.
 */
#include "game/ai/MeleeBehaviors.h"

#include "engine/physics/PhysicManager.h"
#include "game/actions/ActionIds.h"
#include "game/ai/AIController.h"
#include "game/ai/BehaviorTerms.h"
#include "game/characters/Character.h"

#include <algorithm>
#include <cmath>

using namespace BehaviorTerms;

namespace {

// Within 60 degrees, and within about 25 degrees, as cosines.
constexpr float kStrikeCosine = 0.5f;
constexpr float kShotCosine = 0.9f;
// Below this squared distance the direction to the target is not trusted.
constexpr float kTooCloseSquared = 0.01f;

// The reach of a strike: max(half the owner's width + 0.2, reach - 0.2), squared.
float StrikeReachSquared(const Character& owner, float reach)
{
    // A radius of 0.5 and a reach of 2 give 1.8, squared 3.24. With a reach of 0.6 the first term
    // wins at 0.7, which keeps the limit outside the owner's own half width.
    const float strike = std::max(owner.GetRadius() + 0.2f, reach - 0.2f);
    return strike * strike;
}

// Strikes through the AIType's attack when the target is inside the wedge; whether it was in reach.
bool StrikeInReach(AIController& controller, const TargetGeometry& g, float reach)
{
    // The result reports reach, not a strike: a target in reach but outside the wedge still
    // returns true, and the callers then skip their approach.
    if (!Character::IsInReach(g.actor, *controller.GetOwner(), reach))
        return false;
    if (InsideWedge(g.along, g.across))
        controller.AttackByAIType(0);
    return true;
}

} // namespace

// ---- Attack ------------------------------------------------------------------------------------

void BehaviorAttack::OnEnter(IBehavior*)
{
    // A creature type without charge data gets the band 0 to 0, which passes only when along is
    // exactly 0.
    if (const Character* owner = m_controller->GetOwner())
        ReadChargeBand(*owner, m_chargeMinimum, m_chargeMaximum);
    m_meleeReach = m_controller->GetMeleeReach();
}

void BehaviorAttack::Update(float)
{
    TargetGeometry g;
    if (!ReadLiveTarget(*this, g))
        return;
    Character& owner = *m_controller->GetOwner();
    Actions::ActionSet& set = owner.GetActionSet();
    // Dividing along by the distance gives the cosine of the angle off the heading: along 3 at
    // distance 5 is 0.6, enough for a strike but not for a shot. Closer than 0.1 units the cosine
    // becomes 0, which rules out both and avoids a division by zero.
    const float inverse = g.distanceSquared < kTooCloseSquared ? 0.0f : 1.0f / std::sqrt(g.distanceSquared);
    const float cosine = g.along * inverse;
    SetAim(owner, g.d);
    // The first test that passes wins, so at most one action is requested in a tick: strike before
    // charge, charge before shot.
    if (g.distanceSquared < StrikeReachSquared(owner, m_meleeReach) && cosine > kStrikeCosine) {
        RequestWithHeading(owner, Actions::ACTION_MELEE, 0);
    } else if (InsideChargeBand(g, m_chargeMinimum, m_chargeMaximum)) {
        RequestWithHeading(owner, Actions::ACTION_CHARGE, 0);
    } else if (!set.IsBlocked(Actions::ACTION_SHOOT) && g.distanceSquared < owner.ShootRange * owner.ShootRange &&
               cosine > kShotCosine) {
        RequestShot(owner);
    }
    // The flag is off while a shot or strike runs, so that the aim set above stands during the
    // attack.
    const bool aim = !set.IsRunning(Actions::ACTION_SHOOT) && !set.IsRunning(Actions::ACTION_MELEE);
    m_controller->MoveToTarget(false, aim);
}

// ---- AttackMelee -------------------------------------------------------------------------------

void BehaviorAttackMelee::OnEnter(IBehavior*)
{
    m_meleeReach = m_controller->GetMeleeReach();
}

void BehaviorAttackMelee::Update(float)
{
    TargetGeometry g;
    if (!ReadAwareTarget(*this, g))
        return;
    Character& owner = *m_controller->GetOwner();
    if (StrikeInReach(*m_controller, g, m_meleeReach))
        return;
    m_controller->MoveToTarget(true, true);
    // The aim is set after MoveToTarget so that the straight direction to the target is the one
    // left in force.
    SetAim(owner, g.d);
}

// ---- AttackMeleeRunning ------------------------------------------------------------------------

void BehaviorAttackMeleeRunning::Update(float)
{
    TargetGeometry g;
    if (!ReadLiveTarget(*this, g))
        return;
    Character& owner = *m_controller->GetOwner();
    SetAim(owner, g.d);
    // A charge does not end the tick: the strike test still runs, and MoveToTarget follows when
    // the target is out of reach.
    if (InsideChargeBand(g, m_chargeMinimum, m_chargeMaximum)) {
        m_controller->MoveTo(g.target, kPointArrival);
        RequestWithHeading(owner, Actions::ACTION_CHARGE, 0);
    }
    if (StrikeInReach(*m_controller, g, m_meleeReach))
        return;
    m_controller->MoveToTarget(false, true);
}

// ---- AttackEvadeing ----------------------------------------------------------------------------

const bool BehaviorAttackEvadeing::kEvadeSides[4][4] = {
    {true, false, true, false},
    {false, false, true, true},
    {false, true, true, false},
    {true, true, false, false},
};

void BehaviorAttackEvadeing::OnEnter(IBehavior* previous)
{
    BehaviorAttack::OnEnter(previous);
    // Starting at -1 makes the increment before the first evade select column 0.
    m_evadeCounter = -1;
}

void BehaviorAttackEvadeing::Update(float)
{
    TargetGeometry g;
    if (!ReadAwareTarget(*this, g))
        return;
    Character& owner = *m_controller->GetOwner();
    if (InsideChargeBand(g, m_chargeMinimum, m_chargeMaximum)) {
        m_controller->MoveToTarget(true, true);
        RequestWithHeading(owner, Actions::ACTION_CHARGE, 0);
        // The target faces the owner: step aside.
        const Tessaly::Vector3 facing = g.actor->GetForward();
        // The dot product of the target's forward with the direction from it to the owner. g.d
        // points the other way, hence the minus signs, and its y holds the world z.
        const bool facesOwner = facing.x * -g.d.x + facing.z * -g.d.y > 0.0f;
        // CanStart is tested before the counter moves, so an evade that cannot start uses up no
        // column.
        if (facesOwner && owner.GetActionSet().CanStart(Actions::ACTION_EVADE)) {
            ++m_evadeCounter;
            // NetworkID 5 selects row 1: the first evade reads column 0, false, and sends 0.0; the
            // third reads column 2, true, and sends 1.0. The mask repeats the row every four
            // evades.
            const bool side = kEvadeSides[g.actor->NetworkID & 3][m_evadeCounter & 3];
            owner.RunAction(Actions::ACTION_EVADE, {side ? 1.0 : 0.0});
        }
    }
    if (StrikeInReach(*m_controller, g, m_meleeReach))
        return;
    m_controller->MoveToTarget(true, true);
}

// ---- Kamikaze ----------------------------------------------------------------------------------

void BehaviorKamikaze::OnEnter(IBehavior*)
{
    m_meleeReach = m_controller->GetMeleeReach();
}

bool BehaviorKamikaze::IsSightBlocked(const GameActor& target) const
{
    Tessaly::PhysicManager* physics = Tessaly::PhysicManager::Instance();
    Character& owner = *m_controller->GetOwner();
    if (!physics)
        return false;
    Tessaly::PhysicManager::RaycastResult result;
    Tessaly::PluginNode* first = physics->RaycastClosest(owner.Pos, target.Pos, kSightGroup, kSightMask, &result, &owner);
    if (first && first->IsDeleted())
        first = nullptr;
    // A hit on a deleted node still blocks the sight, because first is then null and differs from
    // the target. No hit at all leaves it clear.
    return result.hit && first != &target;
}

void BehaviorKamikaze::Update(float)
{
    TargetGeometry g;
    if (!ReadTarget(*m_controller, g)) {
        SetDone();
        return;
    }
    // A point target has no actor to blast, so the owner only walks to it.
    if (!g.actor) {
        m_controller->MoveToTarget(false, true);
        return;
    }
    Character& owner = *m_controller->GetOwner();
    if (IsSightBlocked(*g.actor)) {
        m_controller->MoveToTarget(false, true);
    } else {
        SetAim(owner, g.d);
        m_controller->MoveTo(g.target, kPointArrival);
    }
    // Blast once nearly in line and in reach.
    if (std::fabs(g.across) < owner.CharSize.x && Character::IsInReach(g.actor, owner, m_meleeReach))
        m_controller->AttackByAIType(0);
}
