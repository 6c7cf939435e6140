// The shooting variants on characters holding weapons, a frame of 1/60 s at a time: the
// three-phase burst's sweep and tracking, a burst of no length, a burst and a salvo no longer than
// a frame, the salvo's timed script and its secondary weapons' aim, the type-17 shot's timings, the
// turret's burst and reload pause with consecutive shot ids, its shots at steps that divide the
// burst, and a blocked muzzle in each variant that checks it.
#include "ShooterFixture.h"

#include <cmath>
#include <string>

using namespace ShooterTests;

namespace {

constexpr int32_t kBurst = STATE_ACTIVE + 1;
constexpr int32_t kRecovery = STATE_ACTIVE + 2;

class ShootVariantsTest : public ShooterFixture {
protected:
    // The texts the scripts were asked to run that start with `prefix`.
    static int CountStarting(const ActionTests::RecordingScripts& scripts, const std::string& prefix)
    {
        int count = 0;
        for (const std::string& text : scripts.texts)
            count += text.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    // Steps a frame at a time until the action's state is `state` or it has gone; false when not
    // reached within `seconds`.
    static bool StepUntilState(Character& character, int32_t id, int32_t state, float seconds)
    {
        for (float t = 0.0f; t < seconds; t += kFrame) {
            if (StateOf(character, id) == state)
                return true;
            Step(character, kFrame);
        }
        return StateOf(character, id) == state;
    }
};

TEST_F(ShootVariantsTest, TheThreePhaseBurstSweepsToOneSideAtAQuarterToTheOtherAtThreeQuartersAndBack)
{
    ActionTests::RecordingScripts& recorded = RecordScripts();
    Weapon* gun = Gun("gun");
    gun->SetRateOfFire(600.0f);
    ActionData* data = Data(5, ACTION_SHOOT, {0, 1, 2}, {2.0f, 40.0f});
    data->LoopedAnim = true;
    data->BlendTime = 0.25f;
    data->Script = EngineString("Burst()");
    Ready();
    Character* creature = Shooter("sweeper", 5, {0.5f, 1.0f, 1.0f}, gun);
    Ready(*creature);
    Request(*creature, ACTION_SHOOT, FloatWord(10.0f), 300);
    ASSERT_TRUE(StepUntilState(*creature, ACTION_SHOOT, kBurst, 1.0f));
    EXPECT_EQ(recorded.Count("Burst()"), 1);
    const auto plays = Calls(*creature, CallKind::Play);
    ASSERT_FALSE(plays.empty());
    EXPECT_EQ(plays.back().animation, 1);
    EXPECT_TRUE(plays.back().looped);
    EXPECT_EQ(plays.back().blendSeconds, 0.0f);
    // Checkpoints of the burst of 2 s (parameter 0, the animation loops); a frame's step turns
    // the facing by at most 4 x 40 / 120 degrees.
    const struct {
        float fraction;
        float degrees;
    } checkpoints[] = {{0.25f, 50.0f}, {0.75f, -30.0f}, {1.0f, 10.0f}};
    std::size_t next = 0;
    for (int frame = 0; frame < 200 && next < std::size(checkpoints); ++frame) {
        Step(*creature, kFrame);
        const Action* shoot = creature->GetActionSet().FindRunning(ACTION_SHOOT);
        ASSERT_NE(shoot, nullptr);
        const float fraction = shoot->m_state == kRecovery ? 1.0f : shoot->m_elapsed / 2.0f;
        if (fraction >= checkpoints[next].fraction) {
            EXPECT_NEAR(FacingDegrees(*creature), checkpoints[next].degrees, 1.4f) << checkpoints[next].fraction;
            ++next;
        }
    }
    EXPECT_EQ(next, std::size(checkpoints));
    // The recovery: animation 2 for its length less the blend time; the gun stopped.
    const Action* shoot = creature->GetActionSet().FindRunning(ACTION_SHOOT);
    ASSERT_NE(shoot, nullptr);
    EXPECT_EQ(shoot->m_state, kRecovery);
    EXPECT_FLOAT_EQ(shoot->m_duration, 0.75f);
    EXPECT_EQ(Calls(*creature, CallKind::Play).back().animation, 2);
    EXPECT_FALSE(dynamic_cast<WeaponInstance*>(creature->Weapon)->IsFiring());
    ASSERT_GE(g_shots.size(), 10u);
    for (std::size_t i = 0; i < g_shots.size(); ++i)
        EXPECT_EQ(g_shots[i].id, 300u + i);
    Step(*creature, 0.75f);
    EXPECT_GE(StateOf(*creature, ACTION_SHOOT), STATE_ENDING);
}

TEST_F(ShootVariantsTest, ABurstOfNoLengthIsOverAtOnceFacingTheHeading)
{
    Data(5, ACTION_SHOOT, {0, 1, 2}, {0.0f, 40.0f});
    Ready();
    Character* creature = Shooter("instant", 5, {0.5f, 0.0f, 1.0f}, Gun("gun"));
    Request(*creature, ACTION_SHOOT, FloatWord(10.0f), 0);
    ASSERT_TRUE(StepUntilState(*creature, ACTION_SHOOT, kBurst, 1.0f));
    Step(*creature, kFrame);
    EXPECT_EQ(StateOf(*creature, ACTION_SHOOT), kRecovery);
    const Vector2 facing = creature->GetActionSet().m_facingDirection;
    ASSERT_TRUE(std::isfinite(facing.x) && std::isfinite(facing.y));
    EXPECT_NEAR(FacingDegrees(*creature), 10.0f, 1e-3f);
}

// The phase's first frame pulls before the phase's end is judged: a burst or a salvo as long as a
// frame, shorter or of no length fires once (the salvo with its side gun too), and nothing after.
TEST_F(ShootVariantsTest, ABurstOrASalvoNoLongerThanAFrameFiresOnceOnItsFirstFrame)
{
    Weapon* gun = Gun("gun");
    gun->SetRateOfFire(60000.0f);  // ready again every frame
    const struct {
        bool salvo;
        float phase;
        int shots;
    } cases[] = {{false, kFrame, 1}, {false, 0.005f, 1}, {false, 0.0f, 1}, {true, kFrame, 2}, {true, 0.005f, 2}};
    int n = 0;
    for (const auto& c : cases) {
        const int32_t phaseState = c.salvo ? STATE_ACTIVE : kBurst;
        SCOPED_TRACE((c.salvo ? "salvo of " : "burst of ") + std::to_string(c.phase));
        if (c.salvo)
            Data(5, ACTION_SHOOT, {0}, {c.phase, 0.0f, 0.0f, -1.0f});
        else
            Data(5, ACTION_SHOOT, {0, 1, 2}, {c.phase, 0.0f})->LoopedAnim = true;
        Ready();
        g_shots.clear();
        Character* creature = Shooter(("shooter" + std::to_string(n++)).c_str(), 5, {0.1f, 0.1f, 0.1f}, gun);
        if (c.salvo)
            ArmSecondary(*creature, *gun, 0);
        Ready(*creature);
        Request(*creature, ACTION_SHOOT, FloatWord(0.0f), 0);
        ASSERT_TRUE(StepUntilState(*creature, ACTION_SHOOT, phaseState, 1.0f));
        Step(*creature, kFrame);
        EXPECT_EQ(ShotsOf(creature), c.shots);
        EXPECT_NE(StateOf(*creature, ACTION_SHOOT), phaseState);
        for (int frame = 0; frame < 20; ++frame)
            Step(*creature, kFrame);
        EXPECT_EQ(ShotsOf(creature), c.shots);
        creature->GetActionSet().Reset();
    }
}

TEST_F(ShootVariantsTest, TrackingShootsOnlyWithinTheConeOfItsParameterAndTheFacingFollowsTheTarget)
{
    Weapon* gun = Gun("gun");
    Data(5, ACTION_SHOOT, {0, 1, 2}, {0.0f, -1.0f});
    Ready();
    // Parameter 1 = -1: the cone's half-angle is 45 degrees.
    const struct {
        float degrees;
        bool shoots;
    } cases[] = {{44.0f, true}, {46.0f, false}, {-44.0f, true}, {120.0f, false}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "tracker" + std::to_string(n++);
        Character* creature = Shooter(name.c_str(), 5, {0.0f, 1.0f, 1.0f}, gun);
        const float radians = c.degrees * 0.017453292f;
        Character* target = Target(("mark" + name).c_str(), {6.0f * std::sin(radians), 0.0f, 6.0f * std::cos(radians)});
        GiveTarget(*creature, target);
        Ready(*creature);
        Request(*creature, ACTION_SHOOT, FloatWord(0.0f), 0);
        ASSERT_TRUE(StepUntilState(*creature, ACTION_SHOOT, kBurst, 1.0f)) << c.degrees;
        Step(*creature, kFrame);
        EXPECT_EQ(ShotsOf(creature), c.shoots ? 1 : 0) << c.degrees;
        EXPECT_NEAR(FacingDegrees(*creature), c.degrees, 0.01f);
        creature->GetActionSet().Reset();
    }
}

TEST_F(ShootVariantsTest, ASalvoWithAScriptTimeShootsNothingAndRunsItsScriptOnceAtThatTime)
{
    ActionTests::RecordingScripts& recorded = RecordScripts();
    ActionData* data = Data(5, ACTION_SHOOT, {0}, {3.0f, 0.0f, 2.0f, -1.0f});
    data->Script = EngineString("Salvo()");
    Ready();
    Character* creature = Shooter("salvo", 5, {1.0f}, Gun("gun"));
    ArmSecondary(*creature, *Gun("side gun"), 2);
    Ready(*creature);
    Request(*creature, ACTION_SHOOT, FloatWord(0.0f), 0);
    Step(*creature, kFrame);
    ASSERT_EQ(StateOf(*creature, ACTION_SHOOT), STATE_ACTIVE);
    EXPECT_FLOAT_EQ(creature->GetActionSet().FindRunning(ACTION_SHOOT)->m_duration, 3.0f);
    while (StateOf(*creature, ACTION_SHOOT) == STATE_ACTIVE) {
        Step(*creature, kFrame);
        const Action* salvo = creature->GetActionSet().FindRunning(ACTION_SHOOT);
        if (salvo && salvo->m_state == STATE_ACTIVE) {
            ASSERT_EQ(recorded.Count("Salvo()"), salvo->m_elapsed >= 2.0f ? 1 : 0) << salvo->m_elapsed;
        }
    }
    EXPECT_EQ(recorded.Count("Salvo()"), 1);
    EXPECT_TRUE(g_shots.empty());
}

TEST_F(ShootVariantsTest, ASalvoWeaponAimsAtTheAimAssistTargetAlongItsBeamOrTenBeamsAheadOfItsMuzzle)
{
    Data(5, ACTION_SHOOT, {0}, {1.0f, 0.0f, 0.0f, -1.0f});
    Ready();
    const struct {
        Vector3 beamEnd;
        bool enemy;
        bool found;
    } cases[] = {
        {{0.0f, 1.0f, 4.0f}, false, false},
        {{0.0f, 1.0f, 4.0f}, true, true},
        // The enemy ahead lies outside the beam's cone.
        {{4.0f, 1.0f, 0.0f}, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        g_shots.clear();
        const std::string name = "salvo" + std::to_string(n++);
        Character* creature = Shooter(name.c_str(), 5, {1.0f}, Gun("gun"));
        WeaponInstance* side = ArmSecondary(*creature, *Gun("side gun"), 0);
        Character* enemy = nullptr;
        if (c.enemy) {
            enemy = Target(("enemy" + name).c_str(), {0.5f, 0.0f, 6.0f});
            enemy->CreatureType = 96;
        }
        // A bullet weapon's beam ends at its aim point.
        side->SetAimPoint(c.beamEnd);
        Recompute(*side);
        const Vector3 muzzle = side->GetMuzzlePosition();
        const Vector3 beam = side->GetBeamEndPoint() - muzzle;
        Ready(*creature);
        Request(*creature, ACTION_SHOOT, FloatWord(0.0f), 40);
        Step(*creature, kFrame);
        Step(*creature, kFrame);
        // The side gun first, then the current weapon, with consecutive ids.
        ASSERT_EQ(g_shots.size(), 2u) << name;
        EXPECT_EQ(g_shots[0].id, 40u);
        EXPECT_EQ(g_shots[1].id, 41u);
        ExpectNear(g_shots[0].target, c.found ? enemy->Pos : muzzle + beam * 10.0f, 1e-4f, name);
        EXPECT_EQ(side->IsHolding(), c.found) << name;
        creature->GetActionSet().Reset();
        if (enemy)
            enemy->m_dead = true;
    }
}

TEST_F(ShootVariantsTest, TheType17ShotLaunchesItsEffectAtParameterOneAndShootsAndStopsItAtParameterTwo)
{
    ActionTests::RecordingScripts& recorded = RecordScripts();
    // Times past the animation's length of 1 s count as its end, where the shot follows the
    // effect's launch a frame later.
    const struct {
        float effectAt, shotAt, expectedEffect, expectedShot;
        int shotFrames;
    } cases[] = {{0.3f, 0.6f, 0.3f, 0.6f, 1}, {1.5f, 2.0f, 1.0f, 1.0f, 2}};
    int n = 0;
    for (const auto& c : cases) {
        recorded.texts.clear();
        g_shots.clear();
        ActionData* data = Data(17, ACTION_SHOOT, {0}, {0.0f, c.effectAt, c.shotAt});
        data->Script = EngineString("Shot()");
        Ready();
        const std::string name = "seventeen" + std::to_string(n++);
        Character* creature = Shooter(name.c_str(), 17, {1.0f}, Gun("gun"));
        Ready(*creature);
        Request(*creature, ACTION_SHOOT, FloatWord(0.0f), 0);
        Step(*creature, kFrame);
        float effect = -1.0f, shot = -1.0f, stopped = -1.0f;
        for (int frame = 1; frame < 90 && StateOf(*creature, ACTION_SHOOT) >= 0; ++frame) {
            Step(*creature, kFrame);
            const Action* action = creature->GetActionSet().FindRunning(ACTION_SHOOT);
            const float elapsed = action ? action->m_elapsed : -1.0f;
            if (effect < 0.0f && CountStarting(recorded, "LaunchActionFX(7, 'Bip01 Spine1', -1, 10.0") == 1)
                effect = elapsed;
            if (shot < 0.0f && ShotsOf(creature) == 1) {
                shot = elapsed;
                // The effect stops before the shot, the script runs after it.
                EXPECT_EQ(CountStarting(recorded, "StopActionFX(7, -1, 0.00)"), 1);
                ASSERT_FALSE(recorded.texts.empty());
                EXPECT_EQ(recorded.texts.back(), "Shot()");
            }
            if (stopped < 0.0f && action && action->m_state >= STATE_ENDING)
                stopped = frame * kFrame;
        }
        EXPECT_GE(effect, c.expectedEffect) << name;
        EXPECT_LT(effect, c.expectedEffect + kFrame) << name;
        EXPECT_GE(shot, c.expectedShot) << name;
        EXPECT_LT(shot, c.expectedShot + float(c.shotFrames) * kFrame) << name;
        EXPECT_EQ(ShotsOf(creature), 1) << name;
        EXPECT_EQ(CountStarting(recorded, "StopActionFX(7, -1, 0.00)"), 1) << name;
        EXPECT_GE(stopped, 1.0f - kFrame) << name;
    }
}

TEST_F(ShootVariantsTest, TheTurretBurstsOneClipThenPausesItsReloadTimeWithConsecutiveShotIds)
{
    ActionTests::RecordingScripts& recorded = RecordScripts();
    Weapon* gun = Gun("turret gun");
    gun->ClipAmmo = 30;
    gun->SetRateOfFire(600.0f);  // 0.1 s
    gun->ReloadTime = 0.5f;
    Data(22, ACTION_SHOOT, {0}, {})->Script = EngineString("BurstOver()");
    Ready();
    Character* turret = Shooter("turret", 22, {1.0f}, gun);
    Request(*turret, ACTION_SHOOT, FloatWord(0.0f), 5000);
    Step(*turret, kFrame);
    const Action* burst = turret->GetActionSet().FindRunning(ACTION_SHOOT);
    ASSERT_NE(burst, nullptr);
    EXPECT_NEAR(burst->m_duration, 3.1f, 1e-5f);
    EXPECT_EQ(CountStarting(recorded, "LaunchActionFX(7, 'Bip01 Spine1', -1, 10.0"), 1);
    float burstEnded = -1.0f, finished = -1.0f;
    float time = kFrame;
    for (int frame = 0; frame < 300 && finished < 0.0f; ++frame) {
        Step(*turret, kFrame);
        time += kFrame;
        const int32_t state = StateOf(*turret, ACTION_SHOOT);
        if (burstEnded < 0.0f && state == kBurst) {
            burstEnded = time;
            EXPECT_EQ(recorded.Count("BurstOver()"), 1);
            EXPECT_EQ(CountStarting(recorded, "StopActionFX(7, -1, 0.00)"), 1);
            EXPECT_FALSE(dynamic_cast<WeaponInstance*>(turret->Weapon)->IsFiring());
        }
        if (state < 0)
            finished = time;
    }
    // The burst's phase starts a frame in; the pause starts where it ends.
    EXPECT_NEAR(burstEnded, kFrame + 3.1f, kFrame + 1e-4f);
    EXPECT_NEAR(finished - burstEnded, 0.5f, kFrame + 1e-4f);
    EXPECT_EQ(recorded.Count("BurstOver()"), 1);
    // Refused pulls between the shots take no id.
    ASSERT_GE(g_shots.size(), 20u);
    for (std::size_t i = 0; i < g_shots.size(); ++i)
        EXPECT_EQ(g_shots[i].id, 5000u + i);
}

// A clip of 5 at 0.1 s and the burst's tenth more last 0.6 s: six shots at every step, those that
// divide 0.6 s among them, where the burst's end falls on a frame (a sum of float steps falls
// short of it). The gun is ready at once (held a while, its timer starts afresh from the first
// pull: shots a frame after each tenth), or comes ready on the first frame of the burst (shots on
// the tenths, the seventh due on the frame the burst ends, which pulls no more).
TEST_F(ShootVariantsTest, TheTurretsBurstOfOneClipShootsTheSameShotsAtEveryStep)
{
    Weapon* gun = Gun("crater gun");
    gun->ClipAmmo = 5;
    gun->SetRateOfFire(600.0f);  // 0.1 s
    gun->ReloadTime = 1.0f;
    Data(26, ACTION_SHOOT, {0}, {});
    Ready();
    for (const bool readyAtOnce : {true, false}) {
        for (const float step : {1.0f / 144.0f, 1.0f / 60.0f, 0.005f, 0.02f, 0.025f, 0.03f, 0.033f}) {
            SCOPED_TRACE(std::to_string(step) + (readyAtOnce ? " ready at once" : " ready in the burst"));
            g_shots.clear();
            Character* crater = Shooter("crater", 26, {1.0f}, gun);
            Ready(*crater);
            if (!readyAtOnce)
                dynamic_cast<WeaponInstance*>(crater->Weapon)->SetShotTimer(100000 - std::llround(step * 1e6));
            Request(*crater, ACTION_SHOOT, FloatWord(0.0f), 0);
            for (float t = 0.0f; t < 2.0f && StateOf(*crater, ACTION_SHOOT) != kBurst; t += step)
                Step(*crater, step);
            EXPECT_EQ(StateOf(*crater, ACTION_SHOOT), kBurst);
            EXPECT_EQ(g_shots.size(), 6u);
        }
    }
}

TEST_F(ShootVariantsTest, ABlockedMuzzleLeavesTheSalvoAndTheType17ShotToTheDefaultStartEndsTheTurretsBurstAndNoneShoots)
{
    const struct {
        int32_t type;
        float slot;
        bool defaultStart;
    } cases[] = {{5, -1.0f, true}, {17, 0.0f, true}, {22, 0.0f, false}};
    Wall(0.0f, 0.0f);
    int n = 0;
    for (const auto& c : cases) {
        g_shots.clear();
        Data(c.type, ACTION_SHOOT, {0}, {0.0f, 0.5f, 0.7f, c.slot});
        Ready();
        const std::string name = "walled" + std::to_string(n++);
        Character* creature = Shooter(name.c_str(), c.type, {1.0f}, MakeWeapon(name.c_str(), true));
        ArmSecondary(*creature, *Gun("side gun"), 0);
        Ready(*creature);
        Request(*creature, ACTION_SHOOT, FloatWord(0.0f), 0);
        Step(*creature, kFrame);
        const Action* action = creature->GetActionSet().FindRunning(ACTION_SHOOT);
        ASSERT_NE(action, nullptr) << c.type;
        EXPECT_TRUE(Calls(*creature, CallKind::Play).empty()) << c.type;
        if (c.defaultStart) {
            EXPECT_EQ(action->m_state, STATE_ACTIVE) << c.type;
            EXPECT_EQ(action->m_duration, 1.0f) << c.type;
        } else {
            EXPECT_GE(action->m_state, STATE_ENDING) << c.type;
        }
        // Type 17's timing runs on through the default start, past its shot time of 0.7 s.
        for (int frame = 0; frame < 90; ++frame)
            Step(*creature, kFrame);
        EXPECT_TRUE(g_shots.empty()) << c.type;
        creature->GetActionSet().Reset();
    }
}

} // namespace
