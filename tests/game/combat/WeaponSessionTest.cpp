// Weapons in the game session over the sample packs: the sample weapons, effect templates and
// sound; the record a player's first weapon gets from attaching and from the Weapon attribute; a
// continuous weapon firing through "FullAmmo"; the rifle's synchronised loop.
#include "tests/game/players/PlayerControlFixture.h"

namespace {

using WeaponSession = PlayerControl;

Weapon* Sample(const char* name)
{
    return WeaponManager::Instance()->FindWeaponByName(name);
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
