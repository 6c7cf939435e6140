// The bosses' volley on a boss holding weapons, a frame of 1/60 s at a time: one burst of two
// weapons with consecutive ids and the group let go at the end, the single-shot interval, a rapid
// weapon's clip pause, the sweep shapes, a looped single animation, the Script of each phase, the
// aim modes with and without a live target, a mask bit over an empty slot, and a weapon let go of
// during the volley.
#include "ShooterFixture.h"

#include "game/actions/BossVolley.h"
#include "game/world/Map.h"

#include <cmath>

using namespace ShooterTests;

namespace {

constexpr int32_t kBoss = 30;
constexpr int32_t kShooting = STATE_ACTIVE + 1;

class BossVolleyTest : public ShooterFixture {
protected:
    // Volley data for the boss at ACTION_SHOOT: parameters (start delay, bursts, mask, aim mode,
    // time scale, sweep).
    ActionData* Volley(std::vector<int32_t> animations, std::vector<float> params)
    {
        ActionData* data = Data(kBoss, ACTION_SHOOT, std::move(animations), std::move(params));
        Ready();
        return data;
    }
    // A semi-automatic gun: a single-shot weapon to the volley.
    Weapon* Cannon()
    {
        Weapon* cannon = Gun("cannon");
        cannon->TriggerType = Weapon::kSemiAutomaticTrigger;
        return cannon;
    }
    // A boss holding `weapon`, and in secondary slot 0 another instance of it.
    Character* TwoGunBoss(Weapon& weapon)
    {
        Character* boss = Boss("boss", {}, &weapon);
        ArmSecondary(*boss, weapon, 0);
        Ready(*boss);
        return boss;
    }
    Character* Boss(const char* name, std::vector<float> animations, Weapon* weapon)
    {
        Character* boss = Shooter(name, kBoss, std::move(animations), weapon);
        Ready(*boss);
        return boss;
    }
    // The action's elapsed time at each frame in which the boss shot, until the volley has gone;
    // the first frame after the start lasts `first` when it is given, the others `frame`.
    std::vector<float> ShotTimes(Character& boss, float seconds, float frame = kFrame, float first = 0.0f)
    {
        std::vector<float> times;
        std::size_t seen = g_shots.size();
        Step(boss, frame);
        for (float t = frame; t < seconds && StateOf(boss, ACTION_SHOOT) >= 0; t += frame) {
            Step(boss, t == frame && first > 0.0f ? first : frame);
            const Action* volley = boss.GetActionSet().FindRunning(ACTION_SHOOT);
            for (; seen < g_shots.size(); ++seen)
                times.push_back(volley ? volley->m_elapsed : -1.0f);
        }
        return times;
    }
};

TEST_F(BossVolleyTest, MaskThreeFiresBothWeaponsInOneBurstWithConsecutiveIdsAndLetsThemGoAtTheEnd)
{
    Volley({}, {0.0f, 2.0f, 3.0f, 0.0f, 1.0f, 0.0f});
    Character* boss = TwoGunBoss(*Cannon());
    auto* held = dynamic_cast<WeaponInstance*>(boss->Weapon);
    auto* side = dynamic_cast<WeaponInstance*>(boss->SecondaryWeapons[0]);
    const int32_t references[] = {held->GetRefCount(), side->GetRefCount()};
    Request(*boss, ACTION_SHOOT, FloatWord(0.0f), 900);
    Step(*boss, kFrame);
    const Action* volley = boss->GetActionSet().FindRunning(ACTION_SHOOT);
    ASSERT_NE(volley, nullptr);
    const WeaponGroup* group = volley->m_owned.Get<WeaponGroup>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetWeapon(0), held);
    EXPECT_EQ(group->GetWeapon(1), side);
    EXPECT_EQ(held->GetRefCount(), references[0] + 1);
    EXPECT_EQ(side->GetRefCount(), references[1] + 1);
    EXPECT_TRUE(g_shots.empty());
    Step(*boss, kFrame);
    ASSERT_EQ(g_shots.size(), 2u);
    EXPECT_EQ(g_shots[0].id, 900u);
    EXPECT_EQ(g_shots[1].id, 901u);
    EXPECT_EQ(held->GetShotCounter(), 1);
    EXPECT_EQ(side->GetShotCounter(), 1);
    for (int frame = 0; frame < 180 && StateOf(*boss, ACTION_SHOOT) >= 0; ++frame)
        Step(*boss, kFrame);
    // Two bursts in the phase of 2 s (1 x 2), each of both weapons.
    ASSERT_EQ(g_shots.size(), 4u);
    for (std::size_t i = 0; i < g_shots.size(); ++i)
        EXPECT_EQ(g_shots[i].id, 900u + i);
    EXPECT_EQ(StateOf(*boss, ACTION_SHOOT), -1);
    EXPECT_EQ(held->GetRefCount(), references[0]);
    EXPECT_EQ(side->GetRefCount(), references[1]);
}

TEST_F(BossVolleyTest, ASingleShotWeaponBurstsEveryPhaseOverParameterOneAfterTheStartDelay)
{
    Weapon* cannon = Cannon();
    cannon->SetRateOfFire(600.0f);
    // One animation of 0.5 s shot four lengths: a phase of 2 s, bursts 0.5 s apart from 0.25 s.
    Volley({0}, {0.25f, 4.0f, 1.0f, 0.0f, 1.0f, 0.0f});
    Character* boss = Boss("boss", {0.5f}, cannon);
    Request(*boss, ACTION_SHOOT, FloatWord(0.0f), 0);
    const std::vector<float> times = ShotTimes(*boss, 3.0f);
    ASSERT_EQ(times.size(), 4u);
    EXPECT_GT(times[0], 0.25f);
    EXPECT_LE(times[0], 0.25f + kFrame);
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_GT(times[i], 0.25f + 0.5f * float(i)) << i;
        EXPECT_LE(times[i], 0.25f + 0.5f * float(i) + kFrame + 1e-4f) << i;
    }
}

// Bursts keep to the phase's times at any frame length: burst k comes within a frame after the
// start delay + k intervals, the lateness of one burst not carried into the next.
TEST_F(BossVolleyTest, BurstsKeepTheirSpacingWithoutDriftingAtAnyFrameLength)
{
    Weapon* cannon = Cannon();
    cannon->SetRateOfFire(600.0f);
    Volley({0}, {0.25f, 4.0f, 1.0f, 0.0f, 1.0f, 0.0f});
    for (const float frame : {1.0f / 144.0f, 1.0f / 60.0f, 0.03f, 0.033f}) {
        SCOPED_TRACE(frame);
        g_shots.clear();
        Character* boss = Boss("boss", {0.5f}, cannon);
        Request(*boss, ACTION_SHOOT, FloatWord(0.0f), 0);
        const std::vector<float> times = ShotTimes(*boss, 3.0f, frame);
        ASSERT_EQ(times.size(), 4u);
        for (std::size_t i = 0; i < times.size(); ++i) {
            EXPECT_GT(times[i], 0.25f + 0.5f * float(i)) << i;
            EXPECT_LE(times[i], 0.25f + 0.5f * float(i) + frame + 1e-4f) << i;
        }
    }
}

// Without a start delay the bursts of a 2 s phase come at 0, 0.5, 1 and 1.5 s on the phase's own
// times whatever the first frame's length: a first frame of 4 ms and then frames of 33 ms end the
// phase 17 ms past 2 s, where a fifth burst dated from the first frame (due 2.004 s) would fire.
TEST_F(BossVolleyTest, AShortFirstFrameAndALastFramePastTheEndFireNoFifthBurst)
{
    Weapon* cannon = Cannon();
    cannon->SetRateOfFire(600.0f);
    Volley({}, {0.0f, 4.0f, 1.0f, 0.0f, 0.5f, 0.0f});
    Character* boss = Boss("boss", {}, cannon);
    Request(*boss, ACTION_SHOOT, FloatWord(0.0f), 0);
    const std::vector<float> times = ShotTimes(*boss, 3.0f, 0.033f, 0.004f);
    ASSERT_EQ(times.size(), 4u);
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_GT(times[i], 0.5f * float(i)) << i;
        EXPECT_LE(times[i], 0.5f * float(i) + 0.033f + 1e-4f) << i;
    }
}

TEST_F(BossVolleyTest, ARapidWeaponShootsItsClipPausesItsReloadTimeAndGoesOn)
{
    Weapon* gun = Gun("rapid");
    gun->SetRateOfFire(1200.0f);  // 0.05 s
    gun->ClipAmmo = 10;
    gun->ReloadTime = 0.5f;
    Volley({}, {0.0f, 3.0f, 1.0f, 0.0f, 1.0f, 0.0f});
    Character* boss = Boss("boss", {}, gun);
    Request(*boss, ACTION_SHOOT, FloatWord(0.0f), 0);
    const std::vector<float> times = ShotTimes(*boss, 3.5f);
    ASSERT_GT(times.size(), 20u);
    for (std::size_t i = 1; i < 20; ++i) {
        const float gap = times[i] - times[i - 1];
        if (i == 10) {
            EXPECT_GT(gap, 0.5f);
            EXPECT_LE(gap, 0.5f + kFrame + 1e-4f);
        } else {
            EXPECT_LT(gap, 0.1f) << i;
        }
    }
}

TEST_F(BossVolleyTest, TheSweepRunsBothWaysWithoutATargetModeAndOnceToOneSideWithOne)
{
    struct Checkpoint {
        float fraction;
        float degrees;
    };
    const struct {
        float aimMode;
        std::vector<Checkpoint> checkpoints;
    } cases[] = {
        {0.0f, {{0.25f, -10.0f}, {0.5f, 20.0f}, {0.75f, 50.0f}, {1.0f, 20.0f}}},
        {2.0f, {{0.25f, 35.0f}, {0.5f, 50.0f}, {0.75f, 65.0f}, {1.0f, 80.0f}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A wind-up of 0.5 s, then a shooting phase of 1 s sweeping 60 degrees from a heading of 20.
        Volley({0, 1}, {0.0f, 1.0f, 0.0f, c.aimMode, 1.0f, 60.0f});
        const std::string name = "sweeper" + std::to_string(n++);
        Character* boss = Boss(name.c_str(), {0.5f, 1.0f}, nullptr);
        ActionSet& set = boss->GetActionSet();
        Request(*boss, ACTION_SHOOT, FloatWord(20.0f), 0);
        Step(*boss, kFrame);
        Step(*boss, kFrame);
        EXPECT_EQ(set.m_rotationFactor, 0.0f) << c.aimMode;
        std::size_t next = 0;
        for (int frame = 0; frame < 120 && next < c.checkpoints.size(); ++frame) {
            Step(*boss, kFrame);
            const Action* volley = set.FindRunning(ACTION_SHOOT);
            ASSERT_NE(volley, nullptr);
            if (volley->m_state < kShooting)
                continue;
            // The update that starts the shooting still began in the wind-up.
            if (volley->m_state == kShooting && volley->m_elapsed > 0.0f) {
                EXPECT_EQ(set.m_rotationFactor, 1000.0f) << c.aimMode;
            }
            const float fraction = volley->m_state == kShooting ? volley->m_elapsed / volley->m_duration : 1.0f;
            if (fraction >= c.checkpoints[next].fraction) {
                // A frame turns the facing by at most 2 x 60 / 60 degrees.
                EXPECT_NEAR(FacingDegrees(*boss), c.checkpoints[next].degrees, 2.05f)
                    << c.aimMode << " " << c.checkpoints[next].fraction;
                ++next;
            }
        }
        EXPECT_EQ(next, c.checkpoints.size()) << c.aimMode;
        set.Reset();
    }
}

TEST_F(BossVolleyTest, OneAnimationWithThreeBurstsLoopsForThreeLengthsAtTheTimeScalesSpeed)
{
    Volley({3}, {0.0f, 3.0f, 0.0f, 0.0f, 0.5f, 0.0f});
    Character* boss = Boss("boss", {1.0f, 1.0f, 1.0f, 1.0f}, nullptr);
    Request(*boss, ACTION_SHOOT, FloatWord(0.0f), 0);
    Step(*boss, kFrame);
    const Action* volley = boss->GetActionSet().FindRunning(ACTION_SHOOT);
    ASSERT_NE(volley, nullptr);
    EXPECT_EQ(volley->m_state, kShooting);
    EXPECT_FLOAT_EQ(volley->m_duration, 1.5f);
    const auto plays = Calls(*boss, CallKind::Play);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].animation, 3);
    EXPECT_TRUE(plays[0].looped);
    EXPECT_FLOAT_EQ(TestSupport::Recorded(boss->GetSkinModel())->GetAnimationSpeed(3), 2.0f);
    float ended = -1.0f;
    for (int frame = 1; frame < 120 && ended < 0.0f; ++frame) {
        Step(*boss, kFrame);
        if (StateOf(*boss, ACTION_SHOOT) >= STATE_ENDING || StateOf(*boss, ACTION_SHOOT) < 0)
            ended = float(frame) * kFrame;
    }
    EXPECT_NEAR(ended, 1.5f, kFrame + 1e-4f);
    EXPECT_EQ(Calls(*boss, CallKind::Stop).back().animation, 3);
}

TEST_F(BossVolleyTest, TheScriptHearsTheStartTheShootingTheRecoveryAndTheEnd)
{
    ActionTests::RecordingScripts& recorded = RecordScripts();
    Volley({0, 1, 2}, {0.0f, 1.5f, 0.0f, 0.0f, 2.0f, 0.0f})->Script = EngineString("V()");
    Character* boss = Boss("boss", {0.5f, 1.0f, 0.25f}, nullptr);
    Request(*boss, ACTION_SHOOT, FloatWord(0.0f), 0);
    Step(*boss, kFrame);
    for (int frame = 0; frame < 600 && StateOf(*boss, ACTION_SHOOT) >= 0; ++frame)
        Step(*boss, kFrame);
    std::vector<std::string> texts;
    for (const std::string& text : recorded.texts)
        if (text.find("ActionParam") != std::string::npos)
            texts.push_back(text);
    // Lengths times the time scale of 2, the shooting's times 1.5 bursts.
    EXPECT_EQ(texts, (std::vector<std::string>{"local ActionParam={state=0,animation=0,duration=1};V()",
                                               "local ActionParam={state=1,animation=1,duration=3};V()",
                                               "local ActionParam={state=2,animation=2,duration=0.5};V()",
                                               "local ActionParam={state=3};V()"}));
    EXPECT_EQ(recorded.Count("LaunchActionFX(7, 'Bip01 Spine1', -1, 10.000000)"), 1);
    EXPECT_GE(recorded.Count("StopActionFX(7, -1, 0.00)"), 1);
}

TEST_F(BossVolleyTest, TheAimModesAimAtTheTargetItsAimPointOrItsDistanceAheadAndFallBackWithoutIt)
{
    enum class Recorded { Live, Gone, None };
    const struct {
        float aimMode;
        Recorded target;
        const char* name;
    } cases[] = {
        {2.0f, Recorded::Live, "position"},  {3.0f, Recorded::Live, "aim point"},  {4.0f, Recorded::Live, "distance"},
        {2.0f, Recorded::Gone, "range"},     {4.0f, Recorded::Gone, "range 4"},    {3.0f, Recorded::None, "straight"},
        {0.0f, Recorded::Live, "no target mode"},
    };
    int n = 0;
    for (const auto& c : cases) {
        g_shots.clear();
        Volley({}, {0.0f, 1.0f, 1.0f, c.aimMode, 1.0f, 0.0f});
        const std::string name = "aimer" + std::to_string(n++);
        Character* boss = Boss(name.c_str(), {}, Gun("gun"));
        auto* gun = dynamic_cast<WeaponInstance*>(boss->Weapon);
        Character* target = Target(("mark" + name).c_str(), {3.0f, 0.0f, 8.0f});
        if (c.target != Recorded::None)
            GiveTarget(*boss, target);
        Request(*boss, ACTION_SHOOT, FloatWord(0.0f), 0);
        Step(*boss, kFrame);
        if (c.target == Recorded::Gone)
            Map::UnregisterGameActor(target);
        // The muzzle and the weapon's forward direction as the burst finds them.
        const Vector3 muzzle = gun->GetMuzzlePosition();
        Vector2 along{gun->GetForwardDirection().x, gun->GetForwardDirection().z};
        if (along.x * along.x + along.y * along.y > 0.0f)
            Vector2::Normalize(along, along);
        else
            along = boss->GetPlanarForward();
        Step(*boss, kFrame);
        ASSERT_EQ(g_shots.size(), 1u) << c.name;
        // Straight ahead of the boss: 100 units along the weapon, on the boss's height (no terrain).
        Vector3 expected{boss->Pos.x + 100.0f * along.x, boss->Pos.y, boss->Pos.z + 100.0f * along.y};
        if (c.target == Recorded::Gone)
            expected = {muzzle.x + 20.0f * along.x, boss->Pos.y, muzzle.z + 20.0f * along.y};  // the gun's Range
        else if (c.target == Recorded::Live && c.aimMode == 2.0f)
            expected = target->Pos;
        else if (c.target == Recorded::Live && c.aimMode == 3.0f)
            expected = Character::GetAimPoint(*boss, target, boss->Pos);
        else if (c.target == Recorded::Live && c.aimMode == 4.0f) {
            const float distance = std::hypot(3.0f - muzzle.x, 8.0f - muzzle.z);
            const Vector2 ahead = boss->GetPlanarForward();
            expected = {muzzle.x + distance * ahead.x, boss->Pos.y, muzzle.z + distance * ahead.y};
        }
        ExpectNear(g_shots[0].target, expected, 1e-3f, c.name);
        EXPECT_EQ(gun->IsHolding(), c.aimMode >= 2.0f) << c.name;
        boss->GetActionSet().Reset();
        if (c.target == Recorded::Gone)
            Map::RegisterGameActor(target);
    }
}

TEST_F(BossVolleyTest, AMaskBitOverAnEmptySlotLeavesItEmptyAndTheOthersShoot)
{
    // Bits 0 and 2: the current weapon and secondary slot 1, which is empty; slot 0 is not asked for.
    Volley({}, {0.0f, 1.0f, 5.0f, 0.0f, 1.0f, 0.0f});
    Character* boss = TwoGunBoss(*Cannon());
    auto* unasked = dynamic_cast<WeaponInstance*>(boss->SecondaryWeapons[0]);
    Request(*boss, ACTION_SHOOT, FloatWord(0.0f), 0);
    Step(*boss, kFrame);
    Step(*boss, kFrame);
    const Action* volley = boss->GetActionSet().FindRunning(ACTION_SHOOT);
    ASSERT_NE(volley, nullptr);
    const WeaponGroup* group = volley->m_owned.Get<WeaponGroup>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetWeapon(1), nullptr);
    EXPECT_EQ(group->GetWeapon(2), nullptr);
    EXPECT_EQ(g_shots.size(), 1u);
    EXPECT_EQ(unasked->GetShotCounter(), 0);
    EXPECT_EQ(dynamic_cast<WeaponInstance*>(boss->Weapon)->GetShotCounter(), 1);
}

TEST_F(BossVolleyTest, AWeaponTheBossLetsGoOfDuringTheVolleyIsHeldButNoLongerFired)
{
    Volley({}, {0.0f, 1.0f, 3.0f, 0.0f, 1.0f, 0.0f});
    Character* boss = TwoGunBoss(*Cannon());
    auto* side = dynamic_cast<WeaponInstance*>(boss->SecondaryWeapons[0]);
    Request(*boss, ACTION_SHOOT, FloatWord(0.0f), 0);
    Step(*boss, kFrame);
    boss->SetResource(&boss->SecondaryWeapons[0], nullptr, Scriptable::FindAttribute(boss, "SecondaryWeapons"), 0);
    ASSERT_TRUE(side->IsDeleted());
    EXPECT_EQ(side->GetRefCount(), 1);  // the group's
    Step(*boss, kFrame);
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_EQ(g_shots[0].shooter, boss);
    EXPECT_EQ(side->GetShotCounter(), 0);
}

} // namespace
