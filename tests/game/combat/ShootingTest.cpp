// Shooting: the trigger's pace, the shot kinds a pull launches, the release, the aim of bosses and
// the round each shot takes.
#include "tests/game/combat/ShotFixture.h"

#include "game/players/Inventory.h"

using namespace Tessaly;
using namespace WeaponTests;

namespace {

using Shooting = ShotFixture;

// One frame's length in seconds, the unit that Step takes.
constexpr double kSixtyHertz = 1.0 / 60.0;

// Heading in the ground plane, in radians, with y ignored: +z gives 0 and +x gives pi/2. Because x
// comes first in atan2, sin(heading) gives back x and cos(heading) gives back z, and the boss test
// builds its target that way.
float PlanarHeading(const Vector3& v)
{
    return std::atan2(v.x, v.z);
}

} // namespace

// A held trigger fires once an interval of game time whatever the frames: the k-th shot after the
// first comes in the frame that carries the clock past k intervals, never a frame later, at 144,
// 60, 30 and 10 frames a second and on uneven frames.
TEST_F(Shooting, AHeldAutomaticWeaponFiresOnceAnIntervalAtAnyFrameRate)
{
    // The uneven steps add up to 0.1101 s, so their cycle never lines up with the 0.1 s interval
    // for long and shots fall at different places within a frame.
    const struct {
        const char* what;
        std::vector<double> steps;  // repeated in turn
    } rows[] = {
        {"144 Hz", {1.0 / 144.0}}, {"60 Hz", {1.0 / 60.0}}, {"30 Hz", {1.0 / 30.0}},
        {"10 Hz", {0.1}},          {"uneven", {0.005, 0.033, 0.02, 0.012, 0.033, 0.0071}},
    };
    Weapon* weapon = Gun("rifle");
    weapon->SetRateOfFire(600.0f);  // 0.1 s
    Character* holder = Target("holder", {0.0f, 0.0f, 0.0f});
    const Vector3 target{0.0f, 1.0f, 10.0f};
    // The 0.1 s interval in microseconds, the unit of the clock below.
    constexpr int64_t kInterval = 100000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row arms anew, so the shot count starts from zero again; the 11 checked at the end
        // of the row depends on it.
        WeaponInstance* instance = Arm(*holder, *weapon);
        EXPECT_TRUE(instance->Fire(target, instance, 0, 0, false));  // the timer starts at the interval
        // The test's own clock, rounded to whole microseconds at every step: a frame of 1/144 s
        // adds 6944.
        int64_t clock = 0;
        int shots = 0;
        for (std::size_t frame = 0; shots < 10; ++frame) {
            // Keeps a weapon that stops firing from looping forever. Ten shots at 144 Hz need
            // about 145 frames, so 2000 leaves ample room.
            ASSERT_LT(frame, 2000u);
            const double step = row.steps[frame % row.steps.size()];
            Step(*instance, step);
            clock += std::llround(step * 1e6);
            // The trigger is pulled every frame and never released, so a refusal here only means
            // that the interval has not run out yet.
            if (!instance->Fire(target, instance, 0, 0, false))
                continue;
            ++shots;
            // At 30 Hz a step is 33333: three frames make 99999, just short, so shot 1 comes at
            // 133332. Shot 2 comes at 233331, only 99999 later, which works only if the timer
            // carries the time past the interval over to the next shot.
            EXPECT_GE(clock, shots * kInterval) << "shot " << shots;
            // The upper bound is one step past the k-th interval, so a shot that slips by a single
            // frame fails. Measured from the first shot, it also catches a drift that adds up over
            // the ten.
            EXPECT_LT(clock, shots * kInterval + std::llround(step * 1e6)) << "shot " << shots;
        }
        // The first shot, fired before the clock starts, plus the ten counted in the loop.
        EXPECT_EQ(instance->GetShotCounter(), 11);
    }
}

// A trigger pulled after a rest longer than two intervals shoots at once, then waits a whole
// interval: the rest buys no quick second shot.
TEST_F(Shooting, ARestBuysNoQuickSecondShot)
{
    Weapon* weapon = Gun("rifle");
    weapon->SetRateOfFire(600.0f);  // 0.1 s
    Character* holder = Target("holder", {0.0f, 0.0f, 0.0f});
    WeaponInstance* instance = Arm(*holder, *weapon);
    const Vector3 target{0.0f, 1.0f, 10.0f};
    // Five intervals of rest. Carrying the surplus over, as a steadily held trigger does, would
    // leave time in hand for another shot.
    Step(*instance, 0.5);
    EXPECT_TRUE(instance->Fire(target, instance, 0, 0, false));
    // The surplus is dropped entirely: the timer reads 0 after the shot, not the 0.4 s left over.
    EXPECT_EQ(instance->GetShotTimer(), 0);
    Step(*instance, 0.099);
    EXPECT_FALSE(instance->Fire(target, instance, 0, 0, false));
    // Completes exactly 0.1 s since the shot. Reaching the interval is enough; it need not be
    // passed.
    Step(*instance, 0.001);
    EXPECT_TRUE(instance->Fire(target, instance, 0, 0, false));
}

// Two separate conditions hold back a semi-automatic weapon, the interval and the release, and
// each pull here is set up so that just one of them can refuse it.
TEST_F(Shooting, ASemiAutomaticPullTooEarlyIsRefusedAndTheNextShotNeedsARelease)
{
    Weapon* weapon = Gun("pistol");
    // 300 rounds a minute make an interval of 0.2 s.
    weapon->SetRateOfFire(300.0f);
    weapon->TriggerType = Weapon::kSemiAutomaticTrigger;
    Character* holder = Target("holder", {0.0f, 0.0f, 0.0f});
    WeaponInstance* instance = Arm(*holder, *weapon);
    const Vector3 target{0.0f, 1.0f, 10.0f};
    EXPECT_TRUE(instance->Fire(target, instance, 0, 0, false));
    instance->StopFire();
    // The trigger has been released, so only the interval can refuse this pull. The refused pull
    // still counts as holding the trigger, which is what blocks the next one.
    EXPECT_FALSE(instance->Fire(target, instance, 0, 0, true));  // before the interval
    EXPECT_TRUE(instance->IsFiring());
    EXPECT_TRUE(instance->IsHolding());
    // Longer than the 0.2 s interval, so time no longer stands in the way and the next refusal
    // comes from the hold alone.
    Step(*instance, 0.25);
    EXPECT_FALSE(instance->Fire(target, instance, 0, 0, false));  // ready, but never released
    instance->StopFire();
    EXPECT_TRUE(instance->Fire(target, instance, 0, 0, false));
    // Of the four pulls, the two refused ones leave the count alone.
    EXPECT_EQ(instance->GetShotCounter(), 2);
}

TEST_F(Shooting, AHeldContinuousBeamIsRefusedWhileHeldAndFadesOutWhenReleased)
{
    Weapon* weapon = MakeWeapon("arc");
    weapon->WeaponType = Weapon::kBeamWeapon;
    weapon->TriggerType = Weapon::kContinuousTrigger;
    weapon->BeamPiercing = true;
    weapon->BeamCount = 2;
    weapon->Range = 12.0f;
    // The second time, 0.3 s, is the life a beam is given when the trigger is released.
    weapon->BeamBlendTimes = {0.1f, 0.3f};
    weapon->BeamEndFX = Template("glow");
    Character* holder = Target("holder", {0.0f, 0.0f, 0.0f}, 1);
    WeaponInstance* instance = Arm(*holder, *weapon);
    Recompute(*instance);
    // The targets are built from this point, so the aim lies exactly 4 units along +z from the
    // muzzle and the expected lengths need no further offset.
    const Vector3 muzzle = instance->GetMuzzlePoint();
    EXPECT_TRUE(instance->Fire({muzzle.x, muzzle.y, muzzle.z + 4.0f}, instance, 0, 0, false));
    ASSERT_EQ(instance->GetBeams().size(), 2u);
    // The pointer is kept because the release empties the instance's list, while the beam itself
    // is still read afterwards for its fade.
    ShootManager::Beam* beam = instance->GetBeams()[0];
    EXPECT_EQ(beam->timeLeft, ShootManager::kEndlessLife);
    EXPECT_EQ(beam->shooter, holder->NetworkID);
    EXPECT_NEAR(beam->end.z - muzzle.z, 12.0f, 1e-4f);  // piercing: the full range
    ASSERT_NE(beam->endEffect, nullptr);
    // One end effect serves the whole pull: the first beam carries it and the second has none.
    EXPECT_EQ(instance->GetBeams()[1]->endEffect, nullptr);
    EXPECT_FALSE(instance->Fire({muzzle.x, muzzle.y, muzzle.z + 4.0f}, instance, 0, 0, false));
    // A pull that launches two beams counts as one shot, and the refused pull adds nothing.
    EXPECT_EQ(instance->GetShotCounter(), 1);
    instance->StopFire();
    EXPECT_TRUE(instance->GetBeams().empty());
    // The release replaces the endless life with the second blend time, so the beam fades out
    // instead of vanishing.
    EXPECT_FLOAT_EQ(beam->timeLeft, 0.3f);
    EXPECT_FALSE(instance->IsChainActive());
    // An aim straight above the muzzle takes the holder's forward axis.
    instance->StopFire();
    weapon->BeamCount = 1;
    // This target has no offset from the muzzle in the ground plane. Normalizing a zero offset
    // would divide zero by zero, hence the NaN check below.
    EXPECT_TRUE(instance->Fire({muzzle.x, muzzle.y + 3.0f, muzzle.z}, instance, 0, 0, false));
    const Vector3 forward = holder->GetForward();
    const ShootManager::Beam* straight = instance->GetBeams()[0];
    EXPECT_FALSE(std::isnan(straight->end.x));
    EXPECT_NEAR(straight->end.x - muzzle.x, forward.x * 12.0f, 1e-3f);
    EXPECT_NEAR(straight->end.z - muzzle.z, forward.z * 12.0f, 1e-3f);
}

TEST_F(Shooting, AHeldBeamThatDoesNotPierceTurnsWithItsAim)
{
    Weapon* weapon = MakeWeapon("torch");
    weapon->WeaponType = Weapon::kBeamWeapon;
    weapon->TriggerType = Weapon::kContinuousTrigger;
    weapon->Range = 6.0f;
    Character* holder = Target("holder", {0.0f, 0.0f, 0.0f}, 1);
    WeaponInstance* instance = Arm(*holder, *weapon);
    Recompute(*instance);
    // Not const, since the muzzle is read again after the step, when the holder's aim may have
    // moved it.
    Vector3 muzzle = instance->GetMuzzlePoint();
    EXPECT_TRUE(instance->Fire({muzzle.x, muzzle.y, muzzle.z + 4.0f}, instance, 0, 0, false));
    ASSERT_EQ(instance->GetBeams().size(), 1u);
    // The same beam is followed through the turn; the refused pull must steer this one and not
    // rely on a new one.
    const ShootManager::Beam* beam = instance->GetBeams()[0];
    EXPECT_GT(beam->end.z - beam->start.z, 1.0f);
    // Held (the pull refused) toward +x: the beam points there from this frame's muzzle.
    EXPECT_FALSE(instance->Fire({muzzle.x + 4.0f, muzzle.y, muzzle.z}, instance, 0, 0, false));
    // The refused pull sets the new aim, and the step then brings the beam's start and end up to
    // date.
    Step(*instance, kSixtyHertz);
    muzzle = instance->GetMuzzlePoint();
    const Vector3 along = beam->end - beam->start;
    EXPECT_NEAR(PlanarHeading(along), PlanarHeading(instance->GetBeamEndPoint() - muzzle), 1e-4f);
    EXPECT_GT(along.x, 1.0f);
    // The target was placed relative to the old muzzle, so from the new one it may lie a little
    // off +x. That is why z gets a loose tolerance while the heading above is checked closely.
    EXPECT_NEAR(along.z, 0.0f, 0.5f);
    ExpectNear(beam->start, muzzle, 1e-5f, "the beam's start");
}

TEST_F(Shooting, AHeldSprayIsCutAtOnceWhenReleased)
{
    Weapon* weapon = MakeWeapon("flamer");
    weapon->WeaponType = Weapon::kSprayWeapon;
    weapon->TriggerType = Weapon::kContinuousTrigger;
    Character* holder = Target("holder", {0.0f, 0.0f, 0.0f}, 1);
    WeaponInstance* instance = Arm(*holder, *weapon);
    // Taken before the pull, so the checks measure only the reference that the spray adds.
    const int32_t refs = instance->GetRefCount();
    EXPECT_TRUE(instance->Fire({0.0f, 1.0f, 6.0f}, instance, 0, 0, false));
    ASSERT_EQ(instance->GetSprays().size(), 1u);
    ShootManager::Spray* spray = instance->GetSprays()[0];
    EXPECT_EQ(spray->owner, instance);
    // The spray holds the addresses of the instance's own points, so it follows them without being
    // told. That ties it to the instance's lifetime, and the extra reference keeps the instance
    // alive meanwhile.
    EXPECT_EQ(spray->trackedMuzzle, &instance->GetMuzzlePoint());
    EXPECT_EQ(spray->trackedTarget, &instance->GetBeamEndPoint());
    EXPECT_EQ(instance->GetRefCount(), refs + 1);
    instance->StopFire();
    // Unlike a beam, a spray gets no fade time: its life goes straight below zero.
    EXPECT_EQ(spray->timeLeft, -1.0f);
    // The owner, the tracked points and the reference are given up together. Keeping a pointer
    // after returning the reference could leave the spray reading a destroyed instance.
    EXPECT_EQ(spray->owner, nullptr);
    EXPECT_EQ(spray->trackedMuzzle, nullptr);
    EXPECT_EQ(instance->GetRefCount(), refs);
    EXPECT_TRUE(instance->GetSprays().empty());
}

TEST_F(Shooting, FivePelletsFanOutTenDegreesApartAroundTheAimAndOnlyTheFirstEjectsACase)
{
    Weapon* weapon = Gun("shotgun");
    weapon->BulletCount = 5;
    // Degrees between neighbours. Pellet i leaves at (i - 2) * 10 from the aim, so pellet 0 is at
    // -20, pellet 2 at 0 and pellet 4 at 20.
    weapon->BulletSpread = 10;
    Character* holder = Target("holder", {0.0f, 0.0f, 0.0f}, 1);
    WeaponInstance* instance = Arm(*holder, *weapon);
    Recompute(*instance);
    const Vector3 muzzle = instance->GetMuzzlePoint();
    // At muzzle height, so the fan lies in the plane. The aim is atan2(4, 3), about 53 degrees,
    // and the pellets stay between 33 and 73, clear of the jump at 180.
    const Vector3 target{muzzle.x + 3.0f, muzzle.y, muzzle.z + 4.0f};
    EXPECT_TRUE(instance->Fire(target, instance, 0, 0, false));
    const float aim = std::atan2(target.z - muzzle.z, target.x - muzzle.x);
    const float expected[] = {-20.0f, -10.0f, 0.0f, 10.0f, 20.0f};
    for (uint32_t i = 0; i < 5; ++i) {
        // The pellets of this pull sit at indices 1 to 5, in order from one edge of the fan to the
        // other.
        const ShootManager::Bullet& pellet = shots->GetBullet(1 + i);
        EXPECT_NEAR((std::atan2(pellet.direction.z, pellet.direction.x) - aim) * Math::kRadToDeg, expected[i], 1e-3f)
            << i;
        EXPECT_EQ(pellet.shooter, holder->NetworkID) << i;
    }
    EXPECT_TRUE(shots->IsCaseAlive(1));
    EXPECT_FALSE(shots->IsCaseAlive(2));
}

TEST_F(Shooting, ABossShootsAtMostThirtyDegreesOffItsWeaponOnTheSameSideAndAnOrdinaryCreatureStraight)
{
    Weapon* weapon = Gun("cannon");
    // Both kinds are asked to aim 90 degrees aside. Creature type 30 is held to 30 degrees, with
    // the sign of the side kept, while type 5 gets the full 90.
    struct Case {
        int32_t creatureType;
        float side;
        float expectedDegrees;
    } cases[] = {{30, 1.0f, 30.0f}, {30, -1.0f, -30.0f}, {5, 1.0f, 90.0f}};
    for (const Case& c : cases) {
        Character* holder = Target("holder", {0.0f, 0.0f, 0.0f}, 1);
        holder->CreatureType = c.creatureType;
        WeaponInstance* instance = Arm(*holder, *weapon);
        Recompute(*instance);
        const Vector3 muzzle = instance->GetMuzzlePoint();
        const Vector3 forward = instance->GetForwardDirection();
        // A forward with no planar part has no heading, and atan2(0, 0) would quietly return 0 and
        // make the angles below meaningless.
        ASSERT_GT(std::fabs(forward.x) + std::fabs(forward.z), 0.0f);
        // A quarter turn to the chosen side of the weapon's own direction.
        const float heading = PlanarHeading(forward) + c.side * 1.5707964f;
        const Vector3 target{muzzle.x + 5.0f * std::sin(heading), 2.0f, muzzle.z + 5.0f * std::cos(heading)};
        instance->SetAimTarget(target);
        const Vector3 aim = instance->GetAimPoint();
        const Vector3 offset{aim.x - muzzle.x, 0.0f, aim.z - muzzle.z};
        float turned = (PlanarHeading(offset) - PlanarHeading(forward)) * Math::kRadToDeg;
        // The difference of two headings can leave the range of half a turn: from 150 to -120
        // degrees it reads -270, which this brings back to 90.
        turned = std::remainder(turned, 360.0f);
        EXPECT_NEAR(turned, c.expectedDegrees, 1e-2f) << c.creatureType << " " << c.side;
        // Limiting the angle swings the aim point around the muzzle: its planar distance stays 5
        // and its height stays that of the target.
        EXPECT_NEAR(std::sqrt(offset.x * offset.x + offset.z * offset.z), 5.0f, 1e-4f);
        EXPECT_EQ(aim.y, 2.0f);
        // A target straight above the muzzle stays the aim point.
        instance->SetAimTarget({muzzle.x, muzzle.y + 4.0f, muzzle.z});
        EXPECT_EQ(instance->GetAimPoint().y, muzzle.y + 4.0f);
        EXPECT_FALSE(std::isnan(instance->GetAimPoint().x));
    }
}

TEST_F(Shooting, OnlyAnAnimationWithinTheModelsCountStarts)
{
    PresetModel::preset.animations = {1.0f, 1.0f, 0.5f};
    Weapon* weapon = MakeWeapon("rifle", true);
    // A rate of 0 sets no wait, so the four pulls below succeed without a step between them.
    weapon->SetRateOfFire(0.0f);
    Character* holder = Target("holder", {0.0f, 0.0f, 0.0f}, 1);
    WeaponInstance* instance = Arm(*holder, *weapon);
    auto* model = dynamic_cast<TestSupport::RecordingSkinModel*>(instance->GetWeaponModel());
    ASSERT_NE(model, nullptr);
    // With three animations the highest index is 2. Index 3 is one past the end, -1 is below the
    // range, and 0 starts nothing although the model has such an animation.
    struct Case {
        int32_t animation;
        bool starts;
    } cases[] = {{0, false}, {2, true}, {3, false}, {-1, false}};
    for (const Case& c : cases) {
        model->ClearCalls();
        // The shot goes off in every case; an index that cannot be played costs only the
        // animation.
        EXPECT_TRUE(instance->Fire({0.0f, 1.0f, 5.0f}, instance, 0, c.animation, false)) << c.animation;
        EXPECT_EQ(model->CallsOf(TestSupport::RecordingSkinModel::CallKind::Play).size(), c.starts ? 1u : 0u) << c.animation;
    }
}

TEST_F(Shooting, AChargeStretchesItsAnimationOverTheChargeStartsOnceWhileHeldAndEndsAtTheShot)
{
    // Only the last length matters here: the charge plays index 2, and its 3 s set the speed.
    PresetModel::preset.animations = {1.0f, 1.0f, 3.0f};
    Weapon* weapon = MakeWeapon("charger", true);
    weapon->SetRateOfFire(0.0f);
    BindEffect(*weapon, "ChargeFX");
    Character* holder = Target("holder", {0.0f, 0.0f, 0.0f}, 1);
    WeaponInstance* instance = Arm(*holder, *weapon);
    auto* model = dynamic_cast<TestSupport::RecordingSkinModel*>(instance->GetWeaponModel());
    ASSERT_NE(model, nullptr);
    const Vector3 target{2.0f, 1.0f, 8.0f};
    model->ClearCalls();
    instance->StartCharge(1.5f, instance, target);
    const auto plays = model->CallsOf(TestSupport::RecordingSkinModel::CallKind::Play);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].animation, 2);
    EXPECT_FLOAT_EQ(plays[0].blendSeconds, 0.2f);
    EXPECT_FALSE(plays[0].looped);
    EXPECT_FLOAT_EQ(model->GetAnimationSpeed(2), 2.0f);  // 3 s of animation over a 1.5 s charge
    // The charge marks the instance as holding, and that makes the second start below do nothing.
    EXPECT_TRUE(instance->IsHolding());
    ExpectNear(instance->GetAimPoint(), target, 0.0f, "aim");
    EXPECT_EQ(instance->GetAimBlend(), 1.0f);
    EXPECT_EQ(CountEffects("ZTempFX/ChargeFX/"), 1);
    ASSERT_EQ(instance->GetEffects().size(), 1u);
    // Kept so that the same effect can be checked again once the shot has been fired.
    EffectEntity* charge = instance->GetEffects()[0];
    EXPECT_FALSE(charge->IsStopping());
    // Held: a second start plays nothing and spawns nothing.
    model->ClearCalls();
    instance->StartCharge(1.5f, instance, target);
    EXPECT_TRUE(model->CallsOf(TestSupport::RecordingSkinModel::CallKind::Play).empty());
    EXPECT_EQ(CountEffects("ZTempFX/ChargeFX/"), 1);
    // The shot ends the charge effect; the next charge after a release makes a new one.
    EXPECT_TRUE(instance->Fire(target, instance, 0, 0, false));
    EXPECT_TRUE(charge->IsStopping());
    // Without this release the instance would still be holding and the next charge would be
    // ignored.
    instance->StopFire();
    // Stretching 3 s over a charge of 0 s would divide by zero, so this case needs its own path.
    instance->StartCharge(0.0f, instance, target);  // no charge time: the animation keeps its speed
    // The count includes the first effect, which is stopping but still there.
    EXPECT_EQ(CountEffects("ZTempFX/ChargeFX/"), 2);
}

// The rest after the shot is split again: clip = total mod clip size, the reserve the remainder.
TEST_F(Shooting, EachShotTakesOneRoundByTheAmmunitionRule)
{
    Weapon* weapon = Gun("Desert_Eagle");
    weapon->SetRateOfFire(0.0f);
    Character* holder = Target("holder", {0.0f, 0.0f, 0.0f}, 1);
    WeaponInstance* instance = Arm(*holder, *weapon);
    // With 30 in reserve and 12 in the clip, one round off 42 leaves 41: 41 mod 12 is 5 for the
    // clip and 36 for the reserve. A reserve of -1 is not split, so only the clip drops. An empty
    // clip stays at 0, and the shot still goes off.
    struct Case {
        int32_t reserve;
        int32_t clip;
        int32_t clipAfter;
        int32_t reserveAfter;
    } cases[] = {{-1, 12, 11, -1}, {30, 12, 5, 36}, {-1, 0, 0, -1}};
    for (const Case& c : cases) {
        AmmoRecord record;
        record.reserve = c.reserve;
        record.maximum = 100;
        record.clip = c.clip;
        record.clipSize = 12;
        instance->SetAmmo(&record);
        EXPECT_TRUE(instance->Fire({0.0f, 1.0f, 5.0f}, instance, 0, 0, false));
        EXPECT_EQ(record.clip, c.clipAfter) << c.reserve << " " << c.clip;
        EXPECT_EQ(record.reserve, c.reserveAfter) << c.reserve << " " << c.clip;
        // The instance works on the record by address, and the record lives only for this turn of
        // the loop, so it is detached before it goes out of scope.
        instance->SetAmmo(nullptr);
    }
}

TEST_F(Shooting, AnExplosionWeaponGoesOffAtTheAimPointCreditingItsHolder)
{
    Weapon* frag = MakeWeapon("Frag");
    frag->WeaponType = Weapon::kExplosionWeapon;
    // The creature stands 4 units from the aim point, inside this range, and the thrower 20 units
    // away, outside it.
    frag->Range = 5.0f;
    frag->Damage = 40.0f;
    Character* thrower = Target("thrower", {0.0f, 0.0f, 0.0f}, 1);
    Character* creature = Target("creature", {4.0f, 0.0f, 20.0f}, 0);
    WeaponInstance* instance = Arm(*thrower, *frag);
    auto* listener = Make<HearingActor>("listener");
    listener->SetActive(true);
    Map::RegisterGameActor(listener);
    EXPECT_TRUE(instance->Fire({0.0f, 0.0f, 20.0f}, instance, 0, 0, false));
    // The full 40 is taken at 4 of 5 units, so the damage does not fall off with distance here.
    EXPECT_EQ(creature->Health, 60.0f);
    EXPECT_EQ(thrower->Health, 100.0f);
    ASSERT_EQ(HearingActor::heard.size(), 1u);
    // The noise of the blast carries the thrower's id, so listeners can tell who caused it.
    EXPECT_EQ(HearingActor::heard[0].shooter, thrower->NetworkID);
    // The map would otherwise keep the listener registered beyond this test.
    Map::UnregisterGameActor(listener);
}
