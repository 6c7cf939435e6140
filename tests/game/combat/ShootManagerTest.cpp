// The shot manager: its rings and records, the shots it makes, shot ids, the shot notice, "Explode",
// Reset, and the frame that moves shots and delivers their hits.
#include "tests/game/combat/ShotFixture.h"

#include "engine/resource/ResourceInstance.h"
#include "engine/runtime/app/FrameStepOption.h"
#include "engine/runtime/object/SValue.h"
#include "game/render/MeshBullet.h"
#include "game/session/Game.h"
#include "tests/game/world/SceneDecals.h"

#include <algorithm>

using namespace Tessaly;
using namespace WeaponTests;

namespace {

using ShotRings = ShotFixture;
using ShotNotices = ShotFixture;
using ShotFlight = ShotFixture;

// Drives the shot manager by making shots directly and stepping frames of chosen length, then
// reads back the live records, the characters' health and the messages heard. Records sit in rings
// that are filled from index 1, so a test that makes one shot finds it there. A new shot has no
// shooter until the test writes one in, which matters wherever teams decide who is hurt. A shot
// that ends is usually still alive after the frame that finished it and goes in the next, hence
// the many short extra frames.
float Length(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

TEST_F(ShotRings, TheFirstBulletTakesIndexOneAndTheRingOverwritesItsOldestRecordDroppingItsWeapon)
{
    Weapon* first = Gun("first");
    Weapon* other = Gun("other");
    // Counts are compared with this starting value, since the fixture may already hold references
    // of its own.
    const int32_t refs = first->GetRefCount();
    ShootManager::Bullet* bullet = shots->AddBullet(first, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 5.0f}, 1.0f, nullptr);
    ASSERT_NE(bullet, nullptr);
    EXPECT_EQ(shots->IndexOf(*bullet), 1u);
    EXPECT_TRUE(shots->IsBulletAlive(1));
    EXPECT_EQ(first->GetRefCount(), refs + 1);
    // This adds one bullet fewer than the ring holds. They take index 2 up to the last and then
    // index 0, which leaves the first bullet as the oldest record.
    for (uint32_t i = 1; i < ShootManager::kBulletCapacity; ++i)
        shots->AddBullet(other, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 5.0f}, 1.0f, nullptr);
    EXPECT_EQ(first->GetRefCount(), refs + 1);  // index 0 took the last one
    ShootManager::Bullet* again = shots->AddBullet(other, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 5.0f}, 1.0f, nullptr);
    EXPECT_EQ(shots->IndexOf(*again), 1u);
    EXPECT_EQ(again->weapon, other);
    // Overwriting a live record has to give back its weapon reference, or weapons would leak once
    // the ring had gone round.
    EXPECT_EQ(first->GetRefCount(), refs);
}

TEST_F(ShotRings, ABulletsDirectionAndLifeFollowItsAimSpeedAndRange)
{
    struct Case {
        const char* what;
        float speed;
        float range;
        Vector3 target;
        Vector3 direction;
        float life;
    } cases[] = {
        {"aimed ahead", 10.0f, 20.0f, {0.0f, 1.0f, 4.0f}, {0.0f, 0.0f, 1.0f}, 2.0f},
        {"aimed at its own start", 10.0f, 20.0f, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 2.0f},
        {"speed 0", 0.0f, 20.0f, {3.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 1.0f},
        {"range 0", 10.0f, 0.0f, {3.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 1.0f},
    };
    // Life is range over speed, here 20 / 10 = 2 s, and falls back to 1 s when either is 0. The
    // direction has length 1, except that a target equal to the start gives a zero direction
    // rather than a division by zero.
    for (const Case& c : cases) {
        Weapon* weapon = Gun(c.what);
        weapon->BulletSpeed = c.speed;
        weapon->Range = c.range;
        ShootManager::Bullet* bullet = shots->AddBullet(weapon, {0.0f, 1.0f, 0.0f}, c.target, 1.0f, nullptr);
        ExpectNear(bullet->direction, c.direction, 1e-6f, c.what);
        EXPECT_FLOAT_EQ(bullet->timeLeft, c.life) << c.what;
        // Nobody is credited with a shot until the caller fills in the shooter.
        EXPECT_EQ(bullet->shooter, -1) << c.what;
        EXPECT_EQ(bullet->hitCount, 0) << c.what;
    }
    // The one aimed at its own start stays where it is until its time runs out: the frame that
    // outlasts its life still moves and tests it for what was left, and it goes in the next one.
    ShootManager::Bullet& still = shots->GetBullet(2);
    // 19 frames of 0.1 s use up 1.9 of its 2 s. The 0.15 s frame then outlasts the 0.1 s left, and
    // only the frame after it removes the record.
    for (int frame = 0; frame < 19; ++frame)
        Frame(0.1);
    ExpectNear(still.position, {0.0f, 1.0f, 0.0f}, 0.0f, "still");
    EXPECT_TRUE(shots->IsBulletAlive(2));
    Frame(0.15);
    EXPECT_TRUE(shots->IsBulletAlive(2));
    Frame(0.01);
    EXPECT_FALSE(shots->IsBulletAlive(2));
    EXPECT_EQ(still.weapon, nullptr);
}

TEST_F(ShotRings, ABeamLongerThanItsRangeIsShortenedToItAndContinuousShotsLiveUntilLetGo)
{
    Weapon* weapon = MakeWeapon("beam");
    weapon->WeaponType = Weapon::kBeamWeapon;
    weapon->Range = 5.0f;
    weapon->BeamDuration = 0.5f;
    // The end point comes first and the origin second. The aim is 30 units away and the range is
    // 5, so the end is pulled back to z = 5.
    ShootManager::Beam* beam = shots->AddBeam({0.0f, 1.0f, 30.0f}, {0.0f, 1.0f, 0.0f}, weapon, 1.0f);
    ExpectNear(beam->end, {0.0f, 1.0f, 5.0f}, 1e-5f, "shortened");
    EXPECT_FLOAT_EQ(beam->timeLeft, 0.5f);
    EXPECT_EQ(shots->IndexOf(*beam), 1u);
    // Within the range the end stays; dispersion moves each axis by at most Dispersion / divisor.
    weapon->SetDispersion(2.0f);
    beam = shots->AddBeam({0.0f, 1.0f, 30.0f}, {0.0f, 1.0f, 0.0f}, weapon, 4.0f);
    // Dispersion 2 with divisor 4 allows at most 2 / 4 = 0.5 on an axis, measured from the
    // shortened end.
    EXPECT_LE(std::fabs(beam->end.x), 0.5f);
    EXPECT_LE(std::fabs(beam->end.z - 5.0f), 0.5f);
    weapon->TriggerType = Weapon::kContinuousTrigger;
    // For a continuous trigger the weapon's durations no longer count, for beams and sprays alike.
    EXPECT_EQ(shots->AddBeam({0.0f, 1.0f, 3.0f}, {0.0f, 1.0f, 0.0f}, weapon, 1.0f)->timeLeft,
              ShootManager::kEndlessLife);
    EXPECT_EQ(shots->AddSpray(weapon)->timeLeft, ShootManager::kEndlessLife);
    weapon->TriggerType = 0;
    weapon->SprayDuration = 0.75f;
    EXPECT_EQ(shots->AddSpray(weapon)->timeLeft, 0.75f);
}

TEST_F(ShotRings, ShotIdsCountPerSlotInStepsOf64AndWrapAfterTwoToTheTwentyOne)
{
    // An id is the slot shifted by 27 plus a count in steps of 64. Slots outside 0 to 7 share
    // bucket 8 and its counter, so 8, -1 and 9 in turn receive 64, 128 and 192 there.
    struct Case {
        int32_t slot;
        uint32_t id;
    } cases[] = {{0, 64u}, {0, 128u}, {3, (3u << 27) | 64u}, {7, (7u << 27) | 64u}, {8, (8u << 27) | 64u},
                 {-1, (8u << 27) | 128u}, {9, (8u << 27) | 192u}};
    for (const Case& c : cases)
        EXPECT_EQ(ShootManager::NextShotId(c.slot), c.id) << c.slot;
    // Slot 0 has already given two ids, so this brings it to 2^21 calls in total. One more step of
    // 64 would be 2^27, the lowest bit of the slot, so the counter has to return to 0.
    for (uint32_t i = 2; i < (1u << 21); ++i)
        ShootManager::NextShotId(0);
    EXPECT_EQ(game->ShotIdCounter(0), 0u);
    EXPECT_EQ(ShootManager::NextShotId(0), 64u);
}

TEST_F(ShotRings, ResetLeavesNoLiveRecordAndNoHeldReference)
{
    Weapon* weapon = Gun("gun");
    BindSubWeapon(*weapon, Gun("part"));
    weapon->BulletTrailMaterial = weapon;  // any resource makes a trail
    weapon->BulletTrailLifeTime = 1.0f;
    const int32_t refs = weapon->GetRefCount();
    const Vector3 caseOrigin{0.0f, 1.0f, 0.0f};
    shots->AddBullet(weapon, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 5.0f}, 1.0f, &caseOrigin);
    shots->AddBeam({0.0f, 1.0f, 5.0f}, {0.0f, 1.0f, 0.0f}, weapon, 1.0f);
    shots->AddSpray(weapon);
    // The launch is due after 2 s. The same call without a weapon is ignored, which is why one
    // entry is expected and not two.
    shots->AddDelayedShot(Quaternion::Identity, {0.0f, 0.0f, 0.0f}, weapon, 7, 2.0f, 64u);
    shots->AddDelayedShot(Quaternion::Identity, {0.0f, 0.0f, 0.0f}, nullptr, 7, 2.0f, 64u);
    EXPECT_EQ(shots->GetDelayedShots().size(), 1u);
    // The bullet, the beam, the spray and the accepted launch add four references between them.
    // Reset has to give back all four.
    EXPECT_EQ(weapon->GetRefCount(), refs + 4);
    shots->Reset();
    EXPECT_EQ(weapon->GetRefCount(), refs);
    EXPECT_FALSE(shots->IsBulletAlive(1));
    EXPECT_FALSE(shots->IsCaseAlive(1));
    EXPECT_FALSE(shots->IsTrailAlive(1));
    EXPECT_FALSE(shots->IsBeamAlive(1));
    EXPECT_FALSE(shots->IsSprayAlive(1));
    EXPECT_TRUE(shots->GetDelayedShots().empty());
    // 5 s is well past the 2 s delay, so a launch that had survived Reset would show up as a live
    // bullet.
    Frame(5.0);
    EXPECT_TRUE(LiveBullets().empty());  // the dropped launch never goes off
    BindSubWeapon(*weapon, nullptr);
}

TEST_F(ShotNotices, EveryActiveActorHearsAShotInRegistrationOrderAndExplodeCreditsOnlyGameActors)
{
    auto* first = Make<HearingActor>("first");
    auto* silent = Make<HearingActor>("silent");
    auto* second = Make<HearingActor>("second");
    // The middle actor is registered but inactive, so a notice that ignored the active flag would
    // be heard three times.
    for (HearingActor* actor : {first, silent, second}) {
        actor->SetActive(actor != silent);
        Map::RegisterGameActor(actor);
    }
    first->NetworkID = 33;
    EXPECT_STREQ(shots->GetTypeKey(), "ShootManager");
    EXPECT_EQ(ShootManager::Instance(), shots);
    Weapon* weapon = MakeWeapon("frag");
    EXPECT_EQ(shots->FireWeapon(weapon, {1.0f, 0.0f, 1.0f}, 17, false), 0);
    EXPECT_EQ(shots->FireWeapon(nullptr, {1.0f, 0.0f, 1.0f}, 17, false), 0);
    // Two entries after two calls: the shot without a weapon sent no notice at all.
    ASSERT_EQ(HearingActor::heard.size(), 2u);
    EXPECT_EQ(HearingActor::heard[0].actor, first);
    EXPECT_EQ(HearingActor::heard[1].actor, second);
    EXPECT_EQ(HearingActor::heard[0].kind, ShootManager::MSG_SHOT_NOTICE);
    // The shooter id is passed on as given, although no actor here was assigned 17.
    EXPECT_EQ(HearingActor::heard[0].shooter, 17);

    // Explode takes position, weapon and shooter. A third argument that is no game actor still
    // lets the shot go off, with no shooter credited. Too few arguments, or an object that is not
    // a weapon in second place, stop it before any notice is sent.
    struct Case {
        const char* what;
        std::vector<SValue> arguments;
        std::size_t heard;
        int32_t shooter;
    } cases[] = {
        {"a plain object as shooter", {SValue(Vector3{0.0f, 0.0f, 0.0f}), SValue(static_cast<Scriptable*>(weapon)),
                                       SValue(static_cast<Scriptable*>(weapon))}, 2, ShootManager::kNoShooter},
        {"nil as shooter", {SValue(Vector3{0.0f, 0.0f, 0.0f}), SValue(static_cast<Scriptable*>(weapon)), SValue()}, 2,
         ShootManager::kNoShooter},
        {"a game actor as shooter", {SValue(Vector3{0.0f, 0.0f, 0.0f}), SValue(static_cast<Scriptable*>(weapon)),
                                     SValue(static_cast<Scriptable*>(first))}, 2, first->NetworkID},
        {"two arguments", {SValue(Vector3{0.0f, 0.0f, 0.0f}), SValue(static_cast<Scriptable*>(weapon))}, 0, 0},
        {"no weapon", {SValue(Vector3{0.0f, 0.0f, 0.0f}), SValue(static_cast<Scriptable*>(first)),
                       SValue(static_cast<Scriptable*>(first))}, 0, 0},
    };
    for (const Case& c : cases) {
        HearingActor::heard.clear();
        // The call takes a pointer to changeable arguments and the case is const, so it works on a
        // copy.
        std::vector<SValue> arguments = c.arguments;
        Scriptable::CallMethod(shots, "Explode", int(arguments.size()), arguments.data());
        ASSERT_EQ(HearingActor::heard.size(), c.heard) << c.what;
        if (c.heard > 0) {
            EXPECT_EQ(HearingActor::heard[0].shooter, c.shooter) << c.what;
        }
    }
    // The actors were registered with the map by hand and are taken out the same way, or later
    // tests would find them there.
    for (HearingActor* actor : {first, silent, second})
        Map::UnregisterGameActor(actor);
}

TEST_F(ShotNotices, AFragOfAnotherTeamTakesItsDamageFromACreatureThreeUnitsAwayAndLaunchesItsParts)
{
    // The shooter stands 20 units from the blast, far outside its range of 5, so its untouched
    // health says nothing about sparing teammates.
    Character* shooter = Target("shooter", {20.0f, 0.0f, 0.0f}, 1);
    Character* creature = Target("creature", {0.0f, 0.0f, 3.0f}, 0);
    Weapon* frag = MakeWeapon("Frag");
    frag->WeaponType = Weapon::kExplosionWeapon;
    frag->Range = 5.0f;
    frag->Damage = 40.0f;
    frag->Effect = 1;
    EXPECT_EQ(shots->FireWeapon(frag, {0.0f, 0.0f, 0.0f}, shooter->NetworkID, false), 0);
    // The creature is 3 units from the centre with a range of 5 and still takes the full 40:
    // damage does not fall off with distance here.
    EXPECT_EQ(creature->Health, 60.0f);
    EXPECT_EQ(shooter->Health, 100.0f);
    // Its area effect, on the ground at the blast, credited to the shooter.
    const std::vector<VolatileMapObject*> left = Map::GetVolatileMapObjects();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->GameplayEffect, 1u);
    EXPECT_EQ(left[0]->SummonerId, shooter->NetworkID);
    ExpectNear(left[0]->Pos, {0.0f, 0.0f, 0.0f}, 0.0f, "area effect");
    // The area effect is a map object in its own right and is reset here, so that it does not
    // outlast the test.
    left[0]->Reset();
}

TEST_F(ShotFlight, ABulletPassesACharacterItsWeaponSparesAndStopsAtTheWallBehind)
{
    Character* shooter = Target("shooter", {0.0f, 0.0f, -5.0f}, 1);
    Character* friendly = Target("friendly", {0.0f, 0.0f, 3.0f}, 1);
    Body(friendly, 0.5f);
    Wall(0.0f, 8.0f);
    Weapon* weapon = Gun("gun");
    // Factor 0 spares the shooter's own team. The shooter and the friendly character are both on
    // team 1, and without the shooter id set below there would be no team to compare.
    weapon->FriendlyFireFactor = 0.0f;
    weapon->BulletImpactsOnLifeEnds = true;
    BindEffect(*weapon, "ImpactFX");
    BindSubWeapon(*weapon, Gun("part"));
    // The delay of 1 s keeps the launch waiting, so its record can still be read after the bullet
    // is gone.
    weapon->SubWeaponDelay = 1.0f;
    ShootManager::Bullet* bullet = shots->AddBullet(weapon, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 10.0f}, 1.0f, nullptr);
    bullet->shooter = shooter->NetworkID;
    const uint32_t index = shots->IndexOf(*bullet);
    Frame(0.5);  // 0 -> 5 through the friendly character
    EXPECT_EQ(bullet->hitCount, 0);
    EXPECT_NEAR(bullet->position.z, 5.0f, 1e-4f);
    EXPECT_EQ(friendly->Health, 100.0f);
    Frame(0.5);  // 5 -> 10 into the wall at 7
    EXPECT_EQ(bullet->hitCount, 1);
    // The wall is centred at 8 and its face is at 7, where the bullet is held instead of flying on
    // to 10.
    EXPECT_NEAR(bullet->position.z, 7.0f, 1e-4f);
    EXPECT_TRUE(shots->IsBulletAlive(index));
    // The hit alone makes no impact effect. It appears when the record dies, one frame later.
    EXPECT_EQ(CountEffects("ZTempFX/ImpactFX/"), 0);
    Frame(0.01);
    EXPECT_FALSE(shots->IsBulletAlive(index));
    EXPECT_EQ(CountEffects("ZTempFX/ImpactFX/"), 1);  // where it died
    // A counted hit launches the sub-weapon where the bullet stopped.
    ASSERT_EQ(shots->GetDelayedShots().size(), 1u);
    // The waiting launch names the weapon that fired, not the part; the part is looked up when the
    // launch goes off.
    EXPECT_EQ(shots->GetDelayedShots()[0].weapon, weapon);
    EXPECT_NEAR(shots->GetDelayedShots()[0].position.z, 7.0f, 1e-4f);
    EXPECT_EQ(shots->GetDelayedShots()[0].shooter, shooter->NetworkID);
    // The waiting launch is dropped before the part is unbound, since it still refers to the
    // weapon that carries it.
    shots->Reset();
    BindSubWeapon(*weapon, nullptr);
}

TEST_F(ShotFlight, ABulletAbsorbedByACharacterHurtsItAndLeavesNoImpactWhenItDies)
{
    Character* shooter = Target("shooter", {0.0f, 0.0f, -5.0f}, 1);
    Character* enemy = Target("enemy", {0.0f, 0.0f, 3.0f}, 0);
    Body(enemy, 0.5f);
    Weapon* weapon = Gun("gun");
    // The impact on death is switched on, so its absence at the end comes from the character
    // having absorbed the bullet and not from a missing setting.
    weapon->BulletImpactsOnLifeEnds = true;
    BindEffect(*weapon, "ImpactFX");
    ShootManager::Bullet* bullet = shots->AddBullet(weapon, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 10.0f}, 1.0f, nullptr);
    bullet->shooter = shooter->NetworkID;
    Frame(0.5);
    EXPECT_EQ(enemy->Health, 90.0f);
    // This is what separates the case from the wall above: a hit on a character counts as
    // absorbed, and such a bullet dies without an impact.
    EXPECT_EQ(bullet->absorbed, 1);
    Frame(0.01);
    EXPECT_FALSE(shots->IsBulletAlive(1));
    EXPECT_EQ(CountEffects("ZTempFX/ImpactFX/"), 0);
}

// A bullet whose life ends within a frame still flies (and hits) to the end of its range: a
// bomblet of 4 units at 32 a second lives 0.125 s, and one frame of 0.5 s carries it past a
// character 3.5 units away, which it hits.
TEST_F(ShotFlight, AFrameLongerThanABulletsLifeStillCarriesItToTheEndOfItsRange)
{
    Character* shooter = Target("shooter", {0.0f, 0.0f, -5.0f}, 1);
    Character* enemy = Target("enemy", {0.0f, 0.0f, 3.5f}, 0);
    Body(enemy, 0.5f);
    Weapon* weapon = Gun("bomblet");
    weapon->BulletSpeed = 32.0f;
    weapon->Range = 4.0f;
    ShootManager::Bullet* bullet = shots->AddBullet(weapon, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 10.0f}, 1.0f, nullptr);
    bullet->shooter = shooter->NetworkID;
    // At 32 a second this frame alone would cover 16 units, but life ends the flight at 4. The
    // character's body starts at 3, so it lies within reach and must not be skipped because the
    // life is shorter than the frame.
    Frame(0.5);
    EXPECT_EQ(enemy->Health, 90.0f);
    Frame(0.01);
    EXPECT_FALSE(shots->IsBulletAlive(1));
}

// The first struck, where a chain starts, is the nearest to the beam's origin, not the first made.
TEST_F(ShotFlight, AOneOffBeamHurtsInItsFirstUpdateOnlyAndNamesTheNearestCharacterItStruckFirst)
{
    // The farther character is made first on purpose, so the order of creation and the order along
    // the beam disagree.
    Character* far = Target("far", {0.0f, 0.0f, 5.0f}, 0);
    Body(far, 0.5f);
    Character* enemy = Target("enemy", {0.0f, 0.0f, 3.0f}, 0);
    Body(enemy, 0.5f);
    Weapon* weapon = MakeWeapon("beam");
    weapon->WeaponType = Weapon::kBeamWeapon;
    weapon->Range = 10.0f;
    weapon->Damage = 5.0f;
    weapon->BeamDuration = 1.0f;
    Character* shooter = Target("shooter", {0.0f, 0.0f, -5.0f}, 1);
    ShootManager::Beam* beam = shots->AddBeam({0.0f, 1.0f, 6.0f}, {0.0f, 1.0f, 0.0f}, weapon, 1.0f);
    beam->shooter = shooter->NetworkID;
    Frame(0.1);
    // Both lose 5: the beam goes through the nearer character and reaches the one behind it.
    EXPECT_EQ(enemy->Health, 95.0f);
    EXPECT_EQ(far->Health, 95.0f);
    EXPECT_EQ(beam->firstHitId, enemy->NetworkID);
    // If the character's id were 0, the comparison above would also hold for a beam that struck
    // nothing.
    EXPECT_NE(beam->firstHitId, 0);
    // Nine more frames bring the total to 1 s, the beam's whole duration. Health stays at 95, so
    // the later frames dealt nothing.
    for (int frame = 1; frame < 10; ++frame)
        Frame(0.1);
    EXPECT_EQ(enemy->Health, 95.0f);
    EXPECT_FALSE(shots->IsBeamAlive(1));
}

// A held beam hurts on the frames that complete each quarter second of frame time, the time a tick
// comes past its quarter counting toward the next: 40 ticks in the 10.125 s after a tick at every
// step the game meets (frames over its longest step of 0.033 s take that step). Each tick that
// threw that time away came a frame late: 38 at 0.033 s.
TEST_F(ShotFlight, AContinuousBeamHurtsOnEachQuarterSecondOfFrameTimeAtEveryStep)
{
    // 40 quarters are 10 s, and the extra 0.125 s is half a quarter. A tick can be up to one step
    // of 0.033 s late, and the 41st cannot come before 10.25 - 0.033 = 10.217 s, so 40 is the only
    // right count.
    constexpr int64_t kWatched = 10125000;
    auto* listener = Make<HearingActor>("listener");
    listener->Pos = {0.0f, 0.0f, 3.0f};
    // The listener becomes a target by being in the scene and having a body. It is not registered
    // for shot notices, so what it hears comes from the beam.
    scene->AddObject(listener);
    manager->Update();
    Body(listener, 0.5f);
    Weapon* weapon = MakeWeapon("beam");
    weapon->WeaponType = Weapon::kBeamWeapon;
    weapon->TriggerType = Weapon::kContinuousTrigger;
    weapon->Range = 10.0f;
    // A single endless beam serves all the step patterns. Time left over from one pattern is
    // carried into the next, which is why each pattern first waits for a tick.
    shots->AddBeam({0.0f, 1.0f, 6.0f}, {0.0f, 1.0f, 0.0f}, weapon, 1.0f);
    for (const char* text : {"0.0069444", "0.0166667", "0.02", "0.05", "0.1", "0.001:0.033:1", "0.001:0.033:4",
                             "0.004:0.06:1", "0.004:0.06:7"}) {
        SCOPED_TRACE(text);
        FrameStepOption steps;
        ASSERT_TRUE(steps.Parse(text));
        // One frame of the step; whether the beam hurt in it.
        const auto ticked = [&](int64_t step) {
            HearingActor::heard.clear();
            Frame(double(step) * 0.000001);
            return !HearingActor::heard.empty();
        };
        // Counting starts right after a tick. The limit of 100 frames turns a beam that never
        // hurts into a failure instead of an endless loop.
        int frames = 0;
        while (!ticked(std::min(steps.Next(), Game::kMaxFrameStepMicroseconds)) && ++frames < 100) {
        }
        ASSERT_LT(frames, 100);
        int64_t played = 0;
        int ticks = 0;
        for (;;) {
            // Steps are capped as the game caps them, so the patterns 0.05 and 0.1 both play at
            // 0.033 s.
            const int64_t step = std::min(steps.Next(), Game::kMaxFrameStepMicroseconds);
            // A step that would pass the watched time is not played, so the count never includes a
            // tick from beyond it.
            if (played + step > kWatched)
                break;
            played += step;
            ticks += ticked(step) ? 1 : 0;
        }
        EXPECT_EQ(ticks, 40);
    }
}

TEST_F(ShotFlight, AContinuousBeamThroughACharacterEndsATenthShortOfTheWallAndHitsTheCharacter)
{
    Character* enemy = Target("enemy", {0.0f, 0.0f, 3.0f}, 0);
    Body(enemy, 0.5f);
    Wall(0.0f, 9.0f);  // face at 8
    Weapon* weapon = MakeWeapon("beam");
    weapon->WeaponType = Weapon::kBeamWeapon;
    weapon->TriggerType = Weapon::kContinuousTrigger;
    weapon->Range = 20.0f;
    weapon->Damage = 5.0f;
    ShootManager::Beam* beam = shots->AddBeam({0.0f, 1.0f, 15.0f}, {0.0f, 1.0f, 0.0f}, weapon, 1.0f);
    beam->shooter = Target("shooter", {0.0f, 0.0f, -5.0f}, 1)->NetworkID;
    // 0.3 s completes one quarter second, so the held beam deals damage once within this frame.
    Frame(0.3);
    // The tenth is a share of the length: the wall's face is 8 units away and 8 * 0.9 = 7.2. The
    // character at 3 does not shorten the beam.
    EXPECT_NEAR(beam->end.z, 7.2f, 1e-4f);
    EXPECT_LT(enemy->Health, 100.0f);
}

TEST_F(ShotFlight, StaleDamageEffectPairsSideBySideLeaveInOneTick)
{
    // Only this one stands in the beam's path. The other two are 9 units off to the sides, so
    // their effects are out of date at the first tick.
    Character* hit = Target("hit", {0.0f, 0.0f, 3.0f}, 0);
    Character* gone = Target("gone", {9.0f, 0.0f, 3.0f}, 0);
    Character* away = Target("away", {-9.0f, 0.0f, 3.0f}, 0);
    Body(hit, 0.5f);
    Weapon* weapon = MakeWeapon("beam");
    weapon->WeaponType = Weapon::kBeamWeapon;
    weapon->TriggerType = Weapon::kContinuousTrigger;
    weapon->AttachDamageFX = false;
    ShootManager::Beam* beam = shots->AddBeam({0.0f, 1.0f, 6.0f}, {0.0f, 1.0f, 0.0f}, weapon, 1.0f);
    EffectEntity* effects[3];
    for (int i = 0; i < 3; ++i)
        effects[i] = EffectEntity::Spawn(Template("spark"), nullptr);
    // The two outdated pairs take the first two places. A removal that stepped on after erasing
    // the first would pass over the second, which has moved into its place.
    beam->AddDamageFX(gone, effects[0]);
    beam->AddDamageFX(away, effects[1]);
    beam->AddDamageFX(hit, effects[2]);
    // A pair without a target is refused, so the list holds three entries and not four.
    beam->AddDamageFX(nullptr, effects[2]);
    ASSERT_EQ(beam->damageEffects.size(), 3u);
    Frame(0.3);
    ASSERT_EQ(beam->damageEffects.size(), 1u);
    EXPECT_EQ(beam->damageEffects[0].target, hit);
    // A dropped pair has its effect told to stop, so that it does not go on playing on a character
    // the beam no longer touches.
    EXPECT_TRUE(effects[0]->IsStopping());
    EXPECT_TRUE(effects[1]->IsStopping());
    EXPECT_FALSE(effects[2]->IsStopping());
}

TEST_F(ShotFlight, AOneOffSprayDealsOneTickThenLivesOutItsDuration)
{
    Character* holder = Target("holder", {0.0f, 0.0f, 0.0f}, 1);
    Character* enemy = Target("enemy", {0.0f, 0.0f, 3.0f}, 0);
    Body(enemy, 0.5f);
    Weapon* weapon = MakeWeapon("flamer");
    weapon->WeaponType = Weapon::kSprayWeapon;
    weapon->Damage = 3.0f;
    weapon->SprayDuration = 0.5f;
    WeaponInstance* instance = Arm(*holder, *weapon);
    // The spray is bound to the addresses of these two points, so they are kept as locals that
    // outlive it.
    const Vector3 muzzle{0.0f, 1.0f, 0.0f};
    const Vector3 end{0.0f, 1.0f, 6.0f};
    ShootManager::Spray* spray = shots->AddSpray(weapon);
    WeaponInstance::BindSpraySource(spray, instance, &muzzle, &end);
    // The shooter is written in separately from the source, since both the holder's id and its
    // weapon instance are used.
    spray->shooter = holder->NetworkID;
    // Four frames make 0.4 s of the 0.5 s duration. Health is down by a single 3, and the spray is
    // still alive.
    for (int frame = 0; frame < 4; ++frame)
        Frame(0.1);
    EXPECT_EQ(enemy->Health, 97.0f);
    EXPECT_TRUE(shots->IsSprayAlive(1));
    Frame(0.11);
    EXPECT_FALSE(shots->IsSprayAlive(1));
    // The link to the holder's weapon instance is cleared along with the weapon, so a finished
    // record leaves neither behind for the next shot in its place.
    EXPECT_EQ(spray->owner, nullptr);
    EXPECT_EQ(spray->weapon, nullptr);
}

TEST_F(ShotFlight, ASprayReachingAMapActorLeavesItsDecalThereAndOnlyThere)
{
    Character* holder = Target("holder", {0.0f, 0.0f, 0.0f}, 1);
    Weapon* weapon = MakeWeapon("flamer");
    weapon->WeaponType = Weapon::kSprayWeapon;
    weapon->SprayDuration = 0.5f;
    weapon->DecalRadius = 0.75f;
    WeaponInstance* instance = Arm(*holder, *weapon);
    const Vector3 muzzle{0.0f, 1.0f, 0.0f};
    const Vector3 end{0.0f, 1.0f, 6.0f};
    auto* scenery = Make<SceneryActor>("scenery");
    scenery->Pos = {0.0f, 0.0f, 4.0f};
    Tessaly::Entity* wall = Make<Tessaly::Entity>("wall");
    wall->Pos = {0.0f, 0.0f, 4.0f};
    struct Case {
        const char* what;
        Tessaly::Entity* blocker;
        bool withDecal;
        std::size_t decals;
    } cases[] = {{"map actor", scenery, true, 1u}, {"plain wall", wall, true, 0u}, {"no decal", scenery, false, 0u}};
    for (const Case& c : cases) {
        // The actor and the wall stand at the same spot, so exactly one of them is given a body in
        // each case.
        physics->bodies = {{c.blocker, 1.0f, 1}};
        // An empty value takes the decal away again, so the last case has a map actor in reach but
        // nothing to leave on it.
        Scriptable::SetAttributeValue(c.withDecal ? SValue(static_cast<Scriptable*>(Template("scorch"))) : SValue(),
                                      weapon, "Decal", 0);
        // Decals last 5 s and the cases are 0.1 s apart, so the one from the first case is still
        // there and only the increase counts.
        const std::size_t before = SceneDecals(*scene).size();
        ShootManager::Spray* spray = shots->AddSpray(weapon);
        WeaponInstance::BindSpraySource(spray, instance, &muzzle, &end);
        Frame(0.1);
        const std::vector<QuorlDecal*> decals = SceneDecals(*scene);
        ASSERT_EQ(decals.size() - before, c.decals) << c.what;
        // In the cases that add nothing, the last decal in the scene would be the one from an
        // earlier case.
        if (c.decals == 0)
            continue;
        const QuorlDecal& decal = *decals.back();
        const std::string name = decal.GetName().c_str();
        EXPECT_EQ(name.rfind("ZTemp/_decal/", 0), 0u) << name;
        // The decal's own copy of the weapon's decal material.
        auto* weaponDecal = dynamic_cast<Tessaly::ResourceInstance*>(weapon->Decal);
        ASSERT_TRUE(decal.Material && weaponDecal);
        // A separate instance with the same master: the decal can change its own material without
        // touching the weapon's.
        EXPECT_NE(decal.Material, weaponDecal);
        EXPECT_EQ(decal.Material->GetMaster(), weaponDecal->GetMaster());
        EXPECT_EQ(decal.Radius, 0.75f);
        EXPECT_EQ(decal.GetParent(), scenery);
        EXPECT_EQ(decal.GetRemainingLife(), 5.0f);
        EXPECT_EQ(decal.GetTotalLife(), 5.0f);
        EXPECT_FALSE(decal.IsAttached());
        // Where the spray reached the actor, within 0.3 of the aim height.
        EXPECT_NEAR(decal.Pos.x, 0.0f, 1e-5f);
        // The actor stands at z = 4 with a body of radius 1, so the spray coming from the origin
        // meets it at 3.
        EXPECT_NEAR(decal.Pos.z, 3.0f, 1e-4f);
        EXPECT_LE(std::fabs(decal.Pos.y - 1.0f), 0.3f);
    }
    // The bodies refer to actors of this test and are cleared before it ends.
    physics->bodies.clear();
}

TEST_F(ShotFlight, PausingTheGameFreezesEveryKindOfShot)
{
    Weapon* weapon = Gun("gun");
    Weapon* part = Gun("part");
    BindSubWeapon(*weapon, part);
    const Vector3 caseOrigin{0.0f, 1.0f, 0.0f};
    ShootManager::Bullet* bullet = shots->AddBullet(weapon, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 5.0f}, 1.0f, &caseOrigin);
    ShootManager::Beam* beam = shots->AddBeam({0.0f, 1.0f, 5.0f}, {0.0f, 1.0f, 0.0f}, weapon, 1.0f);
    ShootManager::Spray* spray = shots->AddSpray(weapon);
    shots->AddDelayedShot(Quaternion::Identity, {0.0f, 0.0f, 0.0f}, weapon, 7, 0.5f, 64u);
    // The case is copied by value, to be compared with the live record after the frames.
    const ShootManager::BulletCase shell = shots->GetCase(1);
    game->Paused = true;
    // 1 s is longer than the 0.5 s delay, so a launch that kept counting during the pause would be
    // gone by the check below.
    Frame(1.0);
    EXPECT_EQ(bullet->position.z, 0.0f);
    EXPECT_EQ(beam->timeLeft, weapon->BeamDuration);
    EXPECT_EQ(spray->timeLeft, weapon->SprayDuration);
    EXPECT_EQ(shots->GetCase(1).position.y, shell.position.y);
    EXPECT_EQ(shots->GetDelayedShots().size(), 1u);
    game->Paused = false;
    Frame(0.1);
    EXPECT_GT(bullet->position.z, 0.0f);
    EXPECT_GT(shots->GetCase(1).position.y, shell.position.y);
    // Together with the 0.1 s frame this makes 0.6 s of running time, just past the 0.5 s delay.
    Frame(0.5);
    EXPECT_TRUE(shots->GetDelayedShots().empty());
    int parts = 0;
    // Bullets are told apart by weapon, since the bullet made at the start may still be flying.
    for (const ShootManager::Bullet* live : LiveBullets())
        parts += live->weapon == part ? 1 : 0;
    EXPECT_EQ(parts, 1);  // the delayed launch went off once the game ran again
    // Live shots still use the weapon, so they are cleared before its part is unbound.
    shots->Reset();
    BindSubWeapon(*weapon, nullptr);
}

TEST_F(ShotFlight, AnEjectedCaseFliesOutSidewaysAndUpAndFallsWithoutGround)
{
    Weapon* weapon = Gun("gun");
    weapon->Shell = 3;
    const Vector3 caseOrigin{1.0f, 1.5f, 0.0f};
    shots->AddBullet(weapon, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 5.0f}, 1.0f, &caseOrigin);
    // This refers to the live record, so the values change with the frame; the starting upward
    // speed is therefore saved first.
    const ShootManager::BulletCase& shell = shots->GetCase(1);
    EXPECT_EQ(shell.life, 5.0f);
    EXPECT_EQ(shell.shell, 3);
    EXPECT_GE(shell.velocity.x, 0.5f);  // sideways from a shot along +z
    EXPECT_LE(shell.velocity.x, 0.75f);
    EXPECT_GE(shell.velocity.y, 3.0f);
    EXPECT_EQ(shell.velocity.z, 0.0f);
    const float up = shell.velocity.y;
    Frame(0.5);
    // Gravity of 9.8 over 0.5 s takes 4.9 off the upward speed, while life simply drops by the
    // frame's length.
    EXPECT_NEAR(shell.velocity.y, up - 4.9f, 1e-4f);
    EXPECT_EQ(shell.life, 4.5f);
}

TEST_F(ShotFlight, AMeshBulletIsAVolatileSceneEntityKeepingItsLaunch)
{
    Weapon* weapon = MakeWeapon("mortar");
    // Without a mesh template nothing is spawned and the caller gets null.
    EXPECT_EQ(shots->SpawnMeshBullet({0.0f, 1.0f, 0.0f}, weapon, {0.0f, 1.0f, 10.0f}), nullptr);
    weapon->MeshTemplate = Template("shell");
    weapon->MeshVelocityType = 1;
    weapon->MeshSpeed = {0.0f, 2.0f, 8.0f};
    weapon->MeshLifeTime = 3.0f;
    MeshBullet* bullet = shots->SpawnMeshBullet({0.0f, 1.0f, 0.0f}, weapon, {10.0f, 1.0f, 0.0f});
    ASSERT_NE(bullet, nullptr);
    // The speed is given relative to the aim, 2 up and 8 forward. The target lies along +x, so
    // forward becomes x and the result is (8, 2, 0), with a yaw of 90 degrees.
    ExpectNear(bullet->m_velocity, {8.0f, 2.0f, 0.0f}, 1e-5f, "velocity");
    EXPECT_FLOAT_EQ(bullet->m_spawnYaw, 90.0f);
    EXPECT_EQ(bullet->GetWeapon(), weapon);
    EXPECT_EQ(bullet->MaxLifeTime, 3.0f);
    EXPECT_NEAR(Length(bullet->GetDirection()), 1.0f, 1e-5f);
    // Registering under an id is a separate step after spawning, and the map then finds the bullet
    // by that id.
    MeshBullet::Register(bullet, nullptr, 4096);
    EXPECT_EQ(Map::GetMeshBullet(4096), bullet);
}
