// The weapon resource: its attributes in order with their groups and defaults, the shot interval
// for creatures and players, the setters that keep derived values, the lookup by NetworkID, the
// shoot and reload sounds of live instances, the effect spawners and the effect rotation rule.
#include "tests/game/combat/WeaponFixture.h"

#include "engine/runtime/object/SValue.h"
#include "engine/runtime/object/TypeRegistry.h"
#include "game/characters/PowerUp.h"

using namespace Tessaly;
using namespace WeaponTests;

namespace {

using WeaponResource = WeaponFixture;

// One expected attribute, with its default as the text that GetAttributeValue gives: an enum as
// its number, a bool as true or false, a vector in brackets, an unset object as empty text.
struct Row {
    const char* name;
    uint32_t type;
    const char* group;
    const char* value;
};

// The same four columns as read from a live weapon. The strings are owned here because the value
// text is built on the spot, and comparing them with a Row compares contents, not pointers.
struct ActualRow {
    std::string name;
    uint32_t type;
    std::string group;
    std::string value;
};

// Every attribute after those of the resource base, with the group header it follows.
std::vector<ActualRow> ActualRows(Weapon& weapon)
{
    std::vector<ActualRow> rows;
    // Turns true at DisplayName and stays true, which drops the attributes inherited from the
    // resource base. If no attribute has that name the result is empty and the count check fails.
    bool started = false;
    // Carried from one attribute to the next until another header replaces it. Headers before
    // DisplayName are skipped with the rest, so DisplayName and DisplayImage have an empty group.
    std::string group;
    for (const auto& attribute : AttributesOf(weapon.GetClassIndex())) {
        started = started || attribute->name == "DisplayName";
        if (!started)
            continue;
        // A group header is an entry in the same attribute list. It makes no row of its own but
        // names the group of the rows after it.
        if (attribute->type == TYPE_GROUP) {
            group = attribute->name;
            continue;
        }
        // Index 0 reads only the first element of an array attribute, so WeaponFX takes one row
        // and its length needs a check of its own.
        rows.push_back({attribute->name, attribute->type, group,
                        Scriptable::GetAttributeValue(&weapon, attribute->name.c_str(), 0).ToStdString()});
    }
    return rows;
}

} // namespace

// Pins the whole attribute list of a weapon on which nothing has been set. Rows are compared by
// position, so moving an attribute fails just as renaming it does.
TEST_F(WeaponResource, EveryAttributeInOrderWithItsTypeGroupAndDefault)
{
    Weapon* weapon = Make<Weapon>("plain");
    // A new attribute needs its row at the same place as in the class. After a group header each
    // row names that group, up to the next header.
    const Row expected[] = {
        {"DisplayName", TYPE_STRING, "", ""},
        {"DisplayImage", TYPE_OBJECT, "", ""},
        {"WeaponType", TYPE_ENUM, "Properties", "0"},
        {"DamageType", TYPE_ENUM, "Properties", "0"},
        {"TriggerType", TYPE_ENUM, "Properties", "0"},
        {"RateOfFire", TYPE_FLOAT, "Properties", "200"},
        {"Dispersion", TYPE_FLOAT, "Properties", "0"},
        {"Damage", TYPE_FLOAT, "Properties", "10"},
        {"DamageTypeValue", TYPE_FLOAT, "Properties", "0"},
        {"FriendlyFireFactor", TYPE_FLOAT, "Properties", "0"},
        {"FriendlyFireFactorEasy", TYPE_FLOAT, "Properties", "0"},
        {"FriendlyFireFactorHard", TYPE_FLOAT, "Properties", "0"},
        {"Range", TYPE_FLOAT, "Properties", "10"},
        {"FireConfiguration", TYPE_ENUM, "Properties", "0"},
        {"NetworkID", TYPE_INT, "Properties", "-1"},
        {"Bone", TYPE_STRING, "Properties", ""},
        {"Usable", TYPE_BOOL, "Properties", "true"},
        {"UltraWeapon", TYPE_BOOL, "Properties", "false"},
        {"RepelForce", TYPE_FLOAT, "Gameplay", "25"},
        {"TurnRateFactor", TYPE_FLOAT, "Gameplay", "1"},
        {"TurnRateFactorOnFire", TYPE_FLOAT, "Gameplay", "1"},
        {"TraslationFactor", TYPE_FLOAT, "Gameplay", "1"},
        {"TraslationFactorOnFire", TYPE_FLOAT, "Gameplay", "1"},
        {"Effect", TYPE_ENUM, "Gameplay", "0"},
        {"EffectRange", TYPE_FLOAT, "Gameplay", "1"},
        {"EffectLifeTime", TYPE_FLOAT, "Gameplay", "1"},
        {"EffectDamage", TYPE_FLOAT, "Gameplay", "0"},
        {"EffectBodyHeat", TYPE_FLOAT, "Gameplay", "0"},
        {"CameraZoomFactor", TYPE_FLOAT, "Gameplay", "1"},
        {"MaxAmmo", TYPE_INT, "Ammo", "200"},
        {"ClipAmmo", TYPE_INT, "Ammo", "50"},
        {"PickupAmmo", TYPE_INT, "Ammo", "50"},
        {"ReloadTime", TYPE_FLOAT, "Ammo", "1"},
        {"AmmoType", TYPE_ENUM, "Ammo", "0"},
        {"SubWeapon", TYPE_OBJECT, "SubWeapon Properties", ""},
        {"SubWeaponAiming", TYPE_ENUM, "SubWeapon Properties", "0"},
        {"SubWeaponShots", TYPE_INT, "SubWeapon Properties", "1"},
        {"SubWeaponFlashFX", TYPE_BOOL, "SubWeapon Properties", "false"},
        {"SubWeaponDelay", TYPE_FLOAT, "SubWeapon Properties", "0"},
        {"WeaponModel", TYPE_OBJECT, "Visual", ""},
        {"WeaponPickupModel", TYPE_OBJECT, "Visual", ""},
        {"WeaponFX", TYPE_OBJECT, "Visual", ""},
        {"FlashFX", TYPE_OBJECT, "Effects", ""},
        {"ImpactFX", TYPE_OBJECT, "Effects", ""},
        {"BeamEndFX", TYPE_OBJECT, "Effects", ""},
        {"DamageFX", TYPE_OBJECT, "Effects", ""},
        {"ShieldCollisionFX", TYPE_OBJECT, "Effects", ""},
        {"AfterFireFX", TYPE_OBJECT, "Effects", ""},
        {"ChargeFX", TYPE_OBJECT, "Effects", ""},
        {"ImpactOrientation", TYPE_ENUM, "Effects", "0"},
        {"DamageOrientation", TYPE_ENUM, "Effects", "0"},
        {"AccumDamageFX", TYPE_BOOL, "Effects", "true"},
        {"AttachDamageFX", TYPE_BOOL, "Effects", "true"},
        {"Shell", TYPE_ENUM, "Effects", "1"},
        {"DecalRadius", TYPE_FLOAT, "Effects", "1"},
        {"Decal", TYPE_OBJECT, "Effects", ""},
        {"BulletSpeed", TYPE_FLOAT, "Bullet", "32"},
        {"BulletSpeedRand", TYPE_FLOAT, "Bullet", "0"},
        {"BulletCount", TYPE_INT, "Bullet", "1"},
        {"BulletSpread", TYPE_INT, "Bullet", "0"},
        {"BulletSize", TYPE_VECTOR2, "Bullet", "(0.004,0.04)"},
        {"BulletMaterial", TYPE_OBJECT, "Bullet", ""},
        {"BulletTrailSize", TYPE_FLOAT, "Bullet", "0.004"},
        {"BulletTrailLifeTime", TYPE_FLOAT, "Bullet", "0"},
        {"BulletTrailMaterial", TYPE_OBJECT, "Bullet", ""},
        {"BulletImpactsOnLifeEnds", TYPE_BOOL, "Bullet", "false"},
        {"BeamCount", TYPE_INT, "Beam", "1"},
        {"BeamSteps", TYPE_INT, "Beam", "4"},
        {"BeamWidth", TYPE_VECTOR2, "Beam", "(1,1)"},
        {"BeamParabola", TYPE_FLOAT, "Beam", "0"},
        {"BeamDuration", TYPE_FLOAT, "Beam", "0.5"},
        {"BeamBlendTimes", TYPE_VECTOR2, "Beam", "(0.1,0.1)"},
        {"BeamTiling", TYPE_FLOAT, "Beam", "1"},
        {"BeamNoise", TYPE_VECTOR4, "Beam", "(0,0,0,1)"},
        {"BeamFollowSource", TYPE_VECTOR2, "Beam", "(0,0)"},
        {"BeamLockAngle", TYPE_FLOAT, "Beam", "0"},
        {"BeamAnimSpeed", TYPE_FLOAT, "Beam", "1"},
        {"BeamPiercing", TYPE_BOOL, "Beam", "false"},
        {"BeamBlendType", TYPE_ENUM, "Beam", "0"},
        {"BeamMaterial", TYPE_OBJECT, "Beam", ""},
        {"MeshTemplate", TYPE_OBJECT, "Mesh", ""},
        {"MeshVelocityType", TYPE_ENUM, "Mesh", "0"},
        {"MeshBulletCollision2D", TYPE_BOOL, "Mesh", "false"},
        {"MeshRadius", TYPE_FLOAT, "Mesh", "0"},
        {"MeshSpeed", TYPE_VECTOR3, "Mesh", "(0,5,5)"},
        {"MeshSpeedRand", TYPE_VECTOR3, "Mesh", "(0,0,0)"},
        {"MeshAccel", TYPE_VECTOR3, "Mesh", "(0,-9.8,0)"},
        {"MeshOrientSpeed", TYPE_FLOAT, "Mesh", "1"},
        {"MeshLifeTime", TYPE_FLOAT, "Mesh", "1"},
        {"MeshSpeedOriented", TYPE_BOOL, "Mesh", "false"},
        {"MeshRotationSpeed", TYPE_VECTOR3, "Mesh", "(0,0,0)"},
        {"MeshImpactsResistance", TYPE_INT, "Mesh", "1"},
        {"MeshAttachOnCollision", TYPE_BOOL, "Mesh", "false"},
        {"MeshDieOnCollision", TYPE_ENUM, "Mesh", "1"},
        {"MeshDieOnLifeEnds", TYPE_BOOL, "Mesh", "true"},
        {"MeshFadeDeath", TYPE_BOOL, "Mesh", "true"},
        {"MeshBulletTargetFX", TYPE_OBJECT, "Mesh", ""},
        {"SprayParticles", TYPE_OBJECT, "Spray", ""},
        {"SprayDuration", TYPE_FLOAT, "Spray", "0.5"},
        {"ShootSound", TYPE_OBJECT, "Audio", ""},
        {"SoundIsLoopeable", TYPE_BOOL, "Audio", "false"},
        {"SyncSound", TYPE_BOOL, "Audio", "false"},
        {"ReloadSound", TYPE_OBJECT, "Audio", ""},
        {"ImpactSound", TYPE_OBJECT, "Audio", ""},
        {"ChangeSound", TYPE_OBJECT, "Audio", ""},
    };
    const std::vector<ActualRow> actual = ActualRows(*weapon);
    // Stops on a different count, since the loop below uses one index for both lists and would run
    // past the shorter table.
    ASSERT_EQ(actual.size(), std::size(expected));
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].name, expected[i].name) << i;
        EXPECT_EQ(actual[i].type, expected[i].type) << expected[i].name;
        EXPECT_EQ(actual[i].group, expected[i].group) << expected[i].name;
        EXPECT_EQ(actual[i].value, expected[i].value) << expected[i].name;
    }
    // The rows showed only element 0 of the four.
    EXPECT_EQ(Scriptable::FindAttribute(weapon, "WeaponFX")->count, 4);
    EXPECT_STREQ(weapon->GetTypeName(), "Weapon");
    EXPECT_STREQ(weapon->GetInstanceTypeKey(), "WeaponInstance");
    EXPECT_STREQ(weapons->GetTypeName(), "WeaponManager");
}

// The interval is 60 / RateOfFire seconds, so 600 gives 0.1 for both. With no rate given they
// differ: the player's comes from the default rate, 60 / 200 = 0.3, while the creature's is 0.15.
// A rate of 0 or below gives 0 instead of a division by zero or a negative time.
TEST_F(WeaponResource, TheShotIntervalOfCreaturesAndPlayers)
{
    struct Case {
        const char* what;
        bool setRate;
        float rate;
        float creature, player;
    } cases[] = {
        {"no RateOfFire in the file", false, 0.0f, 0.15f, 0.3f},
        {"RateOfFire 600", true, 600.0f, 0.1f, 0.1f},
        {"RateOfFire 0", true, 0.0f, 0.0f, 0.0f},
        {"RateOfFire below 0", true, -10.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Weapon* weapon = MakeWeapon(c.what);
        // Goes through the attribute, because writing the field directly would pass by the setter
        // that keeps the derived interval. Leaving the call out stands for a file that does not
        // give the rate.
        if (c.setRate)
            Scriptable::SetAttributeValue(SValue(c.rate), weapon, "RateOfFire", 0);
        WeaponInstance* creature = Arm(*Enter("creature"), *weapon);
        WeaponInstance* player = Arm(*Enter<Player>("player", 96), *weapon);
        ASSERT_NE(creature, nullptr);
        ASSERT_NE(player, nullptr);
        // A step of no time lets the instance take up its interval without any of it running down.
        Step(*creature, 0.0);
        Step(*player, 0.0);
        EXPECT_NEAR(creature->GetShotInterval(), c.creature, 1e-6f) << c.what;
        EXPECT_NEAR(player->GetShotInterval(), c.player, 1e-6f) << c.what;
    }
}

// The factor multiplies the rate, so it divides the interval: 300 shots a minute are 0.2 s, and
// factor 2 makes that 0.1 s. Factor 0 must be passed over, as dividing by it has no usable result,
// and the interval stays at 0.2 s.
TEST_F(WeaponResource, APlayersRateOfFireFactorShortensTheIntervalAndAFactorOfZeroKeepsTheWeapons)
{
    Weapon* weapon = MakeWeapon("rifle");
    Scriptable::SetAttributeValue(SValue(300.0f), weapon, "RateOfFire", 0);
    Player* player = Enter<Player>("player", 96);
    WeaponInstance* instance = Arm(*player, *weapon);
    // Power-up type 0 has the rate-of-fire kind (1) with the factor under test.
    for (const float factor : {2.0f, 0.0f}) {
        StructTable entry;
        entry.Set("2", SValue(int32_t(1)));
        entry.Set("3", SValue(factor));
        entry.Set("4", SValue(100.0f));
        StructTable table;
        // Definitions are keyed from 1 while power-up types count from 0, so key 1 is the type 0
        // added below.
        table.Set("1", SValue(entry));
        PowerUp::SetDefinitions(table);
        // Takes away the power-up of the previous pass, so that factor 2 cannot carry over into
        // the pass with factor 0.
        player->RemoveAllPowerUps();
        ASSERT_TRUE(player->AddPowerUp(0));
        // The argument is the kind of factor, 1, and not the power-up type, 0. Checked first so
        // that a wrong interval below points to the weapon and not to the power-up.
        ASSERT_EQ(player->GetFactor(1), factor);
        Step(*instance, 0.0);
        EXPECT_NEAR(instance->GetShotInterval(), factor > 0.0f ? 0.1f : 0.2f, 1e-6f) << factor;
    }
    player->RemoveAllPowerUps();
    // The definitions belong to the PowerUp class and not to this player, so they would otherwise
    // still be there for whatever runs next.
    PowerUp::ClearDefinitions();
}

// Dispersion keeps the sign it was given and its cosine follows: cos(-5 degrees) = cos(5 degrees)
// = 0.9961947, and the default of 0 gives 1. DamageTypeValue, in contrast, loses its sign on the
// way in, so -3 is stored as 3.
TEST_F(WeaponResource, DispersionKeepsItsCosineAndTheDamageTypeValueItsSize)
{
    Weapon* weapon = Make<Weapon>("spread");
    EXPECT_EQ(weapon->GetDispersionCosine(), 1.0f);
    Scriptable::SetAttributeValue(SValue(-5.0f), weapon, "Dispersion", 0);
    Scriptable::SetAttributeValue(SValue(-3.0f), weapon, "DamageTypeValue", 0);
    EXPECT_EQ(weapon->Dispersion, -5.0f);
    EXPECT_NEAR(weapon->GetDispersionCosine(), 0.9961947f, 1e-7f);
    EXPECT_EQ(weapon->DamageTypeValue, 3.0f);
}

TEST_F(WeaponResource, TheDamageTypeTakesItsNameOrItsNumber)
{
    Weapon* weapon = Make<Weapon>("typed");
    struct Case {
        SValue value;
        int32_t type;
    } cases[] = {{SValue("Fire"), 1}, {SValue("Radioactive"), 6}, {SValue("Normal"), 0}, {SValue(2), 2}};
    // One weapon takes the values in turn, so Normal has to bring the type back from 6 to 0 and
    // cannot pass merely because 0 is the default.
    for (const Case& c : cases) {
        Scriptable::SetAttributeValue(c.value, weapon, "DamageType", 0);
        EXPECT_EQ(weapon->DamageType, c.type) << c.type;
    }
}

// Among weapons sharing an id the one created last wins, so a later definition takes the place of
// an earlier one. An id of -1 means that none was given and must not find a weapon, although one
// with -1 exists here.
TEST_F(WeaponResource, TheLaterOfTwoWeaponsWithOneNetworkIDAnswersAndMinusOneNone)
{
    Resource* first = weapons->GetOrCreate("Weapon", "first");
    Resource* unnamed = weapons->GetOrCreate("Weapon", "unnamed");
    Resource* second = weapons->GetOrCreate("Weapon", "second");
    ASSERT_NE(second, nullptr);
    // Written straight to the field after creation, so the lookup has to go by the ids as they
    // stand when it is asked.
    static_cast<Weapon*>(first)->NetworkID = 7;
    static_cast<Weapon*>(second)->NetworkID = 7;
    ASSERT_EQ(static_cast<Weapon*>(unnamed)->NetworkID, -1);
    EXPECT_EQ(weapons->FindByNetworkID(7), second);
    EXPECT_EQ(weapons->FindByNetworkID(8), nullptr);
    EXPECT_EQ(weapons->FindByNetworkID(-1), nullptr);
}

// The speed is the sound's length divided by the shot interval: 0.25 s squeezed into 60 / 600 =
// 0.1 s needs 2.5. Both flags are needed; with either one off the speed is 1.
TEST_F(WeaponResource, ASynchronisedLoopLastsOneShotIntervalAndAnUnknownLengthKeepsTheNormalSpeed)
{
    struct Case {
        const char* what;
        bool loop, sync;
        float length;
        float speed;
    } cases[] = {
        {"synchronised loop", true, true, 0.25f, 2.5f},
        {"loop without sync", true, false, 0.25f, 1.0f},
        {"sync without loop", false, true, 0.25f, 1.0f},
        {"length not known yet", true, true, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Weapon* weapon = Make<Weapon>(c.what);
        weapon->SoundIsLoopeable = c.loop;
        RecordingSound* sound = BindSound(*weapon, "ShootSound", c.length);
        // Starts at a speed that no case expects, so even a result of 1 has to be written by the
        // setters.
        sound->Speed = 0.5f;
        Scriptable::SetAttributeValue(SValue(c.sync), weapon, "SyncSound", 0);
        // Comes last on purpose: the speed checked below rests on this rate, and the weapon had
        // only its default rate when SyncSound was set.
        Scriptable::SetAttributeValue(SValue(600.0f), weapon, "RateOfFire", 0);
        EXPECT_NEAR(sound->Speed, c.speed, 1e-6f) << c.what;
        EXPECT_GT(sound->speedApplied, 0) << c.what;
    }
}

// Each instance plays its own copy of the weapon's sound, so a new ShootSound has to reach all of
// them. The running loop gets an explicit stop first; the idle copy is simply released.
TEST_F(WeaponResource, ANewShootSoundStopsEachLoopAtOnceAndRebindsEveryLiveInstance)
{
    Weapon* weapon = Make<Weapon>("looping");
    weapon->SoundIsLoopeable = true;
    RecordingSound* old = BindSound(*weapon, "ShootSound", 0.25f);
    WeaponInstance* shooting = Arm(*Enter("shooting"), *weapon);
    WeaponInstance* idle = Arm(*Enter("idle"), *weapon);
    RecordingSoundInstance* oldLoop = Recorder(shooting->ShootSound);
    ASSERT_NE(oldLoop, nullptr);
    ASSERT_EQ(oldLoop->GetSound(), old);
    // Starts the loop that the change of sound will have to end.
    shooting->PlayShootSound();
    shooting->PlayShootSound();  // a loop starts once
    ASSERT_EQ(oldLoop->calls.size(), 1u);
    EXPECT_EQ(oldLoop->calls[0].what, "loop");
    // Rebinding releases the instance's copy. The extra reference keeps the recorder alive, so
    // that its calls can still be read afterwards; it is given back at the end.
    oldLoop->AddRef();
    RecordingSoundInstance* oldIdle = Recorder(idle->ShootSound);
    oldIdle->AddRef();

    RecordingSound* fresh = Make<RecordingSound>("fresh");
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(fresh)), weapon, "ShootSound", 0);
    // The loop was stopped without a fade; the idle instance's sound was not.
    ASSERT_EQ(oldLoop->calls.size(), 3u);  // the stop, then the release's own stop
    EXPECT_EQ(oldLoop->calls[1].what, "stop");
    // The new sound does not carry on the loop: the instance counts as silent again, so a later
    // play can start it.
    EXPECT_FALSE(shooting->IsLoopingSoundOn());
    // One call against the three of the looping copy, which had its start, the explicit stop and
    // the release's stop.
    EXPECT_EQ(oldIdle->calls.size(), 1u);  // only the release's stop
    for (WeaponInstance* instance : {shooting, idle}) {
        ASSERT_NE(Recorder(instance->ShootSound), nullptr);
        EXPECT_EQ(Recorder(instance->ShootSound)->GetSound(), fresh);
    }
    oldLoop->Release();
    oldIdle->Release();
}

// The weapon and the instance each hold a copy made from the same master sound, so deleting the
// master reaches the instance's copy by two ways. It must be deleted only once, and both slots
// must end up empty.
TEST_F(WeaponResource, ASoundDeletedUnderLiveInstancesIsGivenUpOnceByEachHolder)
{
    // Deleting the master first gives up the weapon's own copy, whose rebinding empties the
    // instance's copy too, and then comes to that copy in its own list.
    Weapon* weapon = Make<Weapon>("looping");
    weapon->SoundIsLoopeable = true;
    RecordingSound* sound = BindSound(*weapon, "ShootSound", 0.25f);
    WeaponInstance* shooting = Arm(*Enter("shooting"), *weapon);
    shooting->PlayShootSound();
    ASSERT_NE(Recorder(shooting->ShootSound), nullptr);
    // A second deletion shows only as a message on stderr, so the output is captured around the
    // Delete call and searched for it.
    testing::internal::CaptureStderr();
    sound->Delete();
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text.find("Trying to delete an object twice"), std::string::npos) << text;
    EXPECT_EQ(weapon->ShootSound, nullptr);
    EXPECT_EQ(shooting->ShootSound, nullptr);
}

// Here only the instance's copy is deleted while the master and the weapon's copy remain. The
// instance has to find the slot that held it and empty it, or it would keep a pointer to a deleted
// object.
TEST_F(WeaponResource, AnInstancesOwnSoundDeletedAloneEmptiesItsSlot)
{
    struct Case {
        const char* attribute;
        // A pointer to a member, so that one loop body can cover both sound slots.
        PluginNode* WeaponInstance::*slot;
    };
    const Case cases[] = {{"ShootSound", &WeaponInstance::ShootSound}, {"ReloadSound", &WeaponInstance::ReloadSound}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        Weapon* weapon = Make<Weapon>(c.attribute);
        BindSound(*weapon, c.attribute, 0.25f);
        WeaponInstance* holding = Arm(*Enter(c.attribute), *weapon);
        ASSERT_NE(holding->*c.slot, nullptr);
        testing::internal::CaptureStderr();
        (holding->*c.slot)->Delete();
        // A slot that could not be cleared would be reported on stderr, so the captured text is
        // checked as well as the slot itself.
        const std::string text = testing::internal::GetCapturedStderr();
        EXPECT_EQ(text.find("Error clearing attribute"), std::string::npos) << text;
        EXPECT_EQ(holding->*c.slot, nullptr);
    }
}

// Only the first instance has played its sound, but the second has to change to the new one too.
TEST_F(WeaponResource, ANewReloadSoundStopsAndRebindsEachInstancesReloadSound)
{
    Weapon* weapon = Make<Weapon>("reloading");
    BindSound(*weapon, "ReloadSound", 1.0f);
    WeaponInstance* first = Arm(*Enter("first"), *weapon);
    WeaponInstance* second = Arm(*Enter("second"), *weapon);
    first->PlayReloadSound();
    RecordingSoundInstance* old = Recorder(first->ReloadSound);
    ASSERT_NE(old, nullptr);
    // Keeps the old copy readable after the rebinding has released it.
    old->AddRef();
    RecordingSound* fresh = Make<RecordingSound>("fresh");
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(fresh)), weapon, "ReloadSound", 0);
    // At least two calls and not exactly two: the play and the stop are what matters, and the
    // release may add a stop of its own.
    ASSERT_GE(old->calls.size(), 2u);
    EXPECT_EQ(old->calls[0].what, "play");
    EXPECT_EQ(old->calls[1].what, "stop");
    for (WeaponInstance* instance : {first, second})
        EXPECT_EQ(Recorder(instance->ReloadSound)->GetSound(), fresh);
    old->Release();
}

TEST_F(WeaponResource, EachSpawnerUsesItsSlotAndPrefixAndOnlyImpactsAndDamagePlayTheImpactSound)
{
    using Spawner = EffectEntity* (Weapon::*)(const Vector3&, const Quaternion&) const;
    // Ties each effect slot to its spawner, the start of the spawned entity's name, and whether
    // the impact sound goes with it. The prefix cannot be worked out from the slot: BeamEndFX
    // gives BeamEnd, and SprayParticles gives SprayFX.
    struct Case {
        const char* slot;
        Spawner spawn;
        const char* prefix;
        bool sound;
    } cases[] = {
        {"FlashFX", &Weapon::SpawnFlashFX, "ZTempFX/FlashFX/", false},
        {"ImpactFX", &Weapon::SpawnImpactFX, "ZTempFX/ImpactFX/", true},
        {"DamageFX", &Weapon::SpawnDamageFX, "ZTempFX/DamageFX/", true},
        {"BeamEndFX", &Weapon::SpawnBeamEndFX, "ZTempFX/BeamEnd/", false},
        {"ShieldCollisionFX", &Weapon::SpawnShieldFX, "ZTempFX/ShieldFX/", false},
        {"SprayParticles", &Weapon::SpawnSprayFX, "ZTempFX/SprayFX/", false},
        {"AfterFireFX", &Weapon::SpawnAfterFireFX, "ZTempFX/AfterFireFX/", false},
        {"ChargeFX", &Weapon::SpawnChargeFX, "ZTempFX/ChargeFX/", false},
    };
    const Vector3 at{1.0f, 2.0f, 3.0f};
    Quaternion turned;
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, turned);
    for (const Case& c : cases) {
        Weapon* weapon = Make<Weapon>(c.slot);
        // Bound on the weapon in each case, so that the spawners listed without a sound have one
        // they could wrongly play.
        BindSound(*weapon, "ImpactSound", 1.0f);
        RecordingSoundInstance* sound = Recorder(weapon->ImpactSound);
        ASSERT_NE(sound, nullptr);
        // An empty slot spawns nothing (the sound plays all the same).
        EXPECT_EQ((weapon->*c.spawn)(at, turned), nullptr) << c.slot;
        // Counted after the spawn from an empty slot: the impact and damage spawners play their
        // sound although they return no entity.
        EXPECT_EQ(sound->calls.size(), c.sound ? 1u : 0u) << c.slot;
        EffectEntityTemplate* effect = Template("spark");
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(effect)), weapon, c.slot, 0);
        EffectEntity* spawned = (weapon->*c.spawn)(at, turned);
        ASSERT_NE(spawned, nullptr) << c.slot;
        // Searching backward from position 0 can match only at the start, so this tests the prefix
        // and leaves the rest of the name open.
        EXPECT_EQ(std::string(spawned->GetName().c_str()).rfind(c.prefix, 0), 0u) << spawned->GetName().c_str();
        EXPECT_EQ(spawned->GetTemplateMaster(), effect) << c.slot;
        EXPECT_EQ(spawned->Pos.x, at.x);
        EXPECT_EQ(spawned->Pos.z, at.z);
        EXPECT_NEAR(spawned->Rot.y, turned.y, 1e-6f) << c.slot;
        EXPECT_TRUE(spawned->IsEffectRunning()) << c.slot;
        // The count includes the call made with the empty slot, so the second spawn brings it to
        // two and its own call is at index 1.
        ASSERT_EQ(sound->calls.size(), c.sound ? 2u : 0u) << c.slot;
        if (c.sound) {
            // The sound is placed at the spawn point, not played without a position.
            EXPECT_EQ(sound->calls[1].what, "at");
            EXPECT_EQ(sound->calls[1].at.y, at.y);
        }
    }
    // An impact sound slot that holds no sound instance plays nothing.
    Weapon* silent = Make<Weapon>("silent");
    // Fills the slot with an effect template, which is not a sound. The check two lines on makes
    // sure that the slot is not empty, so it is the kind of object that gets tested.
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(Template("not a sound"))), silent, "ImpactSound", 0);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(Template("spark"))), silent, "DamageFX", 0);
    ASSERT_NE(silent->ImpactSound, nullptr);
    EXPECT_NE(silent->SpawnDamageFX(at, turned), nullptr);
}

// Mode 0 faces along the first direction, 1 along the second and 2 gives no rotation. With 7 or -1
// the rotation passed in stays as it was.
TEST_F(WeaponResource, TheEffectRotationByMode)
{
    const Vector3 s{1.0f, 0.0f, 0.0f};
    const Vector3 n{0.0f, 0.0f, -1.0f};
    // Differs from all three computed rotations, so an untouched result cannot be mistaken for one
    // of them.
    const Quaternion given{0.1f, 0.2f, 0.3f, 0.9f};
    Quaternion facingS, facingN;
    Quaternion::FromDirection(s, facingS);
    Quaternion::FromDirection(n, facingN);
    struct Case {
        int32_t mode;
        Quaternion expected;
    } cases[] = {{0, facingS}, {1, facingN}, {2, Quaternion::Identity}, {7, given}, {-1, given}};
    for (const Case& c : cases) {
        // A fresh copy for each mode, since the rotation is both input and output and would
        // otherwise carry over to the next case.
        Quaternion rotation = given;
        Weapon::GetFXRotation(c.mode, s, n, rotation);
        EXPECT_NEAR(rotation.x, c.expected.x, 1e-6f) << c.mode;
        EXPECT_NEAR(rotation.y, c.expected.y, 1e-6f) << c.mode;
        EXPECT_NEAR(rotation.z, c.expected.z, 1e-6f) << c.mode;
        EXPECT_NEAR(rotation.w, c.expected.w, 1e-6f) << c.mode;
    }
    Weapon* weapon = Make<Weapon>("impacts");
    // GetImpactRotation takes its mode from this field; 1 must give the same rotation as mode 1 in
    // the table, facing the second direction.
    weapon->ImpactOrientation = 1;
    Quaternion impact = given;
    weapon->GetImpactRotation(s, n, impact);
    EXPECT_NEAR(impact.y, facingN.y, 1e-6f);
    EXPECT_NEAR(impact.w, facingN.w, 1e-6f);
}
