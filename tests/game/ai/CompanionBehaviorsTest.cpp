// The companion behaviours over the small AI tree: "AIPlayer" choosing, keeping and losing its
// leader, pacing beside it and shooting with it; "FollowFriends" waiting for the friends' centre
// and keeping its distance from the nearest player behind its shield.
#include "BehaviorTestSupport.h"

#include "game/ai/CompanionBehaviors.h"

using namespace Tessaly;
using namespace AITest;

namespace {

using CompanionBehaviors = BehaviorFixture;

} // namespace

TEST_F(CompanionBehaviors, AnAIPlayerFollowsTheFirstSlotHoldingAnotherPlayerAndChoosesAgainWhenItLeaves)
{
    Player* owner = SlotPlayer(0, "companion", 0.0f, 0.0f, 0);
    auto* companion = static_cast<BehaviorAIPlayer*>(Pushed(owner, "AIPlayer"));
    AIController* controller = owner->m_aiController;
    // Only the owner itself in a slot: no leader.
    Tick(controller);
    EXPECT_EQ(companion->GetLeaderSlot(), -1);
    SlotPlayer(2, "second", 5.0f, 0.0f, 0);
    Tick(controller);
    EXPECT_EQ(companion->GetLeaderSlot(), 2);
    SlotPlayer(1, "first", 5.0f, 0.0f, 0);
    Tick(controller);
    EXPECT_EQ(companion->GetLeaderSlot(), 2);  // kept while it stays
    game->GetSlot(2).ReleasePlayer();
    Tick(controller);
    EXPECT_EQ(companion->GetLeaderSlot(), -1);
    Tick(controller);
    EXPECT_EQ(companion->GetLeaderSlot(), 1);
}

TEST_F(CompanionBehaviors, AnAIPlayerPacesBesideItsLeaderAndWalksToItFromFarther)
{
    struct Case {
        float gap;
        Vector2 leaderMove;
        float speed;
        Vector2 expectedMove;
    };
    // The leader stands on +x facing and aiming +z; the owner at the origin with NetworkID 0, whose
    // ring slot lies 1.5 units (0.75 x MeleeRange) along +x from the leader.
    const Case cases[] = {
        {2.0f, {1.0f, 0.0f}, 4.0f, {2.5f, 0.0f}},  // along the run, gap / Speed ahead
        {2.0f, {0.9f, 0.0f}, 4.0f, {2.0f, 0.5f}},  // too slow a run: along the leader's aim
        {3.0f, {1.0f, 0.0f}, 2.0f, {4.5f, 0.0f}},  // exactly 3 still paces
        {4.0f, {0.0f, 1.0f}, 4.0f, {5.5f, 0.0f}},  // beyond 3: to its ring slot by the leader
        {2.0f, {1.0f, 0.0f}, 0.0f, {2.0f, 0.0f}},  // no speed: at the leader's side
    };
    for (const Case& c : cases) {
        Player* owner = SlotPlayer(0, "companion", 0.0f, 0.0f, 0);
        owner->Speed = c.speed;
        Player* leader = SlotPlayer(1, "leader", c.gap, 0.0f, 0);
        leader->GetActionSet().m_moveDirection = c.leaderMove;
        leader->GetActionSet().m_facingDirection = {0.0f, 1.0f};
        Pushed(owner, "AIPlayer", leader);
        AIController* controller = owner->m_aiController;
        Tick(controller);
        Tick(controller);
        const Vector2 move = owner->GetActionSet().m_moveDirection;
        EXPECT_NEAR(move.x, c.expectedMove.x, 1e-4f) << c.gap << " " << c.speed;
        EXPECT_NEAR(move.y, c.expectedMove.y, 1e-4f) << c.gap << " " << c.speed;
        // No enemy: it looks six units beyond where the leader looks.
        const Vector2 aim = owner->GetActionSet().m_facingDirection;
        EXPECT_NEAR(aim.x, c.gap, 1e-4f);
        EXPECT_NEAR(aim.y, 7.0f, 1e-4f);
        owner->LeaveAI();
        game->GetSlot(0).ReleasePlayer();
        game->GetSlot(1).ReleasePlayer();
    }
}

TEST_F(CompanionBehaviors, AnAIPlayerShootsWhenItsLeaderShootsOrAnEnemyComesWithinTenUnits)
{
    struct Case {
        bool leaderShoots;
        float enemyZ;  // 0: no enemy
        bool shoots;
    };
    const Case cases[] = {
        {false, 0.0f, false}, {true, 0.0f, true}, {false, 9.9f, true}, {false, 10.0f, false}, {true, 12.0f, true},
    };
    for (const Case& c : cases) {
        Player* owner = SlotPlayer(0, "companion", 0.0f, 0.0f, 0);
        Arm(owner, 31);
        Player* leader = SlotPlayer(1, "leader", 1.0f, 0.0f, 0);
        if (c.leaderShoots)
            leader->GetActionSet().m_runningMask = Actions::ActionMask::Bit(Actions::ACTION_SHOOT);
        Character* enemy = nullptr;
        if (c.enemyZ > 0.0f) {
            enemy = MakeCharacter("enemy", 0.0f, c.enemyZ, 1);
            game->RegisterActiveEnemy(enemy);
        }
        Pushed(owner, "AIPlayer", leader);
        AIController* controller = owner->m_aiController;
        Tick(controller);
        Tick(controller);
        const std::vector<Requested> shot = {{Actions::ACTION_SHOOT, HeadingWord(owner), 31u}};
        std::vector<Requested> seen;
        for (const Requested& r : Log())
            if (r.id != Actions::ACTION_MOVE)
                seen.push_back(r);
        EXPECT_EQ(seen, c.shoots ? shot : std::vector<Requested>{}) << c.leaderShoots << " " << c.enemyZ;
        if (enemy) {
            // It aims at the nearest enemy.
            EXPECT_EQ(owner->GetActionSet().m_facingDirection.x, 0.0f);
            EXPECT_EQ(owner->GetActionSet().m_facingDirection.y, c.enemyZ);
            game->UnregisterActiveEnemy(enemy);
        }
        owner->LeaveAI();
        game->GetSlot(0).ReleasePlayer();
        game->GetSlot(1).ReleasePlayer();
    }
}

TEST_F(CompanionBehaviors, FollowFriendsWaitsASecondOnTheHostAndSeeksTheFriendsCentreAtOnceOnAClient)
{
    struct Case {
        int gameType;
        bool host, connected;
        float delay;
    };
    const Case cases[] = {
        {GAME_OFFLINE, false, false, 1.0f},
        {GAME_NETWORK, true, true, 1.0f},
        {GAME_NETWORK, false, true, 0.0f},
    };
    for (const Case& c : cases) {
        game->GameType = c.gameType;
        Peer().SetRole(c.host, c.connected);
        Character* owner = MakeCharacter("assist", 0.0f, 0.0f, 1);
        auto* friends = static_cast<BehaviorFollowFriends*>(Pushed(owner, "FollowFriends"));
        AIController* controller = owner->m_aiController;
        EXPECT_EQ(friends->GetStartDelay(), c.delay);
        const int32_t expectedAtOnce = c.delay > 0.0f ? int32_t(AIController::kModeActor) : AIController::kModeFriendsCentre;
        EXPECT_EQ(controller->GetTargets().mode, expectedAtOnce);
        controller->GetTargets().mode = AIController::kModeActor;
        // Eight ticks of 1/8 s leave the counter at exactly 0; the ninth takes it below.
        for (int i = 0; i < 8 && c.delay > 0.0f; ++i) {
            Tick(controller, 0.125f);
            EXPECT_EQ(controller->GetTargets().mode, AIController::kModeActor) << i;
        }
        Tick(controller, 0.125f);
        EXPECT_EQ(controller->GetTargets().mode, AIController::kModeFriendsCentre);
        EXPECT_EQ(controller->GetTargets().currentIndex, 1);
        EXPECT_EQ(controller->GetCurrentTarget(), nullptr);
        owner->LeaveAI();
    }
    game->GameType = GAME_OFFLINE;
    Peer().SetRole(false, false);
}

TEST_F(CompanionBehaviors, AnAssistFriendsCreatureShieldsNearAPlayerBacksAwayCloserAndWalksToItFromFar)
{
    struct Case {
        float gap;
        bool shield;
        Vector2 move;
    };
    const Case cases[] = {
        {12.0f, true, {0.0f, 0.0f}},
        {8.0f, true, {0.0f, -80.0f}},
        {20.0f, false, {0.0f, 20.0f}},
    };
    for (const Case& c : cases) {
        SlotPlayer(0, "player", 0.0f, c.gap, 0);
        Character* owner = MakeCharacter("assist", 0.0f, 0.0f, 1);
        owner->AIType = 17;
        Pushed(owner, "FollowFriends");
        AIController* controller = owner->m_aiController;
        controller->ClearTargets();
        for (int i = 0; i < 12; ++i)
            Tick(controller, 0.1f);
        ASSERT_EQ(controller->GetCurrentTarget(), nullptr);
        Actions::ActionSet& set = owner->GetActionSet();
        EXPECT_EQ(set.IsRequested(Actions::ACTION_SHIELD), c.shield) << c.gap;
        EXPECT_NEAR(set.m_moveDirection.x, c.move.x, 1e-4f) << c.gap;
        EXPECT_NEAR(set.m_moveDirection.y, c.move.y, 1e-4f) << c.gap;
        // It faces the players' centre.
        EXPECT_EQ(set.m_facingDirection.y, c.gap);
        // Taken off the stack, it lowers the shield.
        set.m_requestedMask = Actions::ActionMask::Bit(Actions::ACTION_SHIELD);
        controller->PopBehavior();
        EXPECT_FALSE(set.IsRequested(Actions::ACTION_SHIELD));
        owner->LeaveAI();
        game->GetSlot(0).ReleasePlayer();
    }
}
