// The 30 rules over one owner and its target, and the argument reader.
#include "AITestSupport.h"

#include "game/ai/AIRule.h"

using namespace Tessaly;
using namespace AITest;

namespace {

// What the controller's current target is for a case.
// The three map actors: destroyable at full health, destroyable with any damage, sturdy and damaged.
enum class Target { None, Ahead5, Ahead15, Close, Side, Point5, Dead, Deleted, Crate, DamagedCrate, DamagedWall };
// What the stack holds: a top running for 3 s, the same top done, or nothing.
enum class Stack { Running, Done, Empty };

class RuleTest : public AIFixture {
protected:
    void SetUp() override
    {
        AIFixture::SetUp();
        InstallRecorders();
        owner = MakeCharacter("owner");
        owner->Stage = 2;
        owner->m_maxHealth = 100.0f;
        // 40 of 100 is 0.4 as a fraction. The expected answers in the rule table rest on these
        // numbers and on stage 2, so a change here means going through the table again.
        owner->Health = 40.0f;
        controller = Controlled(owner);
    }
    // The owner leaves the AI while the fixture is still up. The base class comes last, in the
    // reverse order of SetUp.
    void TearDown() override
    {
        owner->LeaveAI();
        AIFixture::TearDown();
    }
    // Builds the stack and then the targets from scratch, so a case can't inherit anything from
    // the one before it. The owner's stage and health stay as SetUp left them.
    void Arrange(Target target, Stack stack)
    {
        controller->SetBehavior(stack == Stack::Empty ? nullptr : "Wandering", nullptr);
        // Null for Stack::Empty, where there is no top to give a time to or to mark as done.
        if (IBehavior* top = controller->GetTopBehavior()) {
            // Set by hand instead of by ticking, so the time rules compare against exactly 3.
            top->SetTimeRunning(3.0f);
            if (stack == Stack::Done)
                top->SetDone();
        }
        controller->ClearTargets();
        switch (target) {
        case Target::None: break;
        case Target::Ahead5: controller->SetTargetActor(At("ahead5", 0.0f, 5.0f), 1); break;
        case Target::Ahead15: controller->SetTargetActor(At("ahead15", 0.0f, 15.0f), 1); break;
        case Target::Close: controller->SetTargetActor(At("close", 0.0f, 2.0f), 1); break;
        case Target::Side: controller->SetTargetActor(At("side", 2.0f, 0.0f), 1); break;
        // A target with a position but no actor. TargetIsWithinRange can measure the 5 to it,
        // while TargetIsDeadOrGone finds nobody who could be dead and answers false.
        case Target::Point5: controller->GetTargets().SetPosition({0.0f, 5.0f}, 9); break;
        case Target::Dead: {
            Character* dead = At("dead", 0.0f, 5.0f);
            dead->m_dead = true;
            controller->SetTargetActor(dead, 1);
            break;
        }
        case Target::Crate:
        case Target::DamagedCrate:
        case Target::DamagedWall: {
            auto* actor = Make<MapActor>("map actor");
            actor->Pos = {0.0f, 0.0f, 5.0f};
            actor->Destroyable = target != Target::DamagedWall;
            // Half a point below the initial health is enough to count as damaged. For
            // TargetIsDeadOrGone that makes the destroyable crate true, while the wall stays false
            // because it can't be destroyed.
            actor->Health = target == Target::Crate ? actor->InitialHealth : actor->InitialHealth - 0.5f;
            controller->SetTargetActor(actor, 1);
            break;
        }
        case Target::Deleted: {
            // Deleted after it was set and read, so the rule meets a target that vanished in the
            // meantime. The target rules tried with it in the table answer as they do for
            // Target::None.
            Character* gone = MakeCharacter("gone", 0.0f, 5.0f);
            controller->SetTargetActor(gone, 1);
            EXPECT_NE(controller->GetCurrentTarget(), nullptr);  // read once, as a tick would
            gone->Delete();
            break;
        }
        }
    }
    Character* At(const char* name, float x, float z) { return MakeCharacter(name, x, z, 1); }

    Character* owner = nullptr;
    AIController* controller = nullptr;
};

} // namespace

TEST_F(RuleTest, EveryRuleAnswersByItsTermsWithTheArgumentsInEitherOrder)
{
    struct Case {
        // The plain health rules compare points, but HealthIsWithinRange compares the fraction of
        // the maximum: 0.4 lies between 0.25 and 0.5, and far outside 25 to 50.
        const char* rule;
        // Range pairs may come in either order, so "6,4" equals "4,6". In the view rule the first
        // number is the full angle, half to each side: 90 leaves out the actor at the side, which
        // is 90 degrees off, because the limit is 45, while 181 lets it in with 90.5. The second
        // is a maximum distance: 3 shuts out the actor at 5, and 0 sets no limit. In the melee
        // rule an angle of 0 skips the angle test.
        const char* arguments;
        // With no target, or a deleted one, the range rules are false and their "Not" forms are
        // true, so a true "Not" rule doesn't prove that there is a target.
        Target target;
        // The time rules include their limit: at 3 s both TimeRunningIsHigherThan and
        // TimeRunningIsLowerThan are true for "3". Health and stage are strict, so
        // HealthIsHigherThan is false for "40" at 40. With an empty stack there is no time to
        // compare, and even a limit of 0 answers false.
        Stack stack;
        bool expected;
    } cases[] = {
        {"True", "", Target::None, Stack::Empty, true},
        {"Done", "", Target::None, Stack::Empty, false},
        {"Done", "", Target::None, Stack::Running, false},
        {"Done", "", Target::None, Stack::Done, true},
        {"StageIs", "2", Target::None, Stack::Running, true},
        {"StageIs", "3", Target::None, Stack::Running, false},
        {"StageIsNot", "2", Target::None, Stack::Running, false},
        {"StageIsHigherThan", "1", Target::None, Stack::Running, true},
        {"StageIsHigherThan", "2", Target::None, Stack::Running, false},
        {"StageIsLowerThan", "3", Target::None, Stack::Running, true},
        {"StageIsLowerThan", "2", Target::None, Stack::Running, false},
        {"StageIsHigherEqThan", "2", Target::None, Stack::Running, true},
        {"StageIsLowerEqThan", "2", Target::None, Stack::Running, true},
        {"StageIsLowerEqThan", "1", Target::None, Stack::Running, false},
        {"HealthIs", "40", Target::None, Stack::Running, true},
        {"HealthIsHigherThan", "40", Target::None, Stack::Running, false},
        {"HealthIsHigherThan", "39", Target::None, Stack::Running, true},
        {"HealthIsLowerThan", "50", Target::None, Stack::Running, true},
        {"HealthIsHigherEqThan", "40", Target::None, Stack::Running, true},
        {"HealthIsLowerEqThan", "40", Target::None, Stack::Running, true},
        {"HealthIsLowerEqThan", "39", Target::None, Stack::Running, false},
        {"HealthIsWithinRange", "0.25,0.5", Target::None, Stack::Running, true},
        {"HealthIsWithinRange", "0.5,0.25", Target::None, Stack::Running, true},
        {"HealthIsWithinRange", "25,50", Target::None, Stack::Running, false},
        {"TargetWithinRange", "4,6", Target::Ahead5, Stack::Running, true},
        {"TargetWithinRange", "6,4", Target::Ahead5, Stack::Running, true},
        {"TargetWithinRange", "5.5,6", Target::Ahead5, Stack::Running, false},
        {"TargetWithinRange", "4,6", Target::None, Stack::Running, false},
        {"TargetWithinRange", "4,6", Target::Deleted, Stack::Running, false},
        {"TargetIsFurtherThan", "10", Target::Ahead5, Stack::Running, false},
        {"TargetIsFurtherThan", "10", Target::Ahead15, Stack::Running, true},
        {"TargetIsCloserThan", "10", Target::Ahead5, Stack::Running, true},
        {"TargetIsCloserThan", "10", Target::Ahead15, Stack::Running, false},
        {"TargetIsCloserThan", "10", Target::Deleted, Stack::Running, false},
        {"TargetIsDeadOrGone", "", Target::None, Stack::Running, false},
        {"TargetIsDeadOrGone", "", Target::Ahead5, Stack::Running, false},
        {"TargetIsDeadOrGone", "", Target::Dead, Stack::Running, true},
        {"TargetIsDeadOrGone", "", Target::Point5, Stack::Running, false},
        {"TargetIsDeadOrGone", "", Target::Deleted, Stack::Running, false},
        {"TargetIsDeadOrGone", "", Target::Crate, Stack::Running, false},
        {"TargetIsDeadOrGone", "", Target::DamagedCrate, Stack::Running, true},
        {"TargetIsDeadOrGone", "", Target::DamagedWall, Stack::Running, false},
        {"TargetIsWithinRange", "1,6", Target::Ahead5, Stack::Running, true},
        {"TargetIsWithinRange", "6,1", Target::Ahead5, Stack::Running, true},
        {"TargetIsWithinRange", "1,4", Target::Ahead5, Stack::Running, false},
        {"TargetIsWithinRange", "6,8", Target::Ahead5, Stack::Running, false},
        {"TargetIsWithinRange", "1,6", Target::Point5, Stack::Running, true},
        {"TargetIsWithinViewRange", "90,0", Target::Ahead5, Stack::Running, true},
        {"TargetIsWithinViewRange", "90,0", Target::Side, Stack::Running, false},
        {"TargetIsWithinViewRange", "181,0", Target::Side, Stack::Running, true},
        {"TargetIsWithinViewRange", "90,3", Target::Ahead5, Stack::Running, false},
        {"TargetIsWithinMeleeRange", "0", Target::Close, Stack::Running, true},
        {"TargetIsWithinMeleeRange", "0", Target::Side, Stack::Running, true},
        {"TargetIsWithinMeleeRange", "90", Target::Side, Stack::Running, false},
        {"TargetIsWithinMeleeRange", "0", Target::Ahead5, Stack::Running, false},
        {"TargetIsWithinShootingRange", "0", Target::Ahead5, Stack::Running, true},
        {"TargetIsWithinShootingRange", "90", Target::Side, Stack::Running, false},
        {"TargetIsNotWithinRange", "1,6", Target::None, Stack::Running, true},
        {"TargetIsNotWithinRange", "1,6", Target::Ahead5, Stack::Running, false},
        {"TargetIsNotWithinRange", "1,6", Target::Deleted, Stack::Running, true},
        {"TargetIsNotWithinViewRange", "90,0", Target::None, Stack::Running, true},
        {"TargetIsNotWithinViewRange", "90,0", Target::Side, Stack::Running, true},
        {"TargetIsNotWithinMeleeRange", "0", Target::None, Stack::Running, true},
        {"TargetIsNotWithinMeleeRange", "0", Target::Close, Stack::Running, false},
        {"TargetIsNotWithinShootingRange", "0", Target::None, Stack::Running, true},
        {"TimeRunningIsHigherThan", "3", Target::None, Stack::Running, true},
        {"TimeRunningIsHigherThan", "3.5", Target::None, Stack::Running, false},
        {"TimeRunningIsHigherThan", "0", Target::None, Stack::Empty, false},
        {"TimeRunningIsLowerThan", "3", Target::None, Stack::Running, true},
        {"TimeRunningIsLowerThan", "2", Target::None, Stack::Running, false},
        {"TimeRunningIs", "4,2", Target::None, Stack::Running, true},
        {"TimeRunningIs", "4,3.5", Target::None, Stack::Running, false},
        {"Time", "3", Target::None, Stack::Running, true},
        {"Time", "4", Target::None, Stack::Running, false},
    };
    for (const Case& c : cases) {
        Arrange(c.target, c.stack);
        // CheckRule takes the rule's name and the raw argument text, so each row also goes through
        // the lookup and the argument reader.
        EXPECT_EQ(controller->CheckRule(c.rule, c.arguments), c.expected) << c.rule << "(" << c.arguments << ")";
    }
}

TEST_F(RuleTest, ArgumentsAreReadInOrderUpToTheRulesCountAndMissingOnesAreZero)
{
    // Find looks rules up in this table. This test doesn't go through CheckRule, so it fills the
    // table itself first.
    AIRuleTable::Build();
    struct Case {
        const char* rule;
        const char* text;
        // What the reader must leave behind. "1,2,3" loses its third number because the rule takes
        // two, and "7,8" its second because Time takes one. A piece that can't be read counts as 0
        // but keeps its place, so "x,4" still puts 4 second. In "(1,2)" the 1 is read and the "2)"
        // becomes 0.
        float first, second;
    } cases[] = {
        {"TimeRunningIs", "3", 3.0f, 0.0f},
        {"TimeRunningIs", "1,2,3", 1.0f, 2.0f},
        {"TimeRunningIs", "(1,2)", 1.0f, 0.0f},
        {"Time", "7,8", 7.0f, 0.0f},
        {"TimeRunningIs", "x,4", 0.0f, 4.0f},
    };
    for (const Case& c : cases) {
        // Each case owns the rule it gets from Find, so arguments read for one text don't carry
        // over to the next.
        std::unique_ptr<AIRule> rule = AIRuleTable::Find(c.rule);
        ASSERT_NE(rule, nullptr);
        AIRule::ParseArguments(*rule, c.text);
        EXPECT_EQ(rule->arguments[0], c.first) << c.text;
        EXPECT_EQ(rule->arguments[1], c.second) << c.text;
    }
    EXPECT_EQ(AIRuleTable::Find("LookAt"), nullptr);
}

TEST_F(RuleTest, EndConditionsAllRunAndAnyTrueOneEndsTheBehaviour)
{
    controller->SetBehavior("Wandering", nullptr);
    IBehavior* top = controller->GetTopBehavior();
    // The time condition stands first and is true at the first tick, 0.5 against 0.25. If checking
    // stopped there, the target condition would never run and the deleted target would stay in
    // place.
    IBehavior::AddEndCondition("TimeRunningIsHigherThan", top, "0.25");
    IBehavior::AddEndCondition("NoSuchRule", top, "");
    IBehavior::AddEndCondition("TargetIsDeadOrGone", top, "");
    // Three calls but two conditions: the unknown rule name is not added.
    EXPECT_EQ(top->GetEndConditionCount(), 2u);
    Character* gone = MakeCharacter("gone", 0.0f, 5.0f);
    controller->SetTargetActor(gone, 1);
    // Our own reference keeps the actor's memory valid after Delete, until the Release below.
    gone->AddRef();
    gone->Delete();
    top->Tick(0.5f);
    // The time condition is what ends the behaviour, since TargetIsDeadOrGone answers false for a
    // deleted target.
    EXPECT_TRUE(top->IsDone());
    // Both ran: the second dropped the deleted target.
    EXPECT_EQ(controller->GetTargets().refs[0].PeekActor(), nullptr);
    gone->Release();
    // A sub-behaviour's time conditions read the top's time; its own stays 0.
    controller->SetBehavior("Wandering", nullptr);
    // Fetched again because SetBehavior replaced the old top. The new one starts with its time at
    // 0.
    top = controller->GetTopBehavior();
    IBehavior* sub = IBehavior::AddSubBehavior(nullptr, top, "Flee");
    ASSERT_NE(sub, nullptr);
    IBehavior::AddEndCondition("TimeRunningIsHigherThan", sub, "1");
    // The top reaches 0.6 s here, below the limit of 1, and 1.2 s with the second tick. The
    // sub-behaviour isn't ticked directly: its conditions are checked as part of the top's tick.
    top->Tick(0.6f);
    EXPECT_FALSE(sub->IsDone());
    top->Tick(0.6f);
    EXPECT_TRUE(sub->IsDone());
    EXPECT_EQ(sub->GetTimeRunning(), 0.0f);
    // A behaviour name without a factory gives null, so the result of AddSubBehavior has to be
    // tested before use.
    EXPECT_EQ(IBehavior::AddSubBehavior(nullptr, top, "LookAt"), nullptr);
}
