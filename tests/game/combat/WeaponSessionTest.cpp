// Weapons in the game session over the sample packs: the sample weapons, effect templates and
// sound; the record a player's first weapon gets from attaching and from the Weapon attribute; a
// continuous weapon firing through "FullAmmo"; the rifle's synchronised loop; the pistol killing a
// creature, and three for a kill combo; a case bouncing on the sample terrain.
#include "tests/game/players/PlayerControlFixture.h"

#include "engine/render/ImmediateRenderer.h"
#include "game/actions/ActionIds.h"
#include "game/world/Map.h"

#include <cmath>
#include <vector>

namespace {

using WeaponSession = PlayerControl;

// The pistol, the cases, the trails and the lasers on the sample level.
class ShotSession : public PlayerControl {
protected:
    void PlaySampleLevel()
    {
        game->GameMode = GM_COOPERATIVE;
        PlayTheSampleLevel();
        ASSERT_TRUE(FramesUntil([this] { return Map::GetGameActor(game->GetLocalPlayerNetworkID()) != nullptr; }));
        player = LocalPlayer();
        ASSERT_NE(player, nullptr);
    }
};

Weapon* Sample(const char* name)
{
    return WeaponManager::Instance()->FindWeaponByName(name);
}

// The vertices of the batch the immediate renderer stored last.
std::vector<ImmediateRenderer::BatchVertex> LastBatch()
{
    const ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    return {immediate->GetBatch(), immediate->GetBatch() + immediate->GetCount()};
}

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

float Distance(const ImmediateRenderer::BatchVertex& a, const ImmediateRenderer::BatchVertex& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

} // namespace

TEST_F(WeaponSession, TheSampleWeaponsTheirEffectsAndTheirModel)
{
    Play();
    Weapon* rifle = Sample("Pulse_Rifle");
    Weapon* mortar = Sample("Mortar");
    ASSERT_NE(rifle, nullptr);
    ASSERT_NE(mortar, nullptr);
    EXPECT_EQ(WeaponManager::Instance()->FindByNetworkID(20), rifle);
    EXPECT_EQ(WeaponManager::Instance()->FindByNetworkID(21), mortar);
    EXPECT_NEAR(rifle->GetShotInterval(), 0.1f, 1e-6f);
    EXPECT_TRUE(rifle->SoundIsLoopeable);
    EXPECT_TRUE(rifle->SyncSound);
    PluginNode* glow = EffectEntity::FindTemplate("FX/Weapons/Glow");
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(static_cast<EffectEntityTemplate*>(glow)->LifeTime, 30.0f);
    ASSERT_NE(dynamic_cast<ResourceInstance*>(rifle->WeaponFX[0]), nullptr);
    EXPECT_EQ(static_cast<ResourceInstance*>(rifle->WeaponFX[0])->GetMaster(), glow);
    ASSERT_NE(dynamic_cast<ResourceInstance*>(rifle->WeaponModel), nullptr);
    EXPECT_STREQ(static_cast<ResourceInstance*>(rifle->WeaponModel)->GetMaster()->GetName().c_str(),
                 "weapons/pulse_rifle");
    EXPECT_EQ(mortar->WeaponType, Weapon::kMeshBulletWeapon);
    EXPECT_EQ(mortar->WeaponModel, nullptr);
    ASSERT_NE(dynamic_cast<ResourceInstance*>(mortar->MeshBulletTargetFX), nullptr);
    EXPECT_EQ(static_cast<ResourceInstance*>(mortar->MeshBulletTargetFX)->GetMaster(),
              EffectEntity::FindTemplate("FX/Weapons/Target"));
    // The other weapons keep the defaults they do not give.
    EXPECT_EQ(Sample("Shotgun")->RateOfFire, 200.0f);
    EXPECT_NEAR(Sample("Shotgun")->GetShotInterval(), 0.15f, 1e-6f);
}

TEST_F(WeaponSession, AFirstShotgunTakesItsFullRecordFromAttachingThenThePickupAmmunition)
{
    Play();
    Inventory& inventory = *player->GetInventory();
    Weapon* shotgun = Sample("Shotgun");
    const int32_t id = shotgun->GetWeaponId();
    inventory.SetSecondarySlot(1, -1);
    inventory.RemoveWeapon(id);
    ASSERT_EQ(inventory.GetAmmo(id), nullptr);
    // Attaching makes the record (64 of 64: a clip of 8 and 56 in reserve); the Weapon attribute
    // then adds the pickup's 50 to it: 114 is 14 clips and 2, the reserve capped at 64.
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(shotgun)), player, "Weapon", 0);
    const AmmoRecord* record = inventory.GetAmmo(id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->maximum, 64);
    EXPECT_EQ(record->clip, 2);
    EXPECT_EQ(record->reserve, 64);
    EXPECT_EQ(dynamic_cast<WeaponInstance*>(player->Weapon)->GetAmmo(), record);
}

TEST_F(WeaponSession, FullAmmoWhileAContinuousWeaponFiresLeavesNoFreedRecordInHand)
{
    Play();
    Weapon* minigun = Sample("Minigun");
    minigun->TriggerType = Weapon::kContinuousTrigger;
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(minigun)), player, "Weapon", 0);
    auto* held = dynamic_cast<WeaponInstance*>(player->Weapon);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(held->GetAmmo(), nullptr);
    held->SetFiring(true);
    Frame(kFrame);
    for (int i = 0; i < 3; ++i) {
        Run("gGame.GetLocalPlayer().Inventory.FullAmmo()");
        // Until the player hands the new record over, the instance holds none.
        EXPECT_EQ(held->GetAmmo(), nullptr);
        held->Update();
        Frame(0.1);
        EXPECT_EQ(held->GetAmmo(), player->GetInventory()->GetAmmo(minigun->GetWeaponId()));
    }
    held->StopFire();
}

TEST_F(WeaponSession, TheRiflesLoopIsStretchedToItsRateOfFire)
{
    Play();
    Weapon* rifle = Sample("Pulse_Rifle");
    auto* loop = dynamic_cast<SoundInstance*>(rifle->ShootSound);
    ASSERT_NE(loop, nullptr);
    Sound* sound = loop->GetSound();
    ASSERT_NE(sound, nullptr);
    sound->Load();
    ASSERT_TRUE(sound->WaitUntilLoaded(1));
    ASSERT_TRUE(FramesUntil([&] { return sound->GetLength() > 0.0f; }));
    EXPECT_NEAR(sound->GetLength(), 0.25f, 1e-3f);
    Scriptable::SetAttributeValue(SValue(600.0f), rifle, "RateOfFire", 0);
    EXPECT_NEAR(sound->Speed, sound->GetLength() / 0.1f, 1e-4f);
    EXPECT_NEAR(sound->Speed, 2.5f, 0.01f);
    Scriptable::SetAttributeValue(SValue(false), rifle, "SyncSound", 0);
    EXPECT_EQ(sound->Speed, 1.0f);
}

TEST_F(ShotSession, ThreePistolBulletsKillACreatureSixUnitsAheadWhichIsAskedToDieOnce)
{
    PlaySampleLevel();
    Run("local player = gGame.GetLocalPlayer()\n"
        "player.Model = 'scout'\n"
        "player.Weapon = gWeaponManager['Desert_Eagle']\n"
        "local target = gSceneManager.Create('target', 'Character')\n"
        "target.NetworkID = 41\n"
        "target.TeamID = 0\n"
        "target.Pos = Vector3(player.Pos.x, player.Pos.y, player.Pos.z + 6)\n"
        "target.Model = 'characters/walker'\n"
        "target.Health = 30\n");
    ASSERT_TRUE(FramesUntil([] { return Map::GetGameActor(41) != nullptr; }));
    auto* target = dynamic_cast<Character*>(Map::GetGameActor(41));
    ASSERT_NE(target, nullptr);
    auto* pistol = dynamic_cast<WeaponInstance*>(player->Weapon);
    ASSERT_NE(pistol, nullptr);
    ASSERT_EQ(pistol->GetWeapon(), Sample("Desert_Eagle"));
    ShootManager* shots = ShootManager::Instance();
    const Vector3 post = target->Pos;
    const Vector3 chest{post.x, post.y + 1.0f, post.z};
    RequestRecording requests;
    std::vector<float> healths;
    int shotsFired = 0;
    for (int frame = 0; frame < 300 && (healths.empty() || healths.back() > 0.0f); ++frame) {
        // Held on its post: each hit pushes it back.
        target->SetPosition(post);
        if (pistol->Fire(chest, pistol, 0, 1, true))
            ++shotsFired;
        if (frame == 0) {
            ASSERT_EQ(shotsFired, 1) << "the first pull shoots at once ";
        }
        // Every bullet in flight is credited to the player.
        for (uint32_t i = 0; i < ShootManager::kBulletCapacity; ++i) {
            if (shots->IsBulletAlive(i) && shots->GetBullet(i).weapon) {
                ASSERT_EQ(shots->GetBullet(i).shooter, player->NetworkID);
            }
        }
        Frame(kFrame);
        if (healths.empty() ? target->Health != 30.0f : target->Health != healths.back())
            healths.push_back(target->Health);
    }
    EXPECT_EQ(healths, (std::vector<float>{20.0f, 10.0f, 0.0f}));
    EXPECT_GE(shotsFired, 3);
    // The body went with the killing bullet, but a grenade going off at it in the same frame needs
    // none: it still hurts the dead creature, which must not be asked to die again.
    shots->FireWeapon(Sample("Frag"), chest, player->NetworkID, false);
    EXPECT_LT(target->Health, 0.0f);
    // Shots at the body go on for a second.
    for (int frame = 0; frame < 60; ++frame) {
        pistol->Fire(chest, pistol, 0, 1, true);
        Frame(kFrame);
    }
    EXPECT_EQ(requests.Of(target, Actions::ACTION_DIE).size(), 1u);
}

TEST_F(ShotSession, ThreeQuickPistolKillsPayTheComboBonusOnceTheWindowHasPassed)
{
    PlaySampleLevel();
    // Three creatures six units around the player, each down with one pistol bullet.
    Run("local player = gGame.GetLocalPlayer()\n"
        "player.Model = 'scout'\n"
        "player.Weapon = gWeaponManager['Desert_Eagle']\n"
        "local places = {{0, 6}, {6, 0}, {-6, 0}}\n"
        "for i = 1, 3 do\n"
        "  local target = gSceneManager.Create('target' .. i, 'Character')\n"
        "  target.NetworkID = 40 + i\n"
        "  target.TeamID = 0\n"
        "  target.Pos = Vector3(player.Pos.x + places[i][1], player.Pos.y, player.Pos.z + places[i][2])\n"
        "  target.Model = 'characters/walker'\n"
        "  target.Health = 10\n"
        "end\n");
    ASSERT_TRUE(FramesUntil([] { return Map::GetGameActor(41) && Map::GetGameActor(42) && Map::GetGameActor(43); }));
    auto* pistol = dynamic_cast<WeaponInstance*>(player->Weapon);
    ASSERT_NE(pistol, nullptr);
    ASSERT_EQ(pistol->GetWeapon(), Sample("Desert_Eagle"));
    PlayerSlot& slot = game->GetSlot(game->GetLocalSlotIndex());
    ASSERT_EQ(slot.kills, 0);
    for (int32_t id = 41; id <= 43; ++id) {
        auto* target = dynamic_cast<Character*>(Map::GetGameActor(id));
        ASSERT_NE(target, nullptr);
        const Vector3 post = target->Pos;
        for (int frame = 0; frame < 300 && target->Health > 0.0f; ++frame) {
            target->SetPosition(post);
            pistol->Fire({post.x, post.y + 1.0f, post.z}, pistol, 0, 1, true);
            Frame(kFrame);
        }
        ASSERT_LE(target->Health, 0.0f) << id;
    }
    EXPECT_EQ(slot.kills, 3);
    ASSERT_EQ(slot.comboCount, 2) << "three kills within the window";
    // The bonus comes in the first frame past the window: 2 x 2 x the sample's ComboPointsFactor 10.
    int32_t scoreBefore = slot.score;
    ASSERT_TRUE(GameSecondsUntil(
        [&] {
            if (slot.comboCount != 0)
                scoreBefore = slot.score;
            return slot.comboCount == 0;
        },
        5.0, kFrame));
    EXPECT_EQ(slot.score - scoreBefore, 40);
    EXPECT_GT(game->GetGameClock() - slot.lastKillTime, int64_t(Game::KillComboTime() * 1e6));
}

TEST_F(ShotSession, ALandedCaseBouncesWithAFifthOfItsSpeedAndLosesASecond)
{
    PlaySampleLevel();
    ShootManager* shots = ShootManager::Instance();
    const Map* map = Map::GetCurrentMap();
    ASSERT_NE(map, nullptr);
    Weapon* pistol = Sample("Desert_Eagle");
    // On the flat ground west of the ramp, a case just above the ground.
    const float x = -20.0f;
    const float z = -4.0f;
    const float ground = Map::GetTerrainHeight(map, x, z);
    const Vector3 from{x, ground + 0.02f, z};
    shots->AddBullet(pistol, {x, ground + 5.0f, z}, {x, ground + 5.0f, z + 5.0f}, 1.0f, &from);
    uint32_t index = 0;
    for (uint32_t i = 0; i < ShootManager::kBulletCapacity; ++i)
        if (shots->IsCaseAlive(i) && shots->GetCase(i).position.x == x && shots->GetCase(i).position.z == z)
            index = i;
    ASSERT_NE(index, 0u);
    ShootManager::BulletCase& shell = shots->GetCase(index);
    shell.velocity = {1.0f, -2.0f, 0.5f};
    const float life = shell.life;
    Frame(0.02);  // 0.04 down: below the ground
    EXPECT_NEAR(shell.position.y, ground + 0.01f, 1e-5f);
    EXPECT_NEAR(shell.velocity.x, 0.2f, 1e-6f);
    EXPECT_NEAR(shell.velocity.y, 0.4f, 1e-6f);
    EXPECT_NEAR(shell.velocity.z, 0.1f, 1e-6f);
    EXPECT_NEAR(shell.life, life - 0.02f - 1.0f, 1e-5f);
    Frame(0.02);  // rising: it falls again
    EXPECT_NEAR(shell.velocity.y, 0.4f - 9.8f * 0.02f, 1e-5f);
    EXPECT_NEAR(shell.life, life - 0.04f - 1.0f, 1e-5f);
}

TEST_F(ShotSession, BulletsOfTwoMaterialsAlternatingInTheRingMakeOneBatchPerChange)
{
    PlaySampleLevel();
    ShootManager* shots = ShootManager::Instance();
    shots->Reset();
    Weapon* pistol = Sample("Desert_Eagle");
    Weapon* other = Sample("Shotgun");
    PluginNode* beam = FindStartedResource("FX/Weapons/Beam");
    ASSERT_NE(beam, nullptr);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(beam)), other, "BulletMaterial", 0);
    // Runs of the ring: pistol, pistol, other, pistol, other, other.
    std::vector<uint32_t> starts;
    Weapon* previous = nullptr;
    for (Weapon* weapon : {pistol, pistol, other, pistol, other, other}) {
        ShootManager::Bullet* bullet =
            shots->AddBullet(weapon, {0.0f, 5.0f, 0.0f}, {0.0f, 5.0f, 10.0f}, 1.0f, nullptr);
        if (weapon != previous)
            starts.push_back(shots->IndexOf(*bullet));
        previous = weapon;
    }
    shots->ClearBatches();
    shots->Render();
    std::vector<uint32_t> bulletBatches;
    for (const ShootManager::BatchRecord& batch : shots->GetBatches())
        if (batch.phase == ShootManager::kPhaseBullets)
            bulletBatches.push_back(batch.start);
    EXPECT_EQ(bulletBatches, starts);
    shots->Reset();
}

TEST_F(ShotSession, ATrailRunsFromWhereTheBulletLeftToWhereItIsAndFadesOutOverItsLife)
{
    PlaySampleLevel();
    ShootManager* shots = ShootManager::Instance();
    Weapon* pistol = Sample("Desert_Eagle");  // trail life 0.2 s
    const Vector3 from{-20.0f, 5.0f, -4.0f};
    ShootManager::Bullet* bullet = shots->AddBullet(pistol, from, {from.x, from.y, from.z + 10.0f}, 1.0f, nullptr);
    ASSERT_NE(bullet->trail, nullptr);
    ShootManager::BulletTrail* trail = bullet->trail;
    const uint32_t index = uint32_t(trail - &shots->GetTrail(0));
    Frame(0.02);
    Frame(0.02);
    ExpectNear(trail->tail, from, 0.0f, "tail");
    ExpectNear(trail->head, bullet->position, 0.0f, "head");
    ASSERT_GT(trail->head.z, from.z);
    EXPECT_NEAR(trail->timeLeft, 0.16f, 1e-5f);
    shots->_RenderBulletsTrails(index);
    const auto vertices = LastBatch();
    ASSERT_EQ(vertices.size(), 6u);
    // Alpha 0.16 / 0.2 of full, two triangles: tail, tail, head, then tail, head, head.
    EXPECT_EQ(vertices[0].color >> 24, uint32_t(0.8f * 255.0f + 0.5f));
    for (int i : {0, 1, 3})
        EXPECT_FLOAT_EQ(vertices[std::size_t(i)].z, from.z) << i;
    for (int i : {2, 4, 5})
        EXPECT_FLOAT_EQ(vertices[std::size_t(i)].z, trail->head.z) << i;
    EXPECT_NEAR(Distance(vertices[0], vertices[1]), 2.0f * pistol->BulletTrailSize, 1e-5f);
    for (int frame = 0; frame < 7; ++frame)
        Frame(0.02);
    EXPECT_TRUE(shots->IsTrailAlive(index));  // 0.02 s left
    Frame(0.02);
    Frame(0.02);
    EXPECT_FALSE(shots->IsTrailAlive(index));
    shots->Reset();
}

TEST_F(ShotSession, TheLocalPlayersLaserSightIsTwiceAsLongAndWideAsAnotherPlayers)
{
    PlaySampleLevel();
    ASSERT_EQ(game->GetLocalSlotIndex(), 0);
    Player* other = Spawn(1, 77);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(FramesUntil([] { return Map::GetGameActor(77) != nullptr; }));
    Weapon* rifle = Sample("Pulse_Rifle");  // it has a weapon model
    for (Player* each : {player, other})
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(rifle)), each, "Weapon", 0);
    Frames(3);
    ShootManager* shots = ShootManager::Instance();
    // The other player's laser is drawn last; without its weapon the local one is.
    struct Laser {
        float length;
        float width;
    };
    auto lastLaser = [&] {
        shots->DrawLaserSights();
        const auto v = LastBatch();
        EXPECT_EQ(v.size(), 6u);
        // From the muzzle's two corners to the far two.
        return v.size() == 6u ? Laser{Distance(v[1], v[5]), Distance(v[0], v[1])} : Laser{0.0f, 0.0f};
    };
    const Laser others = lastLaser();
    Scriptable::SetAttributeValue(SValue(), other, "Weapon", 0);
    const Laser local = lastLaser();
    EXPECT_NEAR(others.length, 2.0f, 1e-4f);
    EXPECT_NEAR(others.width, 0.1f, 1e-4f);
    EXPECT_NEAR(local.length, 4.0f, 1e-4f);
    EXPECT_NEAR(local.width, 0.2f, 1e-4f);
}
