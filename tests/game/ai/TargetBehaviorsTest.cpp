// The registry's classes, and the target behaviours over the small AI tree: "AttackTarget" with its
// parameter texts, defaults by action id, cone, ranges, counted attacks and action parameter;
// "FleeFromTarget"; "FollowTarget" between its two distances; "LookAtTarget" with its look modes;
// and the state words of the two that replicate.
#include "BehaviorTestSupport.h"
#include "tests/support/LogCapture.h"

#include "game/actions/ActionData.h"
#include "game/ai/TargetBehaviors.h"

#include <cmath>

using namespace Tessaly;
using namespace AITest;

namespace {

constexpr float kDegree = 0.017453292f;

class TargetBehaviors : public BehaviorFixture {
protected:
    // An owner of creature type 5 at the origin facing +z with melee reach 2.5 and shot range 12;
    // the type's melee cone is 30 degrees and its charge band 3 to 8.
    Character* Owner()
    {
        Character* owner = MakeCharacter("owner", 0.0f, 0.0f, 1);
        owner->CreatureType = 5;
        owner->MeleeRange = 2.5f;
        owner->ShootRange = 12.0f;
        owner->GetActionSet().SetOwner(owner);
        Controlled(owner)->GetPathRequest()->unusable = 1;
        if (!actions->GetActionData(5, Actions::ACTION_MELEE)) {
            actions->RegisterAction(Actions::ACTION_MELEE, 5)->SetParam(2, 30.0f);
            Actions::ActionData* charge = actions->RegisterAction(Actions::ACTION_CHARGE, 5);
            charge->SetParam(4, 3.0f);
            charge->SetParam(5, 8.0f);
        }
        return owner;
    }
    // The non-move requests of the last tick.
    static std::vector<Requested> Requests()
    {
        std::vector<Requested> seen;
        for (const Requested& r : Log())
            if (r.id != Actions::ACTION_MOVE)
                seen.push_back(r);
        return seen;
    }
};

} // namespace

TEST_F(TargetBehaviors, EveryRegistryNameOfTheseBehavioursCreatesItsClassWithItsOwnName)
{
    struct Case {
        const char* registryName;
        const char* ownName;
    };
    const Case cases[] = {
        {"AttackTarget", "AttackTarget"},
        {"FleeFromTarget", "FleeFromTarget"},
        {"FollowTarget", "GotoTarget"},
        {"LookAtTarget", "LookAt"},
        {"AIPlayer", "AIPlayer"},
        {"FollowFriends", "FollowFriends"},
        {"FollowScript", "FollowScript"},
    };
    AIController* controller = Controlled(MakeCharacter("owner"));
    for (const Case& c : cases) {
        std::unique_ptr<IBehavior> behavior(BehaviorRegistry::Create(c.registryName, controller));
        ASSERT_NE(behavior, nullptr) << c.registryName;
        EXPECT_EQ(behavior->GetName(), c.ownName);
        EXPECT_EQ(behavior->GetRegistryIndex(), BehaviorRegistry::IndexOf(c.registryName));
    }
}

TEST_F(TargetBehaviors, EachOfTheTwentyTwoRegistryNamesMakesABehaviourWithItsIndex)
{
    AIController* controller = Controlled(MakeCharacter("owner"));
    int32_t made = 0;
    for (int32_t index = 0; BehaviorRegistry::NameOf(index); ++index) {
        std::unique_ptr<IBehavior> behavior(BehaviorRegistry::Create(BehaviorRegistry::NameOf(index), controller));
        ASSERT_NE(behavior, nullptr) << BehaviorRegistry::NameOf(index);
        EXPECT_EQ(behavior->GetRegistryIndex(), index);
        ++made;
    }
    EXPECT_EQ(made, 22);
}

TEST_F(TargetBehaviors, AttackTargetReadsItsTextAndFillsTheDefaultsOfItsActionId)
{
    struct Case {
        const char* text;
        int32_t id, count, movement;
        float minimum, maximum, degrees;
    };
    const Case cases[] = {
        {"", 6, 1, 0, 0.0f, 2.5f, 30.0f},
        {"6,3", 6, 3, 0, 0.0f, 2.5f, 30.0f},
        {"6,0", 6, 1, 0, 0.0f, 2.5f, 30.0f},               // a count of 0 still runs once
        {"46,2,1,0,4,0", 46, 2, 1, 0.0f, 2.5f, 30.0f},     // melee: no minimum, MeleeRange
        {"47,1,2,20,0,1.5", 47, 1, 2, 0.0f, 1.5f, 20.0f},  // given values stay
        {"7", 7, 1, 0, 0.0f, 12.0f, 15.0f},                // shots: ShootRange, 15 degrees
        {"38,1,2,0,3", 38, 1, 2, 3.0f, 12.0f, 15.0f},
        {"39", 39, 1, 0, 0.0f, 0.0f, 0.0f},                // past the four secondary shots: none
        {"5", 5, 1, 0, 3.0f, 8.0f, 15.0f},                 // charge: the band and 15 degrees
        {"5,1,0,10,1,2", 5, 1, 0, 1.0f, 2.0f, 10.0f},
        {"9,2,1,45,1,5", 9, 2, 1, 1.0f, 5.0f, 45.0f},      // others: no defaults
        {"9", 9, 1, 0, 0.0f, 0.0f, 0.0f},
    };
    Character* owner = Owner();
    for (const Case& c : cases) {
        auto* attack = static_cast<BehaviorAttackTarget*>(BehaviorRegistry::Create("AttackTarget", owner->m_aiController));
        attack->SetParams(c.text);
        EXPECT_EQ(attack->GetActionId(), c.id) << c.text;
        EXPECT_EQ(attack->GetRemaining(), c.count) << c.text;
        EXPECT_EQ(attack->GetMovement(), c.movement) << c.text;
        EXPECT_FLOAT_EQ(attack->GetMinimumRange(), c.minimum) << c.text;
        EXPECT_FLOAT_EQ(attack->GetMaximumRange(), c.maximum) << c.text;
        EXPECT_NEAR(attack->GetMaximumAngle(), c.degrees * kDegree, 1e-6f) << c.text;
        delete attack;
    }
}

TEST_F(TargetBehaviors, AttackTargetStrikesItsCountWaitingEachTimeForThePreviousActionToStop)
{
    Character* owner = Owner();
    Character* target = MakeCharacter("target", 0.0f, 1.0f, 2);
    Pushed(owner, "AttackTarget", target, "6,3");
    AIController* controller = owner->m_aiController;
    const uint64_t melee = Actions::ActionMask::Bit(Actions::ACTION_MELEE);
    Actions::ActionSet& set = owner->GetActionSet();
    const std::vector<Requested> strike = {{Actions::ACTION_MELEE, HeadingWord(owner), 0u}};
    for (int i = 0; i < 3; ++i) {
        set.m_runningMask = 0;
        Tick(controller);
        ASSERT_EQ(Requests(), strike) << i;
        // Once the melee is seen running nothing more is asked.
        set.m_runningMask = melee;
        Tick(controller);
        Tick(controller);
        EXPECT_TRUE(Requests().empty()) << i;
        // It stops: one strike counted in that tick, the next asked in the following one.
        set.m_runningMask = 0;
        Tick(controller);
        EXPECT_TRUE(Requests().empty()) << i;
        ASSERT_EQ(controller->GetStackSize(), i < 2 ? 1u : 0u) << i;
    }
    EXPECT_EQ(controller->GetTopBehavior(), nullptr);
}

TEST_F(TargetBehaviors, AttackTargetHandsTheWeaponsNetworkIDOnlyToTheShootingActions)
{
    struct Case {
        int32_t id;
        bool armed;
        uint32_t parameter;
    };
    const Case cases[] = {
        {7, true, 77}, {8, true, 77}, {35, true, 77}, {44, true, 77}, {6, true, 0}, {34, true, 0},
        {45, true, 0}, {9, true, 0}, {7, false, 0},
    };
    for (const Case& c : cases) {
        Character* owner = Owner();
        if (c.armed)
            Arm(owner, 77);
        const std::string text = std::to_string(c.id);
        Pushed(owner, "AttackTarget", MakeCharacter("target", 0.0f, 1.0f, 2), text.c_str());
        Tick(owner->m_aiController);
        const std::vector<Requested> expected = {{c.id, HeadingWord(owner), c.parameter}};
        EXPECT_EQ(Requests(), expected) << c.id << " " << c.armed;
        owner->LeaveAI();
    }
}

TEST_F(TargetBehaviors, AttackTargetWaitsForItsConeAndRangesByMovementMode)
{
    struct Case {
        const char* text;
        Vector2 target;
        bool requested;
        Vector2 move;  // (0, 0): stands
        bool aims;
    };
    const Case cases[] = {
        {"7,1,0", {12.0f, 0.0f}, true, {0, 0}, false},     // standing: no test at all
        {"7,1,1", {12.0f, 0.0f}, false, {0, 0}, true},     // facing: 90 degrees off the cone
        {"7,1,1", {2.0f, 20.0f}, true, {0, 0}, true},      // facing: inside the cone, range not asked
        {"7,1,2", {2.0f, 20.0f}, false, {2.0f, 20.0f}, true},  // keep range: too far, walks to it
        {"7,1,2", {0.0f, 8.0f}, true, {0, 0}, true},
        {"7,1,2,0,3", {0.0f, 2.0f}, false, {0.0f, -10.0f}, true},  // inside the minimum: steps back
    };
    for (const Case& c : cases) {
        Character* owner = Owner();
        Arm(owner, 77);
        Pushed(owner, "AttackTarget", MakeCharacter("target", c.target.x, c.target.y, 2), c.text);
        Tick(owner->m_aiController);
        EXPECT_EQ(Requests().size(), c.requested ? 1u : 0u) << c.text << " " << c.target.x;
        const Actions::ActionSet& set = owner->GetActionSet();
        EXPECT_NEAR(set.m_moveDirection.x, c.move.x, 1e-4f) << c.text << " " << c.target.x;
        EXPECT_NEAR(set.m_moveDirection.y, c.move.y, 1e-4f) << c.text << " " << c.target.x;
        const Vector2 aim = c.aims ? c.target : Vector2{0.0f, 0.0f};
        EXPECT_EQ(set.m_facingDirection.x, aim.x) << c.text;
        EXPECT_EQ(set.m_facingDirection.y, aim.y) << c.text;
        owner->LeaveAI();
    }
}

TEST_F(TargetBehaviors, AttackTargetWithAnIdOutsideTheMaskRequestsNothingAndEndsWithOneWarning)
{
    for (const char* text : {"64", "-1", "200"}) {
        TestSupport::LogCapture log;
        Character* owner = Owner();
        Pushed(owner, "AttackTarget", MakeCharacter("target", 0.0f, 1.0f, 2), text);
        Tick(owner->m_aiController);
        EXPECT_TRUE(Requests().empty()) << text;
        EXPECT_EQ(owner->m_aiController->GetStackSize(), 0u) << text;
        EXPECT_EQ(log.CountContaining("Warning"), 1) << text;
        EXPECT_TRUE(log.Has("owner")) << text;
        owner->LeaveAI();
    }
}

TEST_F(TargetBehaviors, FleeFromTargetRunsAwayOnlyWhileTheTargetIsWithinItsRadius)
{
    struct Case {
        const char* text;
        Vector2 target;
        Vector2 move;
    };
    const Case cases[] = {
        {"5", {0.0f, 4.9f}, {0.0f, 0.0f}},      // beyond 5 - 0.2
        {"5", {0.0f, 4.7f}, {0.0f, -4700.0f}},
        {"0", {3.0f, 40.0f}, {-3000.0f, -40000.0f}},  // no radius: always
        {"5", {0.0f, 0.05f}, {0.0f, 1000.0f}},  // on top of it: backwards from its facing
    };
    for (const Case& c : cases) {
        Character* owner = Owner();
        owner->m_forward = {0.0f, -1.0f};
        Pushed(owner, "FleeFromTarget", MakeCharacter("target", c.target.x, c.target.y, 2), c.text);
        for (int i = 0; i < 3; ++i)
            Tick(owner->m_aiController);
        ASSERT_EQ(owner->m_aiController->GetStackSize(), 1u);
        const Actions::ActionSet& set = owner->GetActionSet();
        EXPECT_NEAR(set.m_moveDirection.x, c.move.x, 0.01f) << c.text << " " << c.target.y;
        EXPECT_NEAR(set.m_moveDirection.y, c.move.y, 0.01f) << c.text << " " << c.target.y;
        EXPECT_EQ(set.m_facingDirection.y, c.move.y) << c.text << " " << c.target.y;
        owner->LeaveAI();
    }
}

TEST_F(TargetBehaviors, FollowTargetBacksOffFollowsAndEndsBetweenItsDistances)
{
    struct Case {
        float gap;
        bool endCondition;
        int ticksToEnd;  // of 0.5 s; 0: still running after 30
        Vector2 move;
    };
    // "2,6,10,1": near 2, far 6, ten seconds, looking at the target.
    const Case cases[] = {
        {4.0f, false, 1, {0.0f, 0.0f}},
        {4.0f, true, 21, {0.0f, 0.0f}},     // kept until past 10 s
        {1.0f, false, 0, {0.0f, -10.0f}},   // too close: backs off
        {1.79f, false, 0, {0.0f, -17.9f}},  // 2 - 0.2 is the edge
        {1.81f, false, 1, {0.0f, 0.0f}},
        {5.79f, false, 1, {0.0f, 0.0f}},    // 6 - 0.2 the other edge
        {5.81f, false, 0, {0.0f, 5.81f}},   // beyond it: follows
    };
    for (const Case& c : cases) {
        Character* owner = Owner();
        Pushed(owner, "FollowTarget", MakeCharacter("target", 0.0f, c.gap, 2), "2,6,10,1");
        AIController* controller = owner->m_aiController;
        if (c.endCondition)
            IBehavior::AddEndCondition("TimeRunningIsHigherThan", controller->GetTopBehavior(), "100");
        int ticks = 0;
        while (controller->GetStackSize() > 0 && ticks < 30 && !(c.ticksToEnd == 0 && ticks == 3)) {
            Tick(controller, 0.5f);
            ++ticks;
            if (ticks == 1) {
                const Actions::ActionSet& set = owner->GetActionSet();
                EXPECT_NEAR(set.m_moveDirection.x, c.move.x, 1e-4f) << c.gap;
                EXPECT_NEAR(set.m_moveDirection.y, c.move.y, 1e-4f) << c.gap;
                EXPECT_EQ(set.m_facingDirection.y, c.gap) << c.gap;
            }
        }
        if (c.ticksToEnd > 0) {
            EXPECT_EQ(ticks, c.ticksToEnd) << c.gap;
            EXPECT_EQ(controller->GetStackSize(), 0u) << c.gap;
        } else {
            EXPECT_EQ(controller->GetStackSize(), 1u) << c.gap;
        }
        owner->LeaveAI();
    }
}

TEST_F(TargetBehaviors, LookAtTargetLooksWhereItsModeSaysAndFixesTheModeThreePointAtItsParameters)
{
    struct Case {
        const char* text;
        Vector2 look;  // the point looked at
    };
    // The owner at (1, 2) facing +x; the target character at (5, 5) facing +z.
    const Case cases[] = {
        {"0,3,0,1,2", {5.0f, 5.0f}},
        {"1,3,0,7,-4", {7.0f, -4.0f}},
        {"2,3,0,1,-1", {1.0f, -1.0f}},  // beside the owner, which has moved to the origin
        {"3,3,0,1,2", {3.0f, 1.0f}},   // 2 ahead along +x, 1 to the side
        {"4,3,0,1,-1", {7.0f, 3.0f}},  // the offset twice
        {"5,3,0,1,2", {6.0f, 7.0f}},   // in the target's frame
        {"7,3,0,7,-4", {7.0f, -4.0f}}, // others: the offset as a point
    };
    for (const Case& c : cases) {
        Character* owner = Owner();
        owner->Pos = {1.0f, 0.0f, 2.0f};
        owner->m_forward = {1.0f, 0.0f};
        Character* target = MakeCharacter("target", 5.0f, 5.0f, 2);
        Pushed(owner, "LookAtTarget", target, c.text);
        owner->Pos = {0.0f, 0.0f, 0.0f};  // the mode-3 point stays where it was fixed
        owner->m_forward = {0.0f, 1.0f};
        Tick(owner->m_aiController);
        const Vector2 aim = owner->GetActionSet().m_facingDirection;
        EXPECT_NEAR(aim.x, c.look.x, 1e-5f) << c.text;
        EXPECT_NEAR(aim.y, c.look.y, 1e-5f) << c.text;
        owner->LeaveAI();
    }
}

TEST_F(TargetBehaviors, LookAtTargetEndsFacingWithinItsToleranceAfterTheFirstSecondOrAtItsDuration)
{
    struct Case {
        Vector2 target;
        int ticksToEnd;  // of 0.25 s
    };
    // "0,3,0.1": the target, three seconds, 0.1 radians.
    const Case cases[] = {
        {{0.5f, 10.0f}, 5},   // 0.05 rad off: the first tick past 1 s
        {{1.5f, 10.0f}, 12},  // 0.15 rad off: at 3 s
        {{10.0f, 0.0f}, 12},
    };
    for (const Case& c : cases) {
        Character* owner = Owner();
        Pushed(owner, "LookAtTarget", MakeCharacter("target", c.target.x, c.target.y, 2), "0,3,0.1");
        int ticks = 0;
        while (owner->m_aiController->GetStackSize() > 0 && ticks < 20) {
            Tick(owner->m_aiController, 0.25f);
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticksToEnd) << c.target.x;
        owner->LeaveAI();
    }
}

TEST_F(TargetBehaviors, StateWordsCrossOncePerInstanceAndAShorterListReadsWhatIsThere)
{
    Character* owner = Owner();
    AIController* controller = owner->m_aiController;
    std::unique_ptr<IBehavior> attack(BehaviorRegistry::Create("AttackTarget", controller));
    attack->SetParams("7,2,1,30,1,9");
    std::unique_ptr<IBehavior> follow(BehaviorRegistry::Create("FollowTarget", controller));
    follow->SetParams("2,6,10,1");
    using Actions::FloatWord;
    const std::vector<uint32_t> attackWords = {1, 7, 2, FloatWord(1.0f), FloatWord(9.0f), FloatWord(30.0f * kDegree)};
    const std::vector<uint32_t> followWords = {FloatWord(2.0f), FloatWord(6.0f), FloatWord(10.0f), 1};
    for (auto [behavior, expected] : {std::pair{attack.get(), attackWords}, std::pair{follow.get(), followWords}}) {
        std::vector<uint32_t> words;
        behavior->WriteState(words);
        EXPECT_EQ(words, expected) << behavior->GetName();
        behavior->WriteState(words);
        EXPECT_EQ(words, expected) << behavior->GetName();  // nothing the second time
    }
    // A copy reads a list cut short: the words present, the rest as they were.
    auto* attackCopy = static_cast<BehaviorAttackTarget*>(BehaviorRegistry::Create("AttackTarget", controller));
    attackCopy->SetParams("9");
    attackCopy->ReadState({2, 35, 4, FloatWord(1.5f)});
    EXPECT_EQ(attackCopy->GetMovement(), 2);
    EXPECT_EQ(attackCopy->GetActionId(), 35);
    EXPECT_EQ(attackCopy->GetRemaining(), 4);
    EXPECT_EQ(attackCopy->GetMinimumRange(), 1.5f);
    EXPECT_EQ(attackCopy->GetMaximumRange(), 0.0f);
    delete attackCopy;
    auto* followCopy = static_cast<BehaviorFollowTarget*>(BehaviorRegistry::Create("FollowTarget", controller));
    followCopy->SetParams("1,1,1,0");
    followCopy->ReadState({FloatWord(3.0f), FloatWord(7.0f)});
    EXPECT_EQ(followCopy->GetNear(), 3.0f);
    EXPECT_EQ(followCopy->GetFar(), 7.0f);
    EXPECT_EQ(followCopy->GetDuration(), 1.0f);
    EXPECT_EQ(followCopy->GetLook(), 0);
    delete followCopy;
    // A new instance writes again.
    std::unique_ptr<IBehavior> again(BehaviorRegistry::Create("FollowTarget", controller));
    again->SetParams("2,6,10,1");
    std::vector<uint32_t> words;
    again->WriteState(words);
    EXPECT_EQ(words, followWords);
}
