// Sub-weapon launches: when they go off, where their volleys aim, what each kind of sub-weapon
// launches, and the bound on nested launches.
#include "tests/game/combat/ShotFixture.h"

#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/object/SValue.h"

#include <string>

using namespace Tessaly;
using namespace WeaponTests;

namespace {

using SubWeaponLaunches = ShotFixture;

// Allows for rounding where the launch and the check each work out a direction in float. Launch
// points are compared with a tolerance of 0 instead.
constexpr float kLaunchTolerance = 1e-5f;

// Angles are in degrees. A yaw of 90 turns +z to +x and a yaw of 180 turns it to -z, which the
// target table of the aiming modes relies on.
Quaternion Euler(float yaw, float pitch, float roll)
{
    Quaternion rotation = Quaternion::Identity;
    Quaternion::FromEuler(yaw, pitch, roll, rotation);
    return rotation;
}

// Degrees from +z toward +x of a ground direction.
float HeadingFromZ(const Vector3& d)
{
    // x comes first, so 0 is +z, 90 is +x and -90 is -x; y plays no part. The result jumps from
    // 180 to -180 at -z, so differences between headings have to be wrapped before they are
    // compared.
    return std::atan2(d.x, d.z) * Math::kRadToDeg;
}

} // namespace

// LaunchShot answers whether a launch was accepted, not whether a bullet exists: a delayed launch
// also returns true, with no live bullet and one entry in the queue. A missing or continuous
// sub-weapon returns false and leaves nothing behind.
TEST_F(SubWeaponLaunches, ALaunchGoesOffAtOnceWaitsForItsDelayOrNeverHappens)
{
    struct Case {
        const char* what;
        bool withSub;
        int32_t subTrigger;
        float delay;
        bool launched;
        std::size_t bulletsNow;
        std::size_t queued;
    };
    const Case cases[] = {
        {"no sub-weapon", false, Weapon::kAutomaticTrigger, 0.0f, false, 0, 0},
        {"a continuous sub-weapon", true, Weapon::kContinuousTrigger, 0.0f, false, 0, 0},
        {"no delay", true, Weapon::kAutomaticTrigger, 0.0f, true, 1, 0},
        {"a delay of 0.5 s", true, Weapon::kAutomaticTrigger, 0.5f, true, 0, 1},
    };
    const Quaternion rotation = Euler(30.0f, 0.0f, 0.0f);
    for (const Case& c : cases) {
        Weapon* parent = Gun("parent");
        Weapon* sub = Gun("part");
        // The trigger that decides is the sub-weapon's own, while the delay is read from the
        // parent.
        sub->TriggerType = c.subTrigger;
        if (c.withSub)
            BindSubWeapon(*parent, sub);
        parent->SubWeaponDelay = c.delay;
        EXPECT_EQ(parent->LaunchShot({1.0f, 2.0f, 3.0f}, rotation, 7, 64u), c.launched) << c.what;
        EXPECT_EQ(LiveBullets().size(), c.bulletsNow) << c.what;
        // Must stop the test on a mismatch, because the first queue entry is read next.
        ASSERT_EQ(shots->GetDelayedShots().size(), c.queued) << c.what;
        if (c.queued > 0) {
            // Refers into the queue, which the frames below count down and empty, so each check on
            // it has to come before the first Frame.
            const ShootManager::DelayedShot& shot = shots->GetDelayedShots()[0];
            // The queue keeps the parent and the launch data; the bullet that comes out later
            // carries the sub-weapon.
            EXPECT_EQ(shot.weapon, parent);
            EXPECT_EQ(shot.delayLeft, 0.5f);
            ExpectNear(shot.position, {1.0f, 2.0f, 3.0f}, 0.0f, c.what);
            EXPECT_EQ(shot.rotation.y, rotation.y);
            EXPECT_EQ(shot.shooter, 7);
            EXPECT_EQ(shot.shotId, 64u);
            // 0.4 of the 0.5 s has passed, so the launch is still waiting.
            Frame(0.4);
            EXPECT_TRUE(LiveBullets().empty());
            // 0.4 + 0.1 reaches the delay: the entry leaves the queue and its bullet is live
            // within this same frame.
            Frame(0.1);
            EXPECT_TRUE(shots->GetDelayedShots().empty());
            ASSERT_EQ(LiveBullets().size(), 1u);
            EXPECT_EQ(LiveBullets()[0]->weapon, sub);
            EXPECT_EQ(LiveBullets()[0]->shooter, 7);
        }
        // Removes the bullets of this case, so that the next one counts its own from zero.
        shots->Reset();
        BindSubWeapon(*parent, nullptr);
    }
}

// GetSubWeaponTarget only computes a point, so the modes can be checked without launching. Modes 0
// and 1 follow the rotation, 2 divides a full circle by the number of volleys, 3 picks a random
// heading, and an unknown mode gives back the origin.
TEST_F(SubWeaponLaunches, EachAimingModePlacesItsVolleyTarget)
{
    struct Case {
        const char* what;
        int32_t aiming;
        Quaternion rotation;
        int32_t volley;
        int32_t volleys;
        Vector3 target;
    };
    const Vector3 origin{1.0f, 2.0f, 3.0f};
    // The range is 10 and the origin (1, 2, 3). In mode 2 volley 2 of 8 stands at 2 x 360 / 8 = 90
    // degrees, which is +x and gives (11, 2, 3); volley 1 of 4 gives the same point. The yaw of 90
    // in the ring of eight must not shift it.
    const Case cases[] = {
        {"0: ahead along the rotation", 0, Euler(90.0f, 0.0f, 0.0f), 0, 1, {11.0f, 2.0f, 3.0f}},
        {"1: ahead along the rotation", 1, Euler(180.0f, 0.0f, 0.0f), 3, 4, {1.0f, 2.0f, -7.0f}},
        {"2: first of eight toward +z", 2, Euler(90.0f, 0.0f, 0.0f), 0, 8, {1.0f, 2.0f, 13.0f}},
        {"2: third of eight toward +x", 2, Euler(90.0f, 0.0f, 0.0f), 2, 8, {11.0f, 2.0f, 3.0f}},
        {"2: second of four toward +x", 2, Quaternion::Identity, 1, 4, {11.0f, 2.0f, 3.0f}},
        {"another mode: the origin", 4, Euler(90.0f, 0.0f, 0.0f), 0, 1, origin},
    };
    Weapon* parent = Gun("parent");
    for (const Case& c : cases) {
        parent->SubWeaponAiming = c.aiming;
        ExpectNear(parent->GetSubWeaponTarget(c.rotation, 10.0f, origin, c.volley, c.volleys), c.target, 1e-5f, c.what);
    }
    // 3: a random heading, at the range on the ground plane.
    parent->SubWeaponAiming = 3;
    // The heading differs from draw to draw, so only what holds for each of them is checked: the
    // origin's height and a ground distance of 10.
    for (int i = 0; i < 8; ++i) {
        const Vector3 target = parent->GetSubWeaponTarget(Quaternion::Identity, 10.0f, origin, 0, 1);
        EXPECT_EQ(target.y, origin.y);
        EXPECT_NEAR(std::hypot(target.x - origin.x, target.z - origin.z), 10.0f, 1e-4f);
    }
}

TEST_F(SubWeaponLaunches, ARingOfEightVolleysLeaves45DegreesApartFromPlusZWhateverTheRotation)
{
    Weapon* parent = Gun("parent");
    Weapon* sub = Gun("part");
    BindSubWeapon(*parent, sub);
    parent->SubWeaponAiming = 2;
    parent->SubWeaponShots = 8;
    // Yaw 37 is no multiple of 45 and pitch 10 would tilt the shots, so a ring that followed the
    // rotation would fail the direction check below.
    parent->LaunchSubWeaponShots({1.0f, 2.0f, 3.0f}, Euler(37.0f, 10.0f, 0.0f), 7, 64u);
    const std::vector<ShootManager::Bullet*> bullets = LiveBullets();
    ASSERT_EQ(bullets.size(), 8u);
    for (std::size_t i = 0; i < bullets.size(); ++i) {
        const std::string what = "volley " + std::to_string(i);
        // Volley 2 is at 90 degrees, so its direction is (sin 90, 0, cos 90) = (1, 0, 0). The
        // directions are level because the volley's target is raised along with its launch point.
        const float a = float(i) * 45.0f * Math::kDegToRad;
        ExpectNear(bullets[i]->position, {1.0f, 3.0f, 3.0f}, 0.0f, what);  // one unit up
        ExpectNear(bullets[i]->direction, {std::sin(a), 0.0f, std::cos(a)}, kLaunchTolerance, what);
        EXPECT_EQ(bullets[i]->weapon, sub) << what;
        EXPECT_EQ(bullets[i]->shooter, 7) << what;
    }
    EXPECT_FALSE(shots->IsCaseAlive(1));  // sub-weapon bullets eject no case
    shots->Reset();
    BindSubWeapon(*parent, nullptr);
}

// The fan is checked twice: first as bare target points from GetPelletTargets, then as the
// directions of bullets launched in a ring, where each volley has a fan of its own.
TEST_F(SubWeaponLaunches, PelletsFanAboutEachVolleyAtTheVolleyTargetsHeight)
{
    Weapon* parent = Gun("parent");
    Weapon* sub = Gun("part");
    sub->BulletCount = 3;
    sub->BulletSpread = 15;
    // Aimed 3 up and 4 ahead: the pellets keep the target's height and its distance of 5.
    const std::vector<Vector3> targets = sub->GetPelletTargets({0.0f, 1.0f, 0.0f}, {0.0f, 4.0f, 4.0f});
    ASSERT_EQ(targets.size(), 3u);
    const float offsets[] = {-15.0f, 0.0f, 15.0f};
    for (int j = 0; j < 3; ++j) {
        // Measured from +x toward +z, the reverse of HeadingFromZ, so straight ahead is 90. Pellet
        // 0 is at 75 degrees, about (1.29, 4, 4.83). The middle one is at (0, 4, 5) and not at the
        // aimed (0, 4, 4), since the slanted distance of 5 is laid out along the ground.
        const float a = (90.0f + offsets[j]) * Math::kDegToRad;
        ExpectNear(targets[j], {std::cos(a) * 5.0f, 4.0f, std::sin(a) * 5.0f}, 1e-5f, "pellet " + std::to_string(j));
    }
    // Two ring volleys, +z and -z: three pellets each, 15 degrees apart about the volley.
    BindSubWeapon(*parent, sub);
    parent->SubWeaponAiming = 2;
    parent->SubWeaponShots = 2;
    parent->LaunchSubWeaponShots({0.0f, 0.0f, 0.0f}, Quaternion::Identity, 7, 64u);
    const std::vector<ShootManager::Bullet*> bullets = LiveBullets();
    ASSERT_EQ(bullets.size(), 6u);
    // Headings from +z, in launch order. The fan's first pellet, 15 degrees less from +x, is 15
    // degrees more from +z, so each volley runs downward: 15, 0, -15, then 195, 180, 165, with 195
    // written as -165.
    const float expected[] = {15.0f, 0.0f, -15.0f, -165.0f, 180.0f, 165.0f};
    for (std::size_t i = 0; i < bullets.size(); ++i) {
        // The remainder wraps the difference into -180 to 180, so a bullet along -z passes whether
        // its heading comes out as 180 or as -180.
        EXPECT_NEAR(std::remainder(HeadingFromZ(bullets[i]->direction) - expected[i], 360.0f), 0.0f, 1e-3f)
            << "bullet " << i;
        EXPECT_EQ(bullets[i]->direction.y, 0.0f);
        EXPECT_EQ(bullets[i]->shooter, 7);
    }
    shots->Reset();
    BindSubWeapon(*parent, nullptr);
}

TEST_F(SubWeaponLaunches, BeamVolleysEachLeaveBeamCountBeamsAndAFlashTurnedTowardThem)
{
    Weapon* parent = Gun("parent");
    Weapon* sub = MakeWeapon("arc");
    sub->WeaponType = Weapon::kBeamWeapon;
    sub->BeamCount = 2;
    sub->Range = 6.0f;
    BindEffect(*sub, "FlashFX");
    BindSubWeapon(*parent, sub);
    parent->SubWeaponAiming = 2;
    parent->SubWeaponShots = 2;
    parent->SubWeaponFlashFX = true;
    parent->LaunchSubWeaponShots({1.0f, 0.0f, 1.0f}, Quaternion::Identity, 7, 64u);
    // Two beams a volley, both to the same end: the range of 6 from z = 1 gives 7 toward +z and -5
    // toward -z, at the raised height of 1.
    const Vector3 ends[] = {{1.0f, 1.0f, 7.0f}, {1.0f, 1.0f, 7.0f}, {1.0f, 1.0f, -5.0f}, {1.0f, 1.0f, -5.0f}};
    for (uint32_t i = 0; i < 4; ++i) {
        const std::string what = "beam " + std::to_string(i);
        // Beam slots are counted from 1 here, so the four beams fill 1 to 4 and slot 5 has to be
        // free.
        ASSERT_TRUE(shots->IsBeamAlive(i + 1)) << what;
        const ShootManager::Beam& beam = shots->GetBeam(i + 1);
        ExpectNear(beam.start, {1.0f, 1.0f, 1.0f}, 0.0f, what);
        ExpectNear(beam.end, ends[i], 1e-5f, what);
        EXPECT_EQ(beam.weapon, sub) << what;
        EXPECT_EQ(beam.shooter, 7) << what;
    }
    EXPECT_FALSE(shots->IsBeamAlive(5));
    // One flash a volley: the second turned to face -z.
    manager->Update();
    std::vector<EffectEntity*> flashes;
    // Both object lists of the scene are searched, and the flashes are told from other entities by
    // the start of their name.
    for (const auto& list : {scene->GetObjects(), scene->GetVolatileObjects()})
        for (Entity* object : list)
            if (std::string(object->GetName().c_str()).rfind("ZTempFX/FlashFX/", 0) == 0)
                flashes.push_back(dynamic_cast<EffectEntity*>(object));
    ASSERT_EQ(flashes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_NE(flashes[i], nullptr);
        Matrix4 turn;
        // Turns +z by the flash's rotation to see which way it faces. The first flash found must
        // belong to the first volley, so the order of the list matters too.
        Quaternion::ToMatrix(flashes[i]->Rot, turn);
        Vector3 ahead;
        Matrix4::TransformPoint(turn, {0.0f, 0.0f, 1.0f}, ahead);
        ExpectNear(ahead, {0.0f, 0.0f, i == 0 ? 1.0f : -1.0f}, 1e-5f, "flash " + std::to_string(i));
        EXPECT_EQ(flashes[i]->MaxLifeTime, 5.0f);
    }
    shots->Reset();
    BindSubWeapon(*parent, nullptr);
}

TEST_F(SubWeaponLaunches, MeshBulletVolleysAreRegisteredForTheShooterWhenItIsAnActor)
{
    Character* shooter = Target("shooter", {20.0f, 0.0f, 0.0f});
    struct Case {
        const char* what;
        int32_t shooter;
        int32_t owner;
    };
    // The owner is the shooter's id only if an actor answers to it; 999 belongs to nobody and is
    // stored as -1, just like no shooter at all.
    const Case cases[] = {
        {"a registered actor", shooter->NetworkID, shooter->NetworkID},
        {"no shooter", -1, -1},
        {"an id no actor has", 999, -1},
    };
    Weapon* parent = Gun("parent");
    Weapon* sub = MakeWeapon("mortar");
    sub->WeaponType = Weapon::kMeshBulletWeapon;
    sub->MeshTemplate = Template("shell");
    sub->BulletCount = 2;
    BindSubWeapon(*parent, sub);
    // Each launch gets an id of its own, 64 above the last. The first pellet is registered under
    // exactly that id, which is how it is found below.
    uint32_t shotId = 64;
    for (const Case& c : cases) {
        // Without this the pellets of the previous case would be counted as well.
        Map::ClearMeshBullets();
        parent->LaunchSubWeaponShots({0.0f, 0.0f, 0.0f}, Quaternion::Identity, c.shooter, shotId);
        EXPECT_EQ(Map::GetMeshBulletCount(), 2u) << c.what;  // one a pellet
        MeshBullet* bullet = Map::GetMeshBullet(int32_t(shotId));
        ASSERT_NE(bullet, nullptr) << c.what;
        EXPECT_EQ(bullet->m_shooterId, c.owner) << c.what;
        EXPECT_EQ(bullet->GetWeapon(), sub) << c.what;
        ExpectNear(bullet->Pos, {0.0f, 1.0f, 0.0f}, 0.0f, c.what);
        shotId += 64;
    }
    Map::ClearMeshBullets();
    BindSubWeapon(*parent, nullptr);
}

TEST_F(SubWeaponLaunches, AnExplosionGoesOffOnceWithItsFlashAndSoundWhateverTheVolleys)
{
    auto* listener = Make<HearingActor>("listener");
    listener->NetworkID = 3;
    listener->SetActive(true);
    // The explosion reaches its listener through the actors registered with Map, so the listener
    // is registered here and taken out again at the end.
    Map::RegisterGameActor(listener);
    Weapon* parent = Gun("parent");
    Weapon* sub = MakeWeapon("blast");
    sub->WeaponType = Weapon::kExplosionWeapon;
    BindEffect(*sub, "FlashFX");
    BindSound(*sub, "ShootSound", 0.5f);
    BindSubWeapon(*parent, sub);
    parent->SubWeaponShots = 4;
    // Without the flash first, then with it. Both launches are heard and sound alike, so the
    // single flash counted after the loop can only come from the second.
    for (bool flash : {false, true}) {
        // The record is static and shared by all hearing actors, so it is emptied before each
        // launch.
        HearingActor::heard.clear();
        parent->SubWeaponFlashFX = flash;
        parent->LaunchSubWeaponShots({1.0f, 0.0f, 2.0f}, Euler(90.0f, 0.0f, 0.0f), 7, 64u);
        ASSERT_EQ(HearingActor::heard.size(), 1u) << flash;
        EXPECT_EQ(HearingActor::heard[0].shooter, 7);
        ExpectNear(HearingActor::heard[0].point, {1.0f, 1.0f, 2.0f}, 0.0f, "where it went off");
    }
    EXPECT_EQ(CountEffects("ZTempFX/FlashFX/"), 1);  // only with SubWeaponFlashFX
    const RecordingSoundInstance* sound = Recorder(sub->ShootSound);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->calls.size(), 2u);  // once a launch, not placed
    for (const RecordingSoundInstance::Call& call : sound->calls)
        EXPECT_EQ(call.what, "play");
    Map::UnregisterGameActor(listener);
    BindSubWeapon(*parent, nullptr);
}

// Each explosion launches its sub-weapon, here itself, from its own raised point. Only the nesting
// limit ends the chain.
TEST_F(SubWeaponLaunches, AnExplosionNamingItselfGoesOffSixTimesNestedAndTheSeventhLaunchDoesNothing)
{
    auto* listener = Make<HearingActor>("listener");
    listener->NetworkID = 3;
    listener->SetActive(true);
    Map::RegisterGameActor(listener);
    Weapon* blast = MakeWeapon("blast");
    blast->WeaponType = Weapon::kExplosionWeapon;
    BindSubWeapon(*blast, blast);
    ASSERT_EQ(blast->GetSubWeapon(), blast);
    // Twice: the nesting is undone when the chain returns.
    for (int round = 0; round < 2; ++round) {
        HearingActor::heard.clear();
        // Launched from height 0, the explosions are heard at heights 1 to 6 in that order, so
        // each goes off before the one it launches. A seventh would be at height 7.
        blast->LaunchSubWeaponShots({0.0f, 0.0f, 0.0f}, Quaternion::Identity, 7, 64u);
        ASSERT_EQ(HearingActor::heard.size(), std::size_t(Weapon::kMaxLaunchNesting)) << round;
        for (std::size_t i = 0; i < HearingActor::heard.size(); ++i)
            EXPECT_EQ(HearingActor::heard[i].point.y, float(i + 1)) << i;  // each one unit above the last
    }
    // The loop compares with the constant itself and would follow a change of it; this line pins
    // the number.
    EXPECT_EQ(Weapon::kMaxLaunchNesting, 6);
    Map::UnregisterGameActor(listener);
    // Undoes the weapon's link to itself.
    BindSubWeapon(*blast, nullptr);
}
