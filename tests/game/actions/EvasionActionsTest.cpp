// The evasion and movement handlers on characters with recording skinned models: the side step's
// directions, the roll's speed curve, its statistic and the slow turn it asks for, the slow turn,
// the walk to a point (its word packing, the turret's turn, backing toward the point, standing on
// it), the random animation and the shield's effect stopped once.
#include "ActionTestSupport.h"
#include "RecordingScripts.h"

#include "game/actions/ActionMotion.h"
#include "game/actions/ActionWords.h"
#include "game/online/AchievementsManager.h"
#include "tests/support/AchievementStats.h"

#include <cmath>

namespace ActionTests {
namespace {

// Drives the action handlers in small time steps and checks the directions, factors, states and
// script calls they leave behind. A test registers its action data, calls Ready, makes a
// character, puts a request in its ActionSet and calls Update. An update of zero seconds starts
// the action without using up its time, and the later ones advance it by amounts that are easy to
// trace.
class EvasionActionsTest : public ActionFixture {
protected:
    void RegisterMore() override { achievements = Tessaly::RegisterPlugin<AchievementsManager>(root); }
    void SetUp() override
    {
        // The base setup comes first because MakeAchievement dereferences achievements, which
        // stays null until RegisterMore has run.
        ActionFixture::SetUp();
        scripts = new RecordingScripts();
        TestSupport::MakeAchievement(*achievements, "Stat/RollOnFire");
    }
    void TearDown() override
    {
        // The recorder is deleted only after the base teardown, so a script call made while that
        // teardown runs still finds it alive.
        ActionFixture::TearDown();
        delete scripts;
    }
    // Parameters are written from index 0 upward, so a test that needs only a later one must fill
    // the slots before it, as the shield test does with its leading 0.0. Animations keep the order
    // of the list, which matters where a handler picks one by index.
    ActionData* With(int32_t type, int32_t id, std::vector<int32_t> animations, std::vector<float> params)
    {
        ActionData* data = Register(type, id, 5);
        for (int32_t animation : animations)
            data->AddAnimation(animation);
        for (std::size_t i = 0; i < params.size(); ++i)
            data->SetParam(int32_t(i), params[i]);
        return data;
    }
    // Request parameters travel as raw 32-bit words: a float has to go through FloatWord first,
    // while an integer such as the side is passed as it is.
    static void Ask(ActionSet& set, int32_t id, uint32_t word0, uint32_t word1)
    {
        const uint32_t words[2] = {word0, word1};
        set.Request(id, words);
    }
    int32_t Stat(const char* name) const { return TestSupport::IntStat(*achievements, name); }

    AchievementsManager* achievements = nullptr;
    RecordingScripts* scripts = nullptr;
};

TEST_F(EvasionActionsTest, AnEvasionStepsAsideByAtanOneAndAHalfWhileItKeepsLookingAhead)
{
    struct Case {
        float heading;
        uint32_t side;
        float moveX, moveZ, faceX, faceZ;
    };
    // atan(1.5) is about 56.31 degrees, with sine 0.8321 and cosine 0.5547. At heading 0, side 0
    // gives (0.8321, 0.5547) and side 1 mirrors x. At heading 90 the sum is 146.31 degrees, which
    // gives (0.5547, -0.8321).
    const Case cases[] = {
        {0.0f, 0, 0.8321f, 0.5547f, 0.0f, 1.0f},
        {0.0f, 1, -0.8321f, 0.5547f, 0.0f, 1.0f},
        {90.0f, 0, 0.5547f, -0.8321f, 1.0f, 0.0f},
    };
    With(5, ACTION_EVADE, {30, 31}, {});
    Ready();
    for (const Case& c : cases) {
        // The table gives each animation a length of 0.5 seconds and has forty entries so that
        // indices 30 and 31 fall inside it.
        Character* creature = MakeCharacter(5, std::vector<float>(40, 0.5f));
        ActionSet& set = creature->GetActionSet();
        Ask(set, ACTION_EVADE, FloatWord(c.heading), c.side);
        set.Update(0.0f, true);
        set.Update(0.1f, true);
        EXPECT_NEAR(set.m_moveDirection.x, c.moveX, 1e-4f) << c.heading << " " << c.side;
        // The direction is a two-component vector, so its y holds the world's z.
        EXPECT_NEAR(set.m_moveDirection.y, c.moveZ, 1e-4f) << c.heading << " " << c.side;
        EXPECT_NEAR(set.m_facingDirection.x, c.faceX, 1e-5f);
        EXPECT_NEAR(set.m_facingDirection.y, c.faceZ, 1e-5f);
        auto plays = TestSupport::Recorded(creature->GetSkinModel())->CallsOf(TestSupport::RecordingSkinModel::CallKind::Play);
        ASSERT_FALSE(plays.empty());
        EXPECT_EQ(plays.back().animation, c.side ? 31 : 30);
        // The elapsed time is now 0.1 + 0.5 = 0.6 seconds, past the 0.5 second animation.
        set.Update(0.5f, true);
        EXPECT_NE(StateOf(set, ACTION_EVADE), STATE_ACTIVE) << "over after its animation";
    }
}

TEST_F(EvasionActionsTest, ARollStartsAtItsSpeedFactorSlowsToNormalAndPutsOutFireCountingOnlyWhenBurningAndDriven)
{
    // The 2.0 is the speed factor at the start; the two 0.5 values come back as the words of the
    // slow turn requested at the end.
    With(96, ACTION_ROLL, {13}, {2.0f, 0.5f, 0.5f});
    ActionData* heat = With(96, ACTION_BODY_HEAT, {}, {});
    heat->Continuous = true;
    // The coupling is set on both actions so that the roll and the burning can run side by side.
    // OR-ing the bit in keeps the couples each already had.
    heat->SetCouples(heat->GetCouples() | ActionMask::Bit(ACTION_ROLL));
    ActionData* roll = manager->GetActionData(96, ACTION_ROLL);
    roll->SetCouples(roll->GetCouples() | ActionMask::Bit(ACTION_BODY_HEAT));
    SetHandler(HandlerTable::A, ACTION_BODY_HEAT, &Hold);
    Ready();
    struct Case {
        const char* what;
        float heat;
        bool burningAction, remote;
        int32_t counted;
    };
    // Counting needs three things at once: heat above 1.01 times the base, the burning action
    // running, and the character driven here. Each row after the first breaks exactly one of them.
    const Case cases[] = {
        {"burning, driven", 150.0f, true, false, 1},
        {"hot but no burning action", 150.0f, false, false, 0},
        {"at 1.01 of its base", 101.0f, true, false, 0},
        {"burning, driven elsewhere", 150.0f, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Character* player = MakeCharacter(96, std::vector<float>(40, 1.0f));
        player->m_baseBodyHeat = 100.0f;
        player->BodyHeat = c.heat;
        ActionSet& set = player->GetActionSet();
        if (c.burningAction) {
            set.Request(ACTION_BODY_HEAT);
            set.Update(0.0f, true);
        }
        // The statistic lives in the fixture and carries over from case to case, so only the
        // difference is compared.
        const int32_t before = Stat("Stat/RollOnFire");
        Ask(set, ACTION_ROLL, FloatWord(30.0f), 0);
        set.Update(0.0f, true);
        ASSERT_EQ(StateOf(set, ACTION_ROLL), STATE_ACTIVE);
        EXPECT_NEAR(player->GetHeading(), 30.0f, 1e-3f);
        set.Update(0.0f, true);
        EXPECT_FLOAT_EQ(set.m_translationFactor, 2.0f) << "twice the speed at the start";
        EXPECT_FLOAT_EQ(set.m_rotationFactor, 0.0f);
        if (c.burningAction)
            set.Request(ACTION_BODY_HEAT);
        // Animations last 1.0 second here, so 0.5 is halfway: 0.5 squared is 0.25, and 0.75 x 1 +
        // 1 = 1.75.
        set.Update(0.5f, true);
        EXPECT_FLOAT_EQ(set.m_translationFactor, 1.75f) << "(1 - 0.25) x (2 - 1) + 1 halfway";
        EXPECT_NEAR(set.m_moveDirection.x, std::sin(30.0f * 3.14159265f / 180.0f), 1e-4f);
        if (c.burningAction)
            set.Request(ACTION_BODY_HEAT);
        // Another machine drives the character from now on: the running set arrives from it.
        set.m_remoteDriven = c.remote ? 1 : 0;
        set.m_remoteMask = ActionMask::Bit(ACTION_ROLL) | (c.burningAction ? ActionMask::Bit(ACTION_BODY_HEAT) : 0);
        set.Update(0.5f, true);
        EXPECT_EQ(Stat("Stat/RollOnFire") - before, c.counted);
        EXPECT_FLOAT_EQ(player->BodyHeat, 100.0f) << "every machine puts the fire out";
        // The slow turn is looked up among the requests, so its words are read before another
        // update can consume them.
        const uint32_t* words = set.FindRequestParams(ACTION_SLOW_TURN);
        ASSERT_NE(words, nullptr);
        EXPECT_FLOAT_EQ(WordFloat(words[0]), 0.5f);
        EXPECT_FLOAT_EQ(WordFloat(words[1]), 0.5f);
        set.Reset();
    }
}

TEST_F(EvasionActionsTest, ASlowTurnScalesTheTurnRateForItsDurationThenEnds)
{
    With(5, ACTION_SLOW_TURN, {}, {});
    Ready();
    Character* creature = MakeCharacter(5);
    ActionSet& set = creature->GetActionSet();
    // The first word is the duration in seconds, the second the factor on the turn rate.
    Ask(set, ACTION_SLOW_TURN, FloatWord(0.5f), FloatWord(0.25f));
    set.Update(0.0f, true);
    set.Update(0.25f, true);
    EXPECT_FLOAT_EQ(set.m_rotationFactor, 0.25f);
    // Two steps of 0.25 add up to exactly 0.5 in binary floating point, so this lands right on the
    // limit and shows that the comparison is strict.
    set.Update(0.25f, true);
    EXPECT_EQ(StateOf(set, ACTION_SLOW_TURN), STATE_ACTIVE) << "ends only past its duration";
    set.Update(0.01f, true);
    EXPECT_NE(StateOf(set, ACTION_SLOW_TURN), STATE_ACTIVE);
}

TEST_F(EvasionActionsTest, AWalkToAPointPacksTenthsAndHundredthsAndCoversAUnitASecond)
{
    // (25.3, -4.0) in 2.5 s.
    const uint32_t target = PackHalves(253, -40);
    EXPECT_EQ(LowHalf(target), 253);
    EXPECT_EQ(HighHalf(target), -40);
    With(5, ACTION_WALK_TO, {}, {});
    With(22, ACTION_WALK_TO, {}, {});
    Ready();
    struct Case {
        int32_t type;
        float speed;
        float faceX, translation;
    };
    // The point lies along +x; the facing starts along +z.
    const Case cases[] = {
        {5, 4.0f, -1.0f, 0.25f},
        {5, 0.1f, -1.0f, 0.0f},
        {22, 0.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Character* walker = MakeCharacter(c.type);
        walker->Speed = c.speed;
        ActionSet& set = walker->GetActionSet();
        set.m_facingDirection = {0.0f, 1.0f};
        // Tenths of a unit and hundredths of a second: 100 is x = 10.0, and 250 in the low half is
        // 2.5 seconds.
        Ask(set, ACTION_WALK_TO, PackHalves(100, 0), PackHalves(250, 0));
        set.Update(0.0f, true);
        Action* walk = set.FindRunning(ACTION_WALK_TO);
        ASSERT_NE(walk, nullptr);
        EXPECT_FLOAT_EQ(walk->m_duration, 2.5f);
        set.Update(0.1f, true);
        EXPECT_NEAR(set.m_moveDirection.x, 1.0f, 1e-5f) << c.type;
        EXPECT_NEAR(set.m_facingDirection.x, c.faceX, 1e-5f) << c.type;
        EXPECT_FLOAT_EQ(set.m_translationFactor, c.translation) << c.type << " " << c.speed;
        if (c.type == 22) {
            // A quarter turn away: 2 x |cross| + (dot + 1) = 3.
            EXPECT_FLOAT_EQ(set.m_rotationFactor, 3.0f);
        } else {
            EXPECT_FLOAT_EQ(set.m_rotationFactor, 1.0f);
        }
        set.Update(2.5f, true);
        set.Update(0.0f, true);
        EXPECT_EQ(set.FindRunning(ACTION_WALK_TO), nullptr) << "over past its time";
    }
}

TEST_F(EvasionActionsTest, AWalkStandingOnItsPointKeepsItsDirectionsAndStaysPut)
{
    With(5, ACTION_WALK_TO, {}, {});
    Ready();
    Character* walker = MakeCharacter(5);
    // This is the very point requested below, since 20 and 30 tenths are 2.0 and 3.0. The offset
    // has zero length, and normalizing it would divide by zero and give NaN.
    walker->Pos = {2.0f, 0.0f, 3.0f};
    ActionSet& set = walker->GetActionSet();
    set.m_facingDirection = {0.6f, 0.8f};
    set.m_moveDirection = {0.0f, 0.0f};
    Ask(set, ACTION_WALK_TO, PackHalves(20, 30), PackHalves(100, 0));
    set.Update(0.0f, true);
    set.Update(0.1f, true);
    EXPECT_FLOAT_EQ(set.m_facingDirection.x, 0.6f);
    EXPECT_FLOAT_EQ(set.m_facingDirection.y, 0.8f);
    EXPECT_FALSE(std::isnan(set.m_moveDirection.x));
    EXPECT_FLOAT_EQ(set.m_translationFactor, 0.0f);
}

TEST_F(EvasionActionsTest, ARandomAnimationPlaysOneOfItsAnimationsForItsLength)
{
    With(5, ACTION_RANDOM_ANIM, {20, 21, 22}, {});
    Ready();
    // The choice is random, so each fresh character is checked against the range 20 to 22 and not
    // for a particular animation.
    for (int i = 0; i < 6; ++i) {
        Character* creature = MakeCharacter(5, std::vector<float>(40, 0.5f));
        ActionSet& set = creature->GetActionSet();
        set.Request(ACTION_RANDOM_ANIM);
        set.Update(0.0f, true);
        auto plays = TestSupport::Recorded(creature->GetSkinModel())->CallsOf(TestSupport::RecordingSkinModel::CallKind::Play);
        ASSERT_EQ(plays.size(), 1u);
        EXPECT_GE(plays[0].animation, 20);
        EXPECT_LE(plays[0].animation, 22);
        EXPECT_FLOAT_EQ(set.FindRunning(ACTION_RANDOM_ANIM)->m_duration, 0.5f);
    }
}

TEST_F(EvasionActionsTest, AShieldStoppedFromOutsideFadesItsEffectOutOverItsFadeTimeOnce)
{
    // Index 1 holds the fade time, which reappears as 1.50 in the recorded stop call.
    With(5, ACTION_SHIELD, {}, {0.0f, 1.5f});
    Ready();
    Character* creature = MakeCharacter(5);
    ActionSet& set = creature->GetActionSet();
    set.Request(ACTION_SHIELD);
    set.Update(0.0f, true);
    EXPECT_EQ(scripts->Count("LaunchActionFX(9, 'Bip01 Spine1', -1, 10.000000)"), 1);
    // Eight steps make 4 seconds, well beyond the 1.5 second fade, and the effect must still not
    // have been stopped.
    for (int i = 0; i < 8; ++i)
        set.Update(0.5f, true);
    EXPECT_EQ(StateOf(set, ACTION_SHIELD), STATE_ACTIVE) << "without a duration it holds until stopped";
    EXPECT_EQ(scripts->Count("StopActionFX(9, -1, 1.50)"), 0);
    set.StopAction(ACTION_SHIELD);
    set.Update(0.1f, true);
    // A second update after the stop would expose a handler that stops the effect on every pass,
    // because the count would then exceed one.
    set.Update(0.1f, true);
    EXPECT_EQ(set.FindRunning(ACTION_SHIELD), nullptr);
    EXPECT_EQ(scripts->Count("StopActionFX(9, -1, 1.50)"), 1);
}

} // namespace
} // namespace ActionTests
