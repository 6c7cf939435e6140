/*
 * Steers two kinds of character around players instead of towards prey. The companion keeps only a
 * slot index between ticks, looks its leader up again each time, and derives aim, movement and
 * attack from the leader's action set and the nearest enemy. The friend follower waits out a
 * delay, sets the controller's target list to the friends' centre, and from then on either walks
 * to that target or, without one, guards near a player. Both act through the owner's aim
 * direction, the controller's move calls and the attack of its AIType.
 */
#include "game/ai/CompanionBehaviors.h"

#include "game/actions/ActionIds.h"
#include "game/ai/AIController.h"
#include "game/ai/BehaviorTerms.h"
#include "game/characters/Character.h"
#include "game/players/Player.h"
#include "game/session/Game.h"

#include <cmath>

using namespace BehaviorTerms;
using Tessaly::Vector2;

// ---- AIPlayer ----------------------------------------------------------------------------------

int32_t BehaviorAIPlayer::ChooseLeader() const
{
    Game* game = Game::Instance();
    const Character* owner = m_controller->GetOwner();
    if (!game)
        return -1;
    for (int32_t slot = 0; slot < Game::kPlayerSlots; ++slot) {
        const Character* player = game->GetSlot(slot).GetPlayer();
        // The owner can sit in a player slot itself, so it is skipped; otherwise it could become
        // its own leader.
        if (player && player != owner && !player->IsDeleted())
            return slot;
    }
    return -1;
}

void BehaviorAIPlayer::Update(float)
{
    Character* owner = m_controller->GetOwner();
    Game* game = Game::Instance();
    if (!owner || !game)
        return;
    if (m_leaderSlot < 0) {
        m_leaderSlot = ChooseLeader();
        return;
    }
    Character* leader = game->GetSlot(m_leaderSlot).GetPlayer();
    if (!leader || leader->IsDeleted()) {
        m_leaderSlot = -1;
        return;
    }
    AIController::Collected enemies;
    m_controller->CollectActiveEnemies(enemies);
    // Entry 0 serves as the nearest enemy, which relies on the collected list being ordered by
    // distance.
    const Character* nearest = enemies.count > 0 ? enemies.actors[0] : nullptr;
    const Vector2 here = PlanarPosition(*owner);
    const Vector2 leaderAt = PlanarPosition(*leader);
    const Actions::ActionSet& leaderSet = leader->GetActionSet();
    // Six units ahead of where the leader looks, or the nearest enemy.
    const Vector2 focus = !nearest || nearest->m_dead
                              ? leaderAt + leaderSet.m_facingDirection + leader->m_forward * kLookAhead
                              : PlanarPosition(*nearest);
    SetAim(*owner, focus - here);

    const float gap = std::sqrt(SquaredGap(here, leaderAt));
    if (gap > kPaceDistance) {
        m_controller->MoveToTarget(true, true);
    } else if (owner->Speed <= 0.0f) {
        // Without a speed there is no pace to keep: stand at the leader's side.
        m_controller->MoveTo(leaderAt, kPointArrival);
    } else {
        const Vector2& move = leaderSet.m_moveDirection;
        const Vector2 v = move.x * move.x + move.y * move.y >= 1.0f ? move : leaderSet.m_facingDirection;
        // The goal leads the leader by gap / Speed along its direction: a gap of 2 at Speed 4 puts
        // it half a direction length ahead. A move direction shorter than one unit gives way to
        // the facing direction.
        m_controller->MoveTo(leaderAt + v * (gap / owner->Speed), kPointArrival);
    }

    // The distances are squared, so the limit of 100 means ten units; the null test comes first
    // because entry 0 holds nothing without an enemy.
    const bool enemyNear = nearest && enemies.distances[0] < kFireDistanceSquared;
    if (leaderSet.IsRunning(Actions::ACTION_SHOOT) || enemyNear)
        m_controller->AttackByAIType(0);
}

// ---- FollowFriends -----------------------------------------------------------------------------

void BehaviorFollowFriends::AimAtFriendsCentre()
{
    AITargetList& targets = m_controller->GetTargets();
    targets.Clear();
    targets.mode = AIController::kModeFriendsCentre;
    targets.currentIndex = 1;
}

void BehaviorFollowFriends::OnEnter(IBehavior*)
{
    if (AIController::ChoosesTargets()) {
        m_startDelay = kHostDelay;
        return;
    }
    m_startDelay = 0.0f;
    AimAtFriendsCentre();
}

void BehaviorFollowFriends::OnExit()
{
    if (Character* owner = m_controller->GetOwner())
        owner->GetActionSet().StopAction(Actions::ACTION_SHIELD);
}

void BehaviorFollowFriends::Update(float dt)
{
    Character* owner = m_controller->GetOwner();
    if (!owner)
        return;
    // A delay of 0 still enters this block: on a client the first tick with a positive dt takes it
    // below 0 and sets the targets a second time. After that the block is skipped until OnEnter
    // sets the delay again.
    if (m_startDelay >= 0.0f) {
        m_startDelay -= dt;
        if (m_startDelay >= 0.0f)
            return;
        AimAtFriendsCentre();
    }
    AIController::Collected players;
    m_controller->CollectPlayers(players);
    const Vector2 here = PlanarPosition(*owner);
    if (players.count > 0)
        SetAim(*owner, players.mean - here);

    // A current target takes precedence over guarding, so the tick ends here whether the owner has
    // arrived or still walks.
    if (TargetRef* target = m_controller->GetCurrentTarget()) {
        const float arrival = ArrivalRadius(*owner);
        if (SquaredGap(here, target->GetLastPosition()) < arrival * arrival)
            return;
        m_controller->MoveToTarget(false, players.count == 0);
        return;
    }
    if (players.count == 0)
        return;
    const Vector2 player = PlanarPosition(*players.actors[0]);
    if (!m_controller->IsPointInReach(player, kShieldRange)) {
        m_controller->MoveTo(player, kPointArrival);
        return;
    }
    m_controller->AttackByAIType(0);
    // The retreat point lies ten player offsets behind the owner: a player 3 units to one side
    // sends it towards a point 30 units to the other.
    if (m_controller->IsPointInReach(player, kBackAwayRange))
        m_controller->MoveTo(here - (player - here) * 10.0f, kPointArrival);
}
