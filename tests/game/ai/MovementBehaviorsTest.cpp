// The movement behaviours over the small AI tree: the registry's classes, the hand-over between
// "Wandering" and the attack behaviour, the wander table and the leash, the way home, "Goto" with
// its own path and its state, and "Flee".
#include "BehaviorTestSupport.h"

#include "game/ai/MeleeBehaviors.h"
#include "game/ai/MovementBehaviors.h"
#include "game/ai/PathFinder.h"
#include "game/ai/PathRequest.h"
#include "game/ai/RangedBehaviors.h"

#include <cmath>
#include <typeinfo>

using namespace Tessaly;
using namespace AITest;

namespace {

using MovementBehaviors = BehaviorFixture;

// Length of a ground-plane vector; Vector2's y holds the world z throughout these tests.
float Length(const Vector2& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

} // namespace

// Behaviours are made straight from the registry and never pushed, so only the mapping from name
// to class, name and index is under test. The unique_ptr owns each one, as no controller stack
// takes it over.
TEST_F(MovementBehaviors, EveryRegistryNameOfTheseBehavioursCreatesItsClassWithItsOwnName)
{
    struct Case {
        const char* name;
        const std::type_info& type;
    };
    const Case cases[] = {
        {"Wandering", typeid(BehaviorWandering)},
        {"Goto", typeid(BehaviorGoto)},
        {"Flee", typeid(BehaviorFlee)},
        {"ReturnToSpawnPoint", typeid(BehaviorReturnToSpawnPoint)},
        {"Attack", typeid(BehaviorAttack)},
        {"AttackMelee", typeid(BehaviorAttackMelee)},
        {"AttackMeleeRunning", typeid(BehaviorAttackMeleeRunning)},
        {"AttackEvadeing", typeid(BehaviorAttackEvadeing)},
        {"Kamikaze", typeid(BehaviorKamikaze)},
        {"AttackRanged", typeid(BehaviorAttackRanged)},
        {"AttackShielded", typeid(BehaviorAttackShielded)},
        {"Turret", typeid(BehaviorTurret)},
        {"HoldGround", typeid(BehaviorHoldGround)},
    };
    AIController* controller = Controlled(MakeCharacter("owner"));
    for (const Case& c : cases) {
        std::unique_ptr<IBehavior> behavior(BehaviorRegistry::Create(c.name, controller));
        ASSERT_NE(behavior, nullptr) << c.name;
        // Dereferencing gives typeid the dynamic type, and the comparison is exact: a name mapped
        // to a base class or to a sibling behaviour fails here.
        EXPECT_EQ(typeid(*behavior), c.type) << c.name;
        EXPECT_EQ(behavior->GetName(), c.name);
        EXPECT_EQ(behavior->GetRegistryIndex(), BehaviorRegistry::IndexOf(c.name));
    }
}

// Runs whole controller updates instead of the fixture's Tick, because pushing the attack over
// "Wandering" and uncovering it again involves the controller's stack as well as the behaviour on
// top.
TEST_F(MovementBehaviors, AWalkingMeleeCreatureCoversWanderingWithItsAttackAndResumesWithRestartedTimers)
{
    Character* owner = MakeCharacter("walker", 0.0f, 0.0f, 1);
    owner->NetworkID = 3;
    owner->AIType = 2;
    AIController* controller = Controlled(owner);
    controller->Setup(2, 5);
    ASSERT_EQ(controller->GetTopBehavior()->GetName(), "Wandering");
    EXPECT_EQ(controller->GetCurrentTarget(), nullptr);
    // Two seconds on, its first pick has moved the timers.
    for (int i = 0; i < 30; ++i)
        controller->Update(0.1f);
    // Thirty updates of 0.1 s add up to 3.0 s, past the first pick of slot 3 at 2000000 + 3 *
    // 285715 = 2857145 microseconds, so one pick has been made. The pointer is kept to prove later
    // that the same object resumes, not a new one.
    auto* wandering = static_cast<BehaviorWandering*>(controller->GetTopBehavior());
    EXPECT_EQ(wandering->GetPickIndex(), 1);
    Character* enemy = MakeCharacter("enemy", 0.0f, 6.0f, 2);
    controller->SetTargetActor(enemy, AIController::kModeActor);
    controller->Update(0.1f);
    ASSERT_EQ(controller->GetStackSize(), 2u);
    EXPECT_EQ(controller->GetTopBehavior()->GetName(), "AttackMelee");
    // The target goes: the attack ends and "Wandering" starts over.
    enemy->Delete();
    controller->Update(0.1f);
    ASSERT_EQ(controller->GetStackSize(), 1u);
    EXPECT_EQ(controller->GetTopBehavior(), wandering);
    EXPECT_EQ(wandering->GetPickIndex(), 0);
    // This is the first period again. Had the timers merely continued, the later period of slot 3
    // would stand here: 2000000 + 3 * 250000 = 2750000.
    EXPECT_EQ(wandering->GetPickPeriod(), 2000000u + 3u * 285715u);
    EXPECT_EQ(controller->GetTargets().currentIndex, 1);
    EXPECT_EQ(controller->GetCurrentTarget(), nullptr);
}

// Tick zeroes both directions before running the behaviour, so a zero move afterwards means that
// none was written in that tick. The stack staying at one entry shows that no attack was pushed
// for the target.
TEST_F(MovementBehaviors, ACreatureTypeWithoutAnAttackStandsStillWhileItHasATarget)
{
    Character* owner = MakeCharacter("wanderer", 0.0f, 0.0f, 1);
    owner->AIType = 12;
    AIController* controller = Controlled(owner);
    controller->Setup(12, 5);
    controller->SetTargetActor(MakeCharacter("enemy", 0.0f, 6.0f, 2), AIController::kModeActor);
    for (int i = 0; i < 30; ++i) {
        Tick(controller);
        ASSERT_EQ(controller->GetStackSize(), 1u);
        EXPECT_EQ(owner->GetActionSet().m_moveDirection.x, 0.0f);
        EXPECT_EQ(owner->GetActionSet().m_moveDirection.y, 0.0f);
    }
}

// The slot is the low three bits of NetworkID. The first period is 2 s plus 285715 microseconds
// per slot, later ones 2 s plus 250000 per slot. A point is the owner's position plus (sin, cos)
// of the angle times a radius, so 0 degrees is +z and 90 is +x.
TEST_F(MovementBehaviors, WanderPeriodsRadiiAndPointsFollowTheSlotAndPickIndex)
{
    // There is no column for the first radius because it is 1 in every case; only the later radius
    // varies with the slot.
    struct Case {
        int32_t networkId;
        uint64_t firstPeriod, laterPeriod;
        float firstDegrees, laterDegrees, laterRadius;
    };
    // Worked for id 12: 12 & 7 = 4, so the first pick is due at 3142860. The next point lies at
    // 315 degrees and radius 2 from (3, -2), about (1.586, -0.586). For id -2 the mask gives 6,
    // where the remainder operator would give a negative slot.
    const Case cases[] = {
        {0, 2000000, 2000000, 180, 135, 4.0f},
        {12, 2000000 + 4 * 285715, 3000000, 0, 315, 2.0f},    // slot 4: 0 is +z
        {7, 2000000 + 7 * 285715, 3750000, 400, 135, 0.5f},  // slot 7: 400 degrees is 40
        {-2, 2000000 + 6 * 285715, 3500000, 225, 130, 1.0f}, // the low three bits of a negative id
    };
    for (const Case& c : cases) {
        Character* owner = MakeCharacter("owner", 3.0f, -2.0f);
        owner->NetworkID = c.networkId;
        auto* wander = static_cast<BehaviorWandering*>(Pushed(owner, "Wandering"));
        AIController* controller = owner->m_aiController;
        const float first = c.firstDegrees * 0.017453292f;
        EXPECT_EQ(wander->GetPickPeriod(), c.firstPeriod) << c.networkId;
        // Due time and period are equal only because the behaviour is pushed while the
        // controller's clock still reads 0.
        EXPECT_EQ(wander->GetNextPick(), c.firstPeriod) << c.networkId;
        EXPECT_NEAR(wander->GetWanderPoint().x, 3.0f + std::sin(first), 1e-5f) << c.networkId;
        EXPECT_NEAR(wander->GetWanderPoint().y, -2.0f + std::cos(first), 1e-5f) << c.networkId;
        // One tick short of the pick the point stays; at the pick the next one is made.
        controller->SetClock(c.firstPeriod - 1);
        Tick(controller);
        EXPECT_EQ(wander->GetPickIndex(), 0);
        controller->SetClock(c.firstPeriod);
        Tick(controller);
        const float later = c.laterDegrees * 0.017453292f;
        EXPECT_EQ(wander->GetPickIndex(), 1);
        EXPECT_EQ(wander->GetPickPeriod(), c.laterPeriod) << c.networkId;
        EXPECT_NEAR(wander->GetWanderPoint().x, 3.0f + std::sin(later) * c.laterRadius, 1e-5f) << c.networkId;
        EXPECT_NEAR(wander->GetWanderPoint().y, -2.0f + std::cos(later) * c.laterRadius, 1e-5f) << c.networkId;
        owner->LeaveAI();
    }
}

// With exactly one second left the owner still walks; one microsecond less and it stops, though it
// goes on facing somewhere.
TEST_F(MovementBehaviors, AWandererStandsStillInTheLastSecondBeforeAPick)
{
    Character* owner = MakeCharacter("owner");
    auto* wander = static_cast<BehaviorWandering*>(Pushed(owner, "Wandering"));
    AIController* controller = owner->m_aiController;
    struct Case {
        // Kept in falling order so that the clock only moves forward. No case reaches 0, so no
        // pick is made and GetNextPick stays the same for the whole loop.
        uint64_t beforePick;
        bool moves;
    } cases[] = {{1000000, true}, {999999, false}, {1, false}};
    for (const Case& c : cases) {
        controller->SetClock(wander->GetNextPick() - c.beforePick);
        Tick(controller);
        EXPECT_EQ(Length(owner->GetActionSet().m_moveDirection) > 0.0f, c.moves) << c.beforePick;
        EXPECT_GT(Length(owner->GetActionSet().m_facingDirection), 0.0f);
    }
}

// Distribution 0 takes SpawnRadius as the leash; 1 and 2 take half the side of a square of
// AreaSize, so 36 gives 3 and 100 gives 5.
TEST_F(MovementBehaviors, TheLeashOfEachDistributionTypeSendsTheCreatureHomeAndNoSpawnerNeverLeashes)
{
    struct Case {
        int32_t distribution;
        float radius, area;
        float leash;
    };
    // The unused value of each row would give another answer: type 1 has a radius of 0, and type 2
    // a radius of 9 against the expected 5.
    const Case cases[] = {{0, 3.0f, 0.0f, 3.0f}, {1, 0.0f, 36.0f, 3.0f}, {2, 9.0f, 100.0f, 5.0f}};
    for (const Case& c : cases) {
        auto* spawner = Make<CreatureSpawner>("spawner");
        spawner->Pos = {10.0f, 0.0f, 10.0f};
        spawner->DistributionType = c.distribution;
        spawner->SpawnRadius = c.radius;
        spawner->AreaSize = c.area;
        EXPECT_FLOAT_EQ(BehaviorWandering::LeashRadius(*spawner), c.leash);
        // The owner stands on the +x side of the spawner, a hundredth of a unit inside or outside
        // the leash.
        for (float beyond : {-0.01f, 0.01f}) {
            Character* owner = MakeCharacter("owner", 10.0f + c.leash + beyond, 10.0f);
            owner->m_spawner = spawner;
            auto* wander = static_cast<BehaviorWandering*>(Pushed(owner, "Wandering"));
            AIController* controller = owner->m_aiController;
            // Set after Pushed, which forces kModeActor. The check below shows that sending the
            // creature home leaves the targeting mode alone.
            controller->GetTargets().mode = AIController::kModeEnemyInCone;
            // The clock is moved to the due time so that this single tick makes a pick, the moment
            // at which the leash is tested.
            controller->SetClock(wander->GetNextPick());
            Tick(controller);
            const bool leashed = beyond > 0.0f;
            EXPECT_EQ(controller->GetTopBehavior()->GetName(), leashed ? "ReturnToSpawnPoint" : "Wandering")
                << c.distribution << " " << beyond;
            EXPECT_EQ(controller->GetTargets().mode, AIController::kModeEnemyInCone);
            owner->m_spawner = nullptr;
            owner->LeaveAI();
        }
    }
    // Far from the origin, so a leash measured from a default position would show up as a second
    // behaviour on the stack.
    Character* free = MakeCharacter("free", 500.0f, 500.0f);
    auto* wander = static_cast<BehaviorWandering*>(Pushed(free, "Wandering"));
    free->m_aiController->SetClock(wander->GetNextPick());
    Tick(free->m_aiController);
    EXPECT_EQ(free->m_aiController->GetStackSize(), 1u);
}

TEST_F(MovementBehaviors, TheWayHomeWaitsBySlotArrivesNearTheSpawnerAndGivesUpAfterFiveSeconds)
{
    auto* spawner = Make<CreatureSpawner>("spawner");
    spawner->Pos = {0.0f, 0.0f, 0.0f};
    Character* owner = MakeCharacter("owner", 0.0f, 20.0f);
    owner->NetworkID = 10;  // slot 2
    owner->m_spawner = spawner;
    auto* home = static_cast<BehaviorReturnToSpawnPoint*>(Pushed(owner, "ReturnToSpawnPoint"));
    AIController* controller = owner->m_aiController;
    // Half a second plus 285715 microseconds for each slot: 10 & 7 = 2 gives 1071430.
    const uint64_t start = 2 * 285715 + 500000;
    EXPECT_EQ(home->GetStartTime(), start);
    struct Case {
        uint64_t clock;
        // Both limits are exclusive: at the start time itself it still waits, and at exactly five
        // seconds after it, 6071430, it still walks. It faces home even while waiting. The owner
        // never moves, since Tick only writes directions, so the facing stays at -20.
        bool walks, done;
    } cases[] = {{start, false, false}, {start + 1, true, false}, {start + 5000000, true, false}};
    for (const Case& c : cases) {
        controller->SetClock(c.clock);
        Tick(controller);
        EXPECT_EQ(owner->GetActionSet().m_moveDirection.y < 0.0f, c.walks) << c.clock;
        EXPECT_FLOAT_EQ(owner->GetActionSet().m_facingDirection.y, -20.0f);
        EXPECT_EQ(home->IsDone(), c.done);
    }
    controller->SetClock(start + 5000001);
    Tick(controller);
    // Tick has popped the finished behaviour, so the end is read from the stack size and `home` is
    // not used again.
    EXPECT_EQ(controller->GetStackSize(), 0u);
    // Arrival: within max(0.8, half the width + 0.2) of the spawner.
    struct Arrival {
        float width, distance;
        bool done;
    } arrivals[] = {{0.5f, 0.79f, true}, {0.5f, 0.81f, false}, {2.0f, 1.19f, true}, {2.0f, 1.21f, false}};
    // Width 0.5 gives max(0.8, 0.45) = 0.8, width 2 gives max(0.8, 1.2) = 1.2. The clock is not
    // advanced after each push, so arrival is noticed even during the starting wait.
    for (const Arrival& a : arrivals) {
        owner->CharSize.x = a.width;
        owner->Pos = {0.0f, 0.0f, a.distance};
        Pushed(owner, "ReturnToSpawnPoint");
        Tick(controller);
        EXPECT_EQ(controller->GetStackSize(), a.done ? 0u : 1u) << a.width << " " << a.distance;
        // A case that has not arrived leaves its behaviour on the stack; it is cleared so that the
        // next case counts from 0.
        controller->SetBehavior(nullptr, nullptr);
    }
    // Without a spawner there is no way home.
    owner->m_spawner = nullptr;
    Pushed(owner, "ReturnToSpawnPoint");
    Tick(controller);
    EXPECT_EQ(controller->GetStackSize(), 0u);
}

// The parameter text holds goal x, goal z, a third value and the time limit. "Goto" is pushed over
// "Wandering", which must come back on top when it ends.
TEST_F(MovementBehaviors, GotoPushedWithAGoalKeepsItAndSteersAlongItsOwnPath)
{
    Character* owner = MakeCharacter("owner", 0.5f, 0.5f);
    Pushed(owner, "Wandering");
    auto* go = static_cast<BehaviorGoto*>(Pushed(owner, "Goto", nullptr, "8.5,4.5,7,0.5"));
    AIController* controller = owner->m_aiController;
    ASSERT_EQ(controller->GetTopBehavior(), go);
    // The goal of the text, not the point 2 units ahead; the limit raised to 1 s.
    EXPECT_FLOAT_EQ(go->GetGoal().x, 8.5f);
    EXPECT_FLOAT_EQ(go->GetGoal().y, 4.5f);
    EXPECT_FLOAT_EQ(go->GetThirdValue(), 7.0f);
    EXPECT_FLOAT_EQ(go->GetTimeLimit(), 1.0f);
    const PathRequest& path = go->GetPath();
    EXPECT_EQ(path.repathNow, 0);
    EXPECT_EQ(path.unusable, 0);
    EXPECT_GT(path.stepCount, 0);
    // The manager's record is not the one it walks.
    EXPECT_NE(&path, controller->GetPathRequest());
    Tick(controller, 0.5f);
    // The expected point is rebuilt with the path functions: project the owner's position onto the
    // path, then advance by PFTargetOffset. The move direction is that point minus the position
    // (0.5, 0.5).
    const Vector2 steer = AdvanceAlongPath(ProjectOntoPath({0.5f, 0.5f}, path), owner->PFTargetOffset);
    EXPECT_NEAR(owner->GetActionSet().m_moveDirection.x, steer.x - 0.5f, 1e-5f);
    EXPECT_NEAR(owner->GetActionSet().m_moveDirection.y, steer.y - 0.5f, 1e-5f);
    // Arrival ends it; the time limit would have too.
    owner->Pos = {8.0f, 0.0f, 4.2f};
    // The two ticks bring the running time to 0.6 s, below the limit of 1 s, so it is arrival that
    // pops it, about 0.58 units from the goal.
    Tick(controller, 0.1f);
    EXPECT_EQ(controller->GetTopBehavior()->GetName(), "Wandering");
}

// The limit from the text is kept between 1 and 60 seconds: 0.5 becomes 1, 3 stays, 100 ends at
// 60. The goal at (40, 40) is too far away for arrival to end any case first.
TEST_F(MovementBehaviors, GotoEndsAtItsTimeLimitOfAtLeastOneSecondOrAfterSixtySeconds)
{
    struct Case {
        const char* params;
        float lastRunning;  // still running at this time, done a tick later
    } cases[] = {{"40,40,0,0.5", 1.0f}, {"40,40,0,3", 3.0f}, {"40,40,0,100", 60.0f}};
    for (const Case& c : cases) {
        Character* owner = MakeCharacter("owner");
        IBehavior* go = Pushed(owner, "Goto", nullptr, c.params);
        // A quarter second is exact in binary, so the next tick lands precisely on the limit,
        // where it must still run; the 0.01 s after that takes it past.
        go->SetTimeRunning(c.lastRunning - 0.25f);
        Tick(owner->m_aiController, 0.25f);
        EXPECT_FALSE(go->IsDone()) << c.params;
        EXPECT_EQ(owner->m_aiController->GetStackSize(), 1u) << c.params;
        Tick(owner->m_aiController, 0.01f);
        EXPECT_EQ(owner->m_aiController->GetStackSize(), 0u) << c.params;
        owner->LeaveAI();
    }
    // Without parameters it heads 2 units ahead.
    Character* owner = MakeCharacter("ahead", 1.0f, 1.0f);
    owner->SetYaw(90.0f);
    // Yaw 90 faces +x, so two units ahead of (1, 1) is (3, 1).
    auto* go = static_cast<BehaviorGoto*>(Pushed(owner, "Goto"));
    EXPECT_NEAR(go->GetGoal().x, 3.0f, 1e-4f);
    EXPECT_NEAR(go->GetGoal().y, 1.0f, 1e-4f);
}

// State is written once as four words and then not again while nothing changes. The reading side
// accepts the full four words or ignores the message.
TEST_F(MovementBehaviors, GotoStateCrossesOnceAndAClientsCopySteersStraight)
{
    Character* host = MakeCharacter("host", 0.5f, 0.5f);
    IBehavior* go = Pushed(host, "Goto", nullptr, "8.5,4.5,7,3");
    std::vector<uint32_t> words;
    go->WriteState(words);
    ASSERT_EQ(words.size(), 4u);
    std::vector<uint32_t> later;
    go->WriteState(later);
    EXPECT_TRUE(later.empty());
    Character* client = MakeCharacter("client", 2.0f, 0.0f);
    AIController* controller = Controlled(client);
    // Created without being pushed, so no parameters reach it and its goal is still 0 until the
    // words are read.
    std::unique_ptr<IBehavior> copy(BehaviorRegistry::Create("Goto", controller));
    copy->ReadState({words[0], words[1], words[2]});  // three words change nothing
    EXPECT_FLOAT_EQ(static_cast<BehaviorGoto*>(copy.get())->GetGoal().x, 0.0f);
    copy->ReadState(words);
    auto* goto_ = static_cast<BehaviorGoto*>(copy.get());
    EXPECT_FLOAT_EQ(goto_->GetGoal().x, 8.5f);
    EXPECT_FLOAT_EQ(goto_->GetThirdValue(), 7.0f);
    EXPECT_FLOAT_EQ(goto_->GetTimeLimit(), 3.0f);
    copy->Update(0.1f);
    // Goal minus position, (8.5, 4.5) - (2, 0), with no path in between.
    EXPECT_FLOAT_EQ(client->GetActionSet().m_moveDirection.x, 6.5f);
    EXPECT_FLOAT_EQ(client->GetActionSet().m_moveDirection.y, 4.5f);
    client->LeaveAI();
}

// The move aims at a point nine target distances beyond the owner: at distance 4 it is 36 along
// +z. Fading starts strictly beyond 10 units, so 10 itself does not fade.
TEST_F(MovementBehaviors, FleeRunsStraightAwayNeverEndsWhileItsTargetLivesAndFadesOutBeyondTenUnits)
{
    Character* enemy = MakeCharacter("enemy", 0.0f, 0.0f, 2);
    Character* owner = MakeCharacter("owner", 0.0f, 4.0f, 1);
    IBehavior* flee = Pushed(owner, "Flee", enemy);
    AIController* controller = owner->m_aiController;
    struct Case {
        float distance;
        bool fades;
    } cases[] = {{4.0f, false}, {10.0f, false}, {10.01f, true}, {11.0f, true}};
    for (const Case& c : cases) {
        owner->Pos = {0.0f, 0.0f, c.distance};
        Tick(controller);
        EXPECT_FALSE(flee->IsDone());
        // Nine target distances beyond the owner.
        EXPECT_NEAR(owner->GetActionSet().m_moveDirection.y, 9.0f * c.distance, 1e-3f);
        // Tick clears the requested mask and the log beforehand, so a fade seen here was asked for
        // in this very tick. Ids leaves out ACTION_MOVE, which keeps the walking out of the
        // comparison.
        EXPECT_EQ(owner->GetActionSet().IsRequested(Actions::ACTION_FADE_OUT), c.fades) << c.distance;
        EXPECT_EQ(Ids() == std::vector<int32_t>{Actions::ACTION_FADE_OUT}, c.fades) << c.distance;
    }
    // Losing the target is what ends it; the same tick pops it and leaves the stack empty.
    enemy->Delete();
    Tick(controller);
    EXPECT_EQ(controller->GetStackSize(), 0u);
}
