// A weapon instance on its holder: what attaching and detaching do to the model slots, the
// ammunition record and the effects; the shot timer, continuous ammunition and the landing point;
// the muzzle and the weapon model's placement; the effects it keeps; the script methods.
#include "tests/game/combat/WeaponFixture.h"

#include "engine/render/Material.h"

using namespace Tessaly;
using namespace WeaponTests;

namespace {

using WeaponAttach = WeaponFixture;
using WeaponTiming = WeaponFixture;
using WeaponMuzzle = WeaponFixture;
using WeaponEffects = WeaponFixture;
using WeaponScript = WeaponFixture;

// SetResource takes the attribute's descriptor beside the slot's address, so the name given here
// must belong to the slot passed with it. The slots of an array attribute share one descriptor and
// are told apart by the index, as with SecondaryWeapons and 3.
const AttributeDescriptor* Attribute(Character& character, const char* name)
{
    return Scriptable::FindAttribute(&character, name);
}

// The rotation a weapon model should have when it looks from one point at another. Both points
// must differ, and the direction must not run along x, because the up vector below would then be
// zero; the case that aims along x builds its expected rotation itself.
Quaternion Aimed(const Vector3& from, const Vector3& to)
{
    Vector3 d{to.x - from.x, to.y - from.y, to.z - from.z};
    Vector3::Normalize(d);
    // Perpendicular to d by construction. From (0, 1, 1) to (3, 2, 5) the unnormalized d is (3, 1,
    // 4) and up is (0, 4, -1): their dot product is 4 - 4 = 0.
    const Vector3 up{0.0f, d.z, -d.y};  // d x (1, 0, 0)
    Quaternion out;
    Quaternion::FromDirections(d, up, out);
    return out;
}

// Where a case puts a weapon's holder.
struct HolderPose {
    const char* what;
    Vector3 position;
    Quaternion rotation;
};

// A quarter turn about the vertical axis.
Quaternion QuarterTurn()
{
    Quaternion turned;
    // The first angle is the turn about the vertical axis, in degrees. It takes a holder from
    // facing +z to facing +x, so a muzzle 20 ahead of (1, 0, 1) comes to (21, 0, 1).
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, turned);
    return turned;
}

// Compares component by component after bringing both quaternions to the same sign. For an
// expected (0, 0, 0, 1) and an actual (0, 0, 0, -1) the dot product is -1, the actual is flipped,
// and the two match instead of differing by 2 in w.
void ExpectRotation(const Quaternion& actual, const Quaternion& expected, const std::string& what)
{
    // q and -q are one rotation.
    const float sign = actual.x * expected.x + actual.y * expected.y + actual.z * expected.z +
                                   actual.w * expected.w < 0.0f
                           ? -1.0f
                           : 1.0f;
    EXPECT_NEAR(actual.x * sign, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y * sign, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z * sign, expected.z, 1e-4f) << what;
    EXPECT_NEAR(actual.w * sign, expected.w, 1e-4f) << what;
}

} // namespace

// Puts one weapon into a secondary slot and then into the primary slot of the same player. The two
// attaches differ in which model slot they fill and in whether they create the ammunition record,
// which belongs to the player's inventory and outlives the instance.
TEST_F(WeaponAttach, ASecondaryWeaponFillsItsModelSlotWithoutAmmunitionAndThePrimaryMakesTheRecordOnce)
{
    Weapon* weapon = MakeWeapon("rifle", true);
    weapon->MaxAmmo = 90;
    weapon->ClipAmmo = 30;
    Player* player = Enter<Player>("player", 96);
    Inventory* inventory = player->GetInventory();
    ASSERT_NE(inventory, nullptr);
    // The slot ends up holding a WeaponInstance made for this holder, not the weapon itself, which
    // is why the result is read back with a cast. The weapon stays the shared master of its
    // instances.
    player->SetResource(&player->SecondaryWeapons[3], weapon, Attribute(*player, "SecondaryWeapons"), 3);
    auto* secondary = dynamic_cast<WeaponInstance*>(player->SecondaryWeapons[3]);
    ASSERT_NE(secondary, nullptr);
    // The model goes to the entry with the weapon's own index, and the primary WeaponModel slot
    // must stay untouched.
    EXPECT_NE(dynamic_cast<PresetModel*>(player->SecondaryWeaponModels[3]), nullptr);
    EXPECT_EQ(player->WeaponModel, nullptr);
    EXPECT_EQ(secondary->GetAmmo(), nullptr);
    EXPECT_EQ(inventory->GetWeaponCount(), 0u);

    WeaponInstance* primary = Arm(*player, *weapon);
    ASSERT_NE(primary, nullptr);
    EXPECT_NE(dynamic_cast<PresetModel*>(player->WeaponModel), nullptr);
    AmmoRecord* record = inventory->GetAmmo(weapon->GetWeaponId());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(primary->GetAmmo(), record);
    EXPECT_EQ(record->clip, 30);
    // The first attach fills the clip from the total: 30 of the 90 rounds go into the clip and 90
    // - 30 = 60 remain in reserve.
    EXPECT_EQ(record->reserve, 60);
    EXPECT_EQ(record->maximum, 90);
    // A value that differs from a fresh clip of 30, so an attach that refilled the record or made
    // a new one would show.
    record->clip = 7;
    // The next attach finds the record again.
    player->SetResource(&player->Weapon, nullptr, Attribute(*player, "Weapon"), 0);
    EXPECT_EQ(player->WeaponModel, nullptr);
    primary = Arm(*player, *weapon);
    EXPECT_EQ(primary->GetAmmo(), record);
    EXPECT_EQ(record->clip, 7);
    EXPECT_EQ(inventory->GetWeaponCount(), 1u);

    // A plain Character gets a working instance without an ammunition record, so code that uses
    // GetAmmo must accept null.
    WeaponInstance* held = Arm(*Enter("creature"), *weapon);
    EXPECT_EQ(held->GetAmmo(), nullptr);
}

TEST_F(WeaponAttach, TheTimerStartsFullTheFlagsAreSetAndTheMuzzleSumsStartFromHalfAUnitAhead)
{
    Weapon* weapon = MakeWeapon("pistol");
    // The rate counts shots per minute: 60 / 300 = 0.2 s, which is the 200000 microseconds
    // expected of the timer below. A timer that starts at the full interval lets the first shot go
    // without a wait.
    Scriptable::SetAttributeValue(SValue(300.0f), weapon, "RateOfFire", 0);
    // Creature type 30 counts as a boss and so does 28 in the aiming cases, while 29 between them
    // does not. The boss check is therefore not a plain range of types.
    Character* boss = Enter("boss", 30, {2.0f, 0.0f, 3.0f});
    Character* creature = Enter("creature", 29, {2.0f, 0.0f, 3.0f});
    WeaponInstance* bossWeapon = Arm(*boss, *weapon);
    WeaponInstance* instance = Arm(*creature, *weapon);
    EXPECT_TRUE(bossWeapon->IsBoss());
    EXPECT_FALSE(instance->IsBoss());
    EXPECT_EQ(instance->GetShotTimer(), 200000);
    EXPECT_EQ(instance->GetAimBlend(), 1.0f);
    // The attach ran one recompute: one sample of the muzzle 20 units ahead, over the forward sum
    // that starts at half a unit.
    EXPECT_EQ(instance->GetMuzzleSampleCount(), 1u);
    ExpectNear(instance->GetMuzzlePoint(), {2.0f, 0.0f, 23.0f}, 1e-5f, "muzzle");
    // The averaged muzzle divides the forward sum by the sample count: (0.5 + 20) / 1 = 20.5 ahead
    // of z = 3 gives 23.5. The extra half unit shrinks as samples are added.
    ExpectNear(instance->GetMuzzlePosition(), {2.0f, 0.0f, 23.5f}, 1e-5f, "averaged muzzle");
    // Before any sample the averaged muzzle is the holder's position.
    auto* fresh = GetPlugin<WeaponInstance>();
    EXPECT_EQ(fresh->GetMuzzleSampleCount(), 0u);
    fresh->Delete();
    // A player's timer starts at its own interval (0.3 s without a RateOfFire, a creature's 0.15 s).
    WeaponInstance* held = Arm(*Enter<Player>("player"), *MakeWeapon("plain"));
    EXPECT_EQ(held->GetShotTimer(), 300000);
}

TEST_F(WeaponAttach, TheNewModelKeepsTheOldTransparencyAndStartsItsFirstAnimation)
{
    // Must be set before the weapon is made, because a PresetModel reads the preset in its
    // constructor. The copy made for the holder's slot reads it again when the weapon is attached.
    PresetModel::preset.animations = {1.0f, 0.5f};
    Weapon* weapon = MakeWeapon("animated", true);
    Character* holder = Enter("holder");
    // Gives the holder a weapon model before it is armed, so that the attach has an old model
    // whose transparency it can carry over.
    TestSupport::RecordingSkinModel* old = BindModel(*holder, holder->WeaponModel, "WeaponModel");
    // Both models' master holds the game's surface material.
    Tessaly::SkinModel* master = SurfacedMaster();
    old->SetMaster(master);
    dynamic_cast<PresetModel*>(weapon->WeaponModel)->SetMaster(master);
    // Transparency lives in the model's own material instance, so the old model needs one before
    // its Alpha can be set. This has to happen before Arm, which replaces the model in the slot.
    ASSERT_NE(old->MakeMaterialInstance(), nullptr);
    old->GetMaterialInstance()->Alpha = 0.05f;
    Arm(*holder, *weapon);
    auto* model = dynamic_cast<PresetModel*>(holder->WeaponModel);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->GetMaterialInstance(), nullptr);
    EXPECT_EQ(model->GetMaterialInstance()->Alpha, 0.05f);
    const auto plays = model->CallsOf(TestSupport::RecordingSkinModel::CallKind::Play);
    // Two animations are available, yet a single Play call is expected: index 0, looped, with no
    // blend from an earlier pose.
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].animation, 0);
    EXPECT_TRUE(plays[0].looped);
    EXPECT_EQ(plays[0].blendSeconds, 0.0f);
}

// Lets a weapon spawn its slot effects and its landing marker, then empties the holder's slot and
// checks that the instance has let go of everything. Extra references keep the effects and the
// instance readable after the detach.
TEST_F(WeaponAttach, DetachingEmptiesTheSlotStopsTheEffectsAndTheMarkerAndClearsTheFlags)
{
    Weapon* weapon = MakeWeapon("mortar", true);
    // The landing marker, made from MeshBulletTargetFX, is checked with this weapon type, whose
    // shots are lobbed.
    weapon->WeaponType = Weapon::kMeshBulletWeapon;
    // The templates live 30 seconds, well above the 5 second limit checked after the detach, so a
    // life of at most 5 can only come from the stop.
    for (int i = 0; i < Weapon::kWeaponEffects; ++i)
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(Template("glow", 30.0f))), weapon, "WeaponFX",
                                      i);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(Template("target", 30.0f))), weapon,
                                  "MeshBulletTargetFX", 0);
    Character* holder = Enter("holder");
    WeaponInstance* instance = Arm(*holder, *weapon);
    Step(*instance, 0.01);
    std::vector<EffectEntity*> kept;
    for (int i = 0; i < Weapon::kWeaponEffects; ++i)
        kept.push_back(instance->GetWeaponEffect(i));
    kept.push_back(instance->GetLandingMarker());
    for (EffectEntity* effect : kept) {
        ASSERT_NE(effect, nullptr);
        // The instance drops its own references when it is detached, and an effect may be deleted
        // with the last one. This reference keeps each pointer valid until the Release in the loop
        // below.
        effect->AddRef();
    }
    instance->SetFiring(true);
    instance->SetHolding(true);
    // Emptying the slot releases the holder's reference to the instance, so the test needs its own
    // to read the instance afterwards.
    instance->AddRef();
    holder->SetResource(&holder->Weapon, nullptr, Attribute(*holder, "Weapon"), 0);
    EXPECT_EQ(holder->WeaponModel, nullptr);
    for (EffectEntity* effect : kept) {
        // Detaching stops the effects without deleting them on the spot: they are marked as
        // stopping and their remaining life is cut from 30 seconds to at most 5.
        EXPECT_TRUE(effect->IsStopping());
        EXPECT_LE(effect->TotalLifeTime, 5.0f);
        effect->Release();
    }
    for (int i = 0; i < Weapon::kWeaponEffects; ++i)
        EXPECT_EQ(instance->GetWeaponEffect(i), nullptr);
    EXPECT_EQ(instance->GetLandingMarker(), nullptr);
    EXPECT_FALSE(instance->IsFiring());
    EXPECT_FALSE(instance->IsHolding());
    EXPECT_EQ(instance->GetHolder(), nullptr);
    EXPECT_EQ(instance->GetWeaponBone(), -1);
    // The weapon forgets the instance at the detach, not at its deletion: the test still holds a
    // reference here, and the list is already empty.
    EXPECT_TRUE(weapon->GetLiveInstances().empty());
    instance->Release();
}

TEST_F(WeaponTiming, TheShotTimerGrowsOnlyWhileTheGameRuns)
{
    Weapon* weapon = MakeWeapon("timed");
    WeaponInstance* instance = Arm(*Enter("holder"), *weapon);
    // Attaching starts the timer at the full interval, so it is set to zero to make the growth
    // readable: a step of 0.25 s then gives 250000 microseconds.
    instance->SetShotTimer(0);
    Step(*instance, 0.25);
    EXPECT_EQ(instance->GetShotTimer(), 250000);
    game->Paused = true;
    Step(*instance, 0.25);
    EXPECT_EQ(instance->GetShotTimer(), 250000);
    game->Paused = false;
}

// One long frame has to fire several shots. A rate of 600 per minute is an interval of 100000
// microseconds, so 1.05 s holds ten whole intervals and leaves 50000 on the timer. The ten rounds
// come out of the clip, 50 - 10 = 40, and the reserve is not touched.
TEST_F(WeaponTiming, AHeldContinuousWeaponDrainsAtTheRateOfFireAndKeepsTheRemainder)
{
    struct Case {
        const char* what;
        // The value -1 means an unlimited supply, and the record's reserve is then -1 as well.
        // With 200 the reserve starts at 200 - 50 = 150.
        int32_t maxAmmo;
        int32_t clip, reserve;
    } cases[] = {
        {"limited reserve", 200, 40, 150},
        {"unlimited reserve", -1, 40, -1},
    };
    for (const Case& c : cases) {
        Weapon* weapon = MakeWeapon(c.what);
        weapon->TriggerType = Weapon::kContinuousTrigger;
        weapon->MaxAmmo = c.maxAmmo;
        Scriptable::SetAttributeValue(SValue(600.0f), weapon, "RateOfFire", 0);
        Player* player = Enter<Player>(c.what, 96);
        WeaponInstance* instance = Arm(*player, *weapon);
        ASSERT_NE(instance->GetAmmo(), nullptr);
        // ClipAmmo is not set in this test, so 50 is the clip size a weapon starts with.
        EXPECT_EQ(instance->GetAmmo()->clip, 50) << c.what;
        instance->SetShotTimer(0);
        instance->SetFiring(true);
        Step(*instance, 1.05);
        EXPECT_EQ(instance->GetShotCounter(), 10) << c.what;
        EXPECT_EQ(instance->GetShotTimer(), 50000) << c.what;
        EXPECT_EQ(instance->GetAmmo()->clip, c.clip) << c.what;
        EXPECT_EQ(instance->GetAmmo()->reserve, c.reserve) << c.what;
    }
}

// A rate of zero leaves no interval to divide the elapsed time by. Draining by whole intervals has
// no meaningful result then, so neither the shot counter nor the clip may change, however long the
// frame.
TEST_F(WeaponTiming, AContinuousWeaponWithoutAnIntervalDrainsNothing)
{
    Weapon* weapon = MakeWeapon("unlimited");
    weapon->TriggerType = Weapon::kContinuousTrigger;
    Scriptable::SetAttributeValue(SValue(0.0f), weapon, "RateOfFire", 0);
    WeaponInstance* instance = Arm(*Enter<Player>("player", 96), *weapon);
    instance->SetFiring(true);
    Step(*instance, 1.0);
    EXPECT_EQ(instance->GetShotCounter(), 0);
    EXPECT_EQ(instance->GetAmmo()->clip, 50);
}

// The landing point is traced from the averaged muzzle, so the muzzle is settled first. The same
// shot is then traced once with ground to hit and once without.
TEST_F(WeaponTiming, TheLandingPointOfALobbedShotOnTheGroundAndInTheOpen)
{
    // The instance is never handed this object, yet its ray casts reach it: the group and mask
    // recorded below come from them.
    FlatGround* physics = new FlatGround();
    Weapon* weapon = MakeWeapon("mortar");
    weapon->WeaponType = Weapon::kMeshBulletWeapon;
    Character* holder = Enter("holder");
    BindModel(*holder, holder->Model, "Model");  // no weapon bone: held at (0, 1, 1)
    WeaponInstance* instance = Arm(*holder, *weapon);
    // Sixty samples of the muzzle settle the averaged muzzle at (0, 1, 1).
    for (int i = 0; i < 60; ++i)
        Step(*instance, 0.0);
    // The half unit in the forward sum has to fade below the tolerance. Each time thirty samples
    // collapse into one it is divided by 30, and after two collapses it is 0.5 / 30 / 30, about
    // 0.0006.
    ExpectNear(instance->GetMuzzlePosition(), {0.0f, 1.0f, 1.0f}, 1e-3f, "averaged muzzle");
    // FlatGround returns null even when the ray meets the ground and reports the hit through the
    // result alone. The landing point must therefore be taken from the result's hit flag and
    // point, not from the returned node.
    ExpectNear(instance->GetLandingPoint(), {0.0f, 0.0f, 6.234f}, 0.01f, "on the ground");
    EXPECT_EQ(physics->groups.back(), 32);
    EXPECT_EQ(physics->masks.back(), 0xffff);
    physics->withGround = false;
    Step(*instance, 0.0);
    // With nothing to hit, the point is where the traced path ends: below the ground level and
    // further along z than the earlier 6.234.
    ExpectNear(instance->GetLandingPoint(), {0.0f, -13.40f, 8.42f}, 0.01f, "in the open");
    physics->Delete();
}

// Walks through the three sources of the muzzle point, from the plainest fallback to the full
// chain: a fixed point ahead of the holder, a fixed point in the skinned model's frame, and the
// weapon model's own bone carried by the holder's bone.
TEST_F(WeaponMuzzle, TheBoneFrameWithoutASkinnedModelWithoutTheBoneAndThroughAnFxBone)
{
    // Without a skinned model: 20 units ahead.
    Weapon* plain = MakeWeapon("plain");
    Character* bare = Enter("bare");
    WeaponInstance* ahead = Arm(*bare, *plain);
    Step(*ahead, 0.0);
    ExpectNear(ahead->GetMuzzlePoint(), {0.0f, 0.0f, 20.0f}, 1e-5f, "no skinned model");
    // A skinned model without the bone: (0, 1, 1) in the model's frame.
    Character* boneless = Enter("boneless");
    BindModel(*boneless, boneless->Model, "Model");
    WeaponInstance* held = Arm(*boneless, *plain);
    Step(*held, 0.0);
    ExpectNear(held->GetMuzzlePoint(), {0.0f, 1.0f, 1.0f}, 1e-5f, "no bone");
    // A weapon model with an "fx" bone on the holder's "grip_r", the holder turned and moved.
    PresetModel::preset.bones = {{"fx", {0.0f, 0.0f, 0.5f}}};
    // Made after the preset is filled, since the weapon's model takes its bones when it is
    // constructed.
    Weapon* gun = MakeWeapon("gun", true);
    Character* holder = Enter("holder");
    TestSupport::RecordingSkinModel* skin = BindModel(*holder, holder->Model, "Model");
    // The weapon names no bone of its own, and "grip_r" is the bone such a weapon is held on.
    skin->SetBone("grip_r", {0.3f, 1.2f, 0.4f}, Quaternion::Identity);
    Quaternion turned;
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, turned);
    holder->SetPosition({2.0f, 0.0f, 3.0f});
    holder->SetRotation(turned);
    manager->Update();
    WeaponInstance* instance = Arm(*holder, *gun);
    Step(*instance, 0.0);
    Step(*instance, 0.0);
    // The two bones add up in the holder's frame, z 0.4 + 0.5 = 0.9, and LocalToWorld then applies
    // the holder's turn and position.
    ExpectNear(instance->GetMuzzlePoint(), holder->LocalToWorld({0.3f, 1.2f, 0.9f}), 1e-4f, "fx bone");
    auto* model = dynamic_cast<PresetModel*>(holder->WeaponModel);
    ASSERT_NE(model, nullptr);
    // The weapon model's Pos is relative to the holder, not to the world: it equals the grip
    // bone's place although the holder stands turned at (2, 0, 3).
    ExpectNear(model->Pos, {0.3f, 1.2f, 0.4f}, 1e-5f, "weapon model on the bone");
}

// The bone point is the weapon's bone through the skinned model and the holder, plus the holder's
// model offset, as the last placement on a skinned model found it: read after two recomputes it is
// the second's, and a holder that has lost its skinned model keeps the last one, read or not, while
// it moves on.
TEST_F(WeaponMuzzle, TheBonePointFollowsTheHolderAndStaysOnceTheSkinnedModelIsGone)
{
    Weapon* plain = MakeWeapon("plain");
    Character* holder = Enter("holder");
    TestSupport::RecordingSkinModel* skin = BindModel(*holder, holder->Model, "Model");
    skin->SetBone("grip_r", {0.3f, 1.2f, 0.4f}, Quaternion::Identity);
    // The offset is added after the holder's rotation and does not turn with it. This is why the
    // expected point below gets its 0.5 in y after the transform.
    holder->m_modelOffset = {0.0f, 0.5f, 0.0f};
    WeaponInstance* instance = Arm(*holder, *plain);
    Quaternion turned;
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, turned);
    Matrix4 turnedAt;
    Matrix4::Compose({1.0f, 1.0f, 1.0f}, turned, {-4.0f, 0.0f, 1.0f}, turnedAt);
    Vector3 turnedBone;
    // The quarter turn takes (0.3, 1.2, 0.4) to (0.4, 1.2, -0.3). Moved by (-4, 0, 1) this is
    // (-3.6, 1.2, 0.7), and the offset raises y to 1.7.
    Matrix4::TransformPoint(turnedAt, {0.3f, 1.2f, 0.4f}, turnedBone);
    turnedBone.y += 0.5f;
    const struct {
        const char* what;
        Vector3 position;
        Quaternion rotation;
        bool skinned;
        // Unread, the point of that placement must still be there at the next read.
        bool read;
        Vector3 bonePoint;
    } cases[] = {
        {"moved", {2.0f, 0.0f, 3.0f}, Quaternion::Identity, true, true, {2.3f, 1.7f, 3.4f}},
        {"moved and turned", {-4.0f, 0.0f, 1.0f}, turned, true, false, turnedBone},
        {"moved on without a skinned model", {9.0f, 0.0f, 9.0f}, Quaternion::Identity, false, true, turnedBone},
    };
    for (const auto& c : cases) {
        // The skinned model is removed before the row's two steps, so neither of them can place
        // the weapon on a bone again.
        if (!c.skinned)
            holder->SetResource(&holder->Model, nullptr, Tessaly::Scriptable::FindAttribute(holder, "Model"), 0);
        // A recompute somewhere else first: only the last one counts.
        holder->SetPosition({50.0f, 0.0f, 50.0f});
        // In the last row this step already runs without a skinned model, so the kept point has to
        // survive two recomputes and two moves of the holder.
        Step(*instance, 0.0);
        holder->SetPosition(c.position);
        holder->SetRotation(c.rotation);
        Step(*instance, 0.0);
        // The second row skips the read on purpose. Its point is checked through the third row,
        // which expects the same turnedBone: a point worked out only on request, from the holder's
        // current place, would be wrong there.
        if (c.read)
            ExpectNear(instance->GetBonePoint(), c.bonePoint, 1e-5f, c.what);
    }
}

// The holder's skinned model and the weapon model keep their own transforms between recomputes,
// and the muzzle follows a change of either at the next one.
TEST_F(WeaponMuzzle, TheMuzzleFollowsTheSkinnedModelsAndTheWeaponModelsOwnTransforms)
{
    PresetModel::preset.bones = {{"fx", {0.0f, 0.0f, 0.5f}}};
    Weapon* gun = MakeWeapon("gun", true);
    Character* holder = Enter("holder");
    TestSupport::RecordingSkinModel* skin = BindModel(*holder, holder->Model, "Model");
    skin->SetBone("grip_r", {0.3f, 1.2f, 0.4f}, Quaternion::Identity);
    WeaponInstance* instance = Arm(*holder, *gun);
    Step(*instance, 0.0);
    ExpectNear(instance->GetMuzzlePoint(), {0.3f, 1.2f, 0.9f}, 1e-4f, "on the bone");
    // Raises the skinned model inside the holder: the grip bone, and the muzzle with it, goes from
    // y = 1.2 to 1.7.
    skin->SetPosition({0.0f, 0.5f, 0.0f});
    Step(*instance, 0.0);
    ExpectNear(instance->GetMuzzlePoint(), {0.3f, 1.7f, 0.9f}, 1e-4f, "the skinned model raised");
    auto* model = dynamic_cast<PresetModel*>(holder->WeaponModel);
    ASSERT_NE(model, nullptr);
    // A recompute rewrites the weapon model's place but must keep its scale. Doubled, the muzzle
    // bone lies 0.5 x 2 = 1.0 from the grip, so z becomes 0.4 + 1.0 = 1.4.
    model->SetScale({2.0f, 2.0f, 2.0f});
    Step(*instance, 0.0);
    ExpectNear(instance->GetMuzzlePoint(), {0.3f, 1.7f, 1.4f}, 1e-4f, "the weapon model scaled");
}

// The weapon model's place on the grip bone, the weapon's rotation from the muzzle bone, the muzzle
// point, the bone point and a weapon effect on the weapon model follow each change between
// recomputes of a holder marked moved that stays where it is: the grip bone moved, then turned,
// the skinned model turned, the muzzle bone turned, then moved, the trigger held, the holder's
// model offset changed, the effect's bone moved, the weapon model and the effect moved away by
// someone else. Each row keeps the changes of the rows before it.
TEST_F(WeaponMuzzle, TheWeaponModelAndItsRotationFollowEachBoneChangeBetweenRecomputes)
{
    PresetModel::preset.bones = {{"fx", {0.0f, 0.0f, 0.5f}}, {"glow", {0.0f, 0.2f, 0.0f}}};
    Weapon* gun = MakeWeapon("gun", true);
    // A weapon effect takes the weapon model's bone with its own index, so slot 1 puts the effect
    // on "glow", the second bone in the preset.
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(Template("glow", 30.0f))), gun, "WeaponFX", 1);
    Character* holder = Enter("holder");
    TestSupport::RecordingSkinModel* skin = BindModel(*holder, holder->Model, "Model");
    skin->SetBone("grip_r", {0.3f, 1.2f, 0.4f}, Quaternion::Identity);
    WeaponInstance* instance = Arm(*holder, *gun);
    Step(*instance, 0.0);
    auto* model = dynamic_cast<PresetModel*>(holder->WeaponModel);
    ASSERT_NE(model, nullptr);
    EffectEntity* effect = instance->GetWeaponEffect(1);
    ASSERT_NE(effect, nullptr);
    Quaternion quarter;
    Quaternion eighth;
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, quarter);
    Quaternion::FromEuler(45.0f, 0.0f, 0.0f, eighth);
    // Higher than the 1.2 the grip bone is first given, so that the first row is already a change
    // from what the step above placed.
    const Vector3 grip{0.3f, 1.5f, 0.4f};
    Matrix4 skinTurn;
    Matrix4::Compose({1.0f, 1.0f, 1.0f}, eighth, {0.0f, 0.0f, 0.0f}, skinTurn);
    Vector3 turnedGrip;
    Matrix4::TransformPoint(skinTurn, grip, turnedGrip);
    Quaternion gripAfterSkin;
    // All the turns are about the vertical axis, so they add up: the grip's 90 degrees and the
    // skinned model's 45 make 135, and the muzzle bone's 45 on top makes 180.
    Quaternion::Multiply(quarter, eighth, gripAfterSkin);
    Quaternion muzzleAfterModel;
    Quaternion::Multiply(eighth, gripAfterSkin, muzzleAfterModel);
    const Vector3 muzzle{0.0f, 0.0f, 0.5f};
    const Vector3 movedMuzzle{0.0f, 0.1f, 0.8f};
    const Vector3 glow{0.0f, 0.2f, 0.0f};
    const Vector3 movedGlow{0.2f, 0.2f, 0.1f};
    const Vector3 offset{0.0f, 0.5f, 0.0f};
    const Vector3 away{5.0f, 5.0f, 5.0f};
    // Which object is moved away behind the instance's back before the row's step. In those rows
    // none of the instance's own inputs changes.
    enum Disturbed { kNothing, kWeaponModel, kEffect };
    const struct {
        const char* what;
        Quaternion gripTurn;
        Quaternion skinTurn;
        Quaternion muzzleTurn;
        Vector3 muzzleAt;
        Vector3 glowAt;
        bool firing;
        Vector3 modelOffset;
        Disturbed disturbed;
        Vector3 modelPosition;
        Quaternion modelRotation;
        // Where the weapon itself points, as distinct from how its model is turned: it includes
        // the muzzle bone's turn while the trigger is free and leaves it out while firing.
        Quaternion weaponRotation;
    } cases[] = {
        {"grip moved", Quaternion::Identity, Quaternion::Identity, Quaternion::Identity, muzzle, glow, false, {},
         kNothing, grip, Quaternion::Identity, Quaternion::Identity},
        {"grip turned", quarter, Quaternion::Identity, Quaternion::Identity, muzzle, glow, false, {}, kNothing, grip,
         quarter, quarter},
        {"skinned model turned", quarter, eighth, Quaternion::Identity, muzzle, glow, false, {}, kNothing, turnedGrip,
         gripAfterSkin, gripAfterSkin},
        {"muzzle bone turned", quarter, eighth, eighth, muzzle, glow, false, {}, kNothing, turnedGrip, gripAfterSkin,
         muzzleAfterModel},
        {"muzzle bone moved", quarter, eighth, eighth, movedMuzzle, glow, false, {}, kNothing, turnedGrip,
         gripAfterSkin, muzzleAfterModel},
        // While firing the weapon turns with the grip bone, not the muzzle bone.
        {"trigger held", quarter, eighth, eighth, movedMuzzle, glow, true, {}, kNothing, turnedGrip, gripAfterSkin,
         gripAfterSkin},
        {"model offset changed", quarter, eighth, eighth, movedMuzzle, glow, true, offset, kNothing, turnedGrip,
         gripAfterSkin, gripAfterSkin},
        {"effect's bone moved", quarter, eighth, eighth, movedMuzzle, movedGlow, true, offset, kNothing, turnedGrip,
         gripAfterSkin, gripAfterSkin},
        {"weapon model moved away", quarter, eighth, eighth, movedMuzzle, movedGlow, true, offset, kWeaponModel,
         turnedGrip, gripAfterSkin, gripAfterSkin},
        {"effect moved away", quarter, eighth, eighth, movedMuzzle, movedGlow, true, offset, kEffect, turnedGrip,
         gripAfterSkin, gripAfterSkin},
    };
    for (const auto& c : cases) {
        // Each row sets all the inputs again, so what counts as a change is the one value that
        // differs from the row before.
        skin->SetBone("grip_r", grip, c.gripTurn);
        skin->SetRotation(c.skinTurn);
        model->SetBone("fx", c.muzzleAt, c.muzzleTurn);
        model->SetBone("glow", c.glowAt, Quaternion::Identity);
        instance->SetFiring(c.firing);
        holder->m_modelOffset = c.modelOffset;
        // The step has to put the model back on the grip. A recompute that looked only at its
        // inputs would find nothing new and leave the model at (5, 5, 5).
        if (c.disturbed == kWeaponModel)
            model->SetPosition(away);
        if (c.disturbed == kEffect)
            effect->SetPosition(away);
        Step(*instance, 0.0);
        ExpectNear(model->Pos, c.modelPosition, 1e-5f, c.what);
        ExpectRotation(model->Rot, c.modelRotation, c.what);
        ExpectRotation(instance->GetWeaponRotation(), c.weaponRotation, c.what);
        // The holder stands at the origin unturned: the weapon model's frame is its own.
        Matrix4 modelFrame;
        Matrix4::Compose({1.0f, 1.0f, 1.0f}, c.modelRotation, c.modelPosition, modelFrame);
        Vector3 muzzlePoint;
        Matrix4::TransformPoint(modelFrame, c.muzzleAt, muzzlePoint);
        // The muzzle leaves the holder's model offset out, while the bone point below includes it.
        // In the rows with the offset the muzzle is at y = 1.5 + 0.1 = 1.6 and the bone point at
        // 1.5 + 0.5 = 2.0.
        ExpectNear(instance->GetMuzzlePoint(), muzzlePoint, 1e-5f, c.what);
        const Vector3 bonePoint{c.modelPosition.x + c.modelOffset.x, c.modelPosition.y + c.modelOffset.y,
                                c.modelPosition.z + c.modelOffset.z};
        ExpectNear(instance->GetBonePoint(), bonePoint, 1e-5f, c.what);
        // The effect must be moved, not replaced: a respawned one could stand in the right place
        // and hide that the old one was dropped.
        ASSERT_EQ(instance->GetWeaponEffect(1), effect) << c.what;
        Vector3 glowPoint;
        Matrix4::TransformPoint(modelFrame, c.glowAt, glowPoint);
        ExpectNear(effect->Pos, glowPoint, 1e-5f, c.what);
    }
}

TEST_F(WeaponMuzzle, TheWeaponsBoneAtIndexZeroCountsAsMissing)
{
    Weapon* weapon = MakeWeapon("boned");
    Character* holder = Enter("holder");
    TestSupport::RecordingSkinModel* skin = BindModel(*holder, holder->Model, "Model");
    // Bones are numbered in the order they are added here: "hand_l" is 0, "grip_r" is 1 and
    // "hand_r" is 2.
    skin->SetBone("hand_l", {0.0f, 1.0f, 0.0f}, Quaternion::Identity);
    skin->SetBone("grip_r", {0.5f, 1.0f, 0.0f}, Quaternion::Identity);
    skin->SetBone("hand_r", {-0.5f, 1.0f, 0.0f}, Quaternion::Identity);
    weapon->Bone = EngineString("hand_l");
    WeaponInstance* instance = Arm(*holder, *weapon);
    // The named bone exists, but index 0 is taken for not found, so the search falls back to
    // "grip_r" at 1. A weapon can therefore not be held on a skeleton's first bone.
    EXPECT_EQ(instance->FindWeaponBone(), 1);
    weapon->Bone = EngineString("hand_r");
    EXPECT_EQ(instance->FindWeaponBone(), 2);
}

// Aims two holders at the same point with the same weapon. The blend is 1 when the weapon lies
// fully on its bone and falls toward 0 as it turns to the aim point; a boss moves it a tenth of
// the way at each recompute, an ordinary holder turns fully at once.
TEST_F(WeaponMuzzle, ABossTurnsItsWeaponByDegreesAndAnOrdinaryHolderAtOnce)
{
    Weapon* weapon = MakeWeapon("cannon", true);
    const Vector3 bone{0.0f, 1.0f, 1.0f};
    const Vector3 aim{3.0f, 2.0f, 5.0f};
    // Both holders stand at the origin unturned, so the bone's place in the model is also its
    // place in the world and can serve as the start of the aim.
    const Quaternion aimed = Aimed(bone, aim);
    auto arm = [&](const char* name, int32_t type) {
        Character* holder = Enter(name, type);
        BindModel(*holder, holder->Model, "Model")->SetBone("grip_r", bone, Quaternion::Identity);
        WeaponInstance* instance = Arm(*holder, *weapon);
        Recompute(*instance);  // finds the bone
        return instance;
    };
    WeaponInstance* boss = arm("boss", 28);
    WeaponInstance* ordinary = arm("ordinary", 5);
    for (WeaponInstance* instance : {boss, ordinary}) {
        instance->SetAimPoint(aim);
        instance->SetHolding(true);
    }
    // Calls Recompute and not Step, because a full frame recomputes twice and would advance a
    // boss's blend by two stages.
    Recompute(*ordinary);
    ExpectRotation(ordinary->GetWeaponModel()->Rot, aimed, "ordinary holder aims at once");
    float blend = 1.0f;
    for (int i = 0; i < 3; ++i) {
        Recompute(*boss);
        blend *= 0.9f;
        EXPECT_NEAR(boss->GetAimBlend(), blend, 1e-6f) << i;
    }
    Quaternion expected = Quaternion::Identity;
    // After three recomputes the blend is 0.9 x 0.9 x 0.9 = 0.729, so the model has turned 0.271
    // of the way from its bone to the aim.
    Quaternion::InterpolateAxes(expected, aimed, 1.0f - blend);
    ExpectRotation(boss->GetWeaponModel()->Rot, expected, "boss part way");
    // The hold clears: the ordinary holder's weapon is back on its bone at once, the boss's climbs
    // back by a tenth of the rest and snaps to the bone at 0.999.
    ordinary->SetHolding(false);
    Recompute(*ordinary);
    ExpectRotation(ordinary->GetWeaponModel()->Rot, Quaternion::Identity, "ordinary back on the bone");
    boss->SetHolding(false);
    Recompute(*boss);
    // The way back covers a tenth of what is missing: 0.729 + 0.271 x 0.1 = 0.7561.
    blend += (1.0f - blend) * 0.1f;
    EXPECT_NEAR(boss->GetAimBlend(), blend, 1e-6f);
    int updates = 0;
    // About 53 recomputes bring the blend from 0.7561 to 0.999. The limit of 200 ends the loop if
    // the blend never arrives.
    while (boss->GetAimBlend() < 1.0f && updates < 200) {
        Recompute(*boss);
        ++updates;
    }
    // Exact equality holds because of the snap. Adding a tenth of the rest each time would
    // otherwise approach 1 more and more slowly.
    EXPECT_EQ(boss->GetAimBlend(), 1.0f);
    ExpectRotation(boss->GetWeaponModel()->Rot, Quaternion::Identity, "boss back on the bone");
}

// An instance's Update recomputes the muzzle twice. Most results are the same after one or two
// recomputes, but the sample count and a boss's aim blend advance with each, so changing the
// number of recomputes in a frame changes how fast a boss aims.
TEST_F(WeaponMuzzle, AFrameRecomputesTwiceAndAnAimingBossTurnsAtBoth)
{
    Weapon* weapon = MakeWeapon("mortar", true);
    const Vector3 bone{0.0f, 1.0f, 1.0f};
    const Vector3 aim{3.0f, 2.0f, 5.0f};
    Character* holder = Enter("boss", 28);
    BindModel(*holder, holder->Model, "Model")->SetBone("grip_r", bone, Quaternion::Identity);
    WeaponInstance* instance = Arm(*holder, *weapon);
    Recompute(*instance);  // finds the bone
    const uint32_t samples = instance->GetMuzzleSampleCount();
    Step(*instance, 0.0);
    // The count is still far from 30 here, so the two new samples show as a plain difference and
    // no collapse hides them.
    EXPECT_EQ(instance->GetMuzzleSampleCount(), samples + 2);
    const Vector3 muzzle = instance->GetMuzzlePoint();
    const Quaternion rotation = instance->GetWeaponRotation();
    Recompute(*instance);
    // The tolerance is zero: with nothing changed, one more recompute has to give exactly the same
    // muzzle.
    ExpectNear(instance->GetMuzzlePoint(), muzzle, 0.0f, "the frame's muzzle is a recompute's");
    ExpectRotation(instance->GetWeaponRotation(), rotation, "the frame's weapon rotation is a recompute's");
    // Raised toward the aim point, the weapon model turns at each of the frame's recomputes.
    instance->SetAimPoint(aim);
    instance->SetHolding(true);
    Step(*instance, 0.0);
    // Two recomputes in one frame: 0.9 x 0.9 = 0.81, so the model has turned 0.19 of the way to
    // the aim.
    EXPECT_NEAR(instance->GetAimBlend(), 0.81f, 1e-6f);
    Quaternion expected = Quaternion::Identity;
    Quaternion::InterpolateAxes(expected, Aimed(bone, aim), 1.0f - 0.81f);
    ExpectRotation(instance->GetWeaponModel()->Rot, expected, "turned twice");
}

TEST_F(WeaponMuzzle, AnAimAlongXOrOnTheBoneLeavesNoNaNInTheWeaponModel)
{
    Weapon* weapon = MakeWeapon("aimed", true);
    Character* holder = Enter("holder");
    BindModel(*holder, holder->Model, "Model")->SetBone("grip_r", {0.0f, 1.0f, 1.0f}, Quaternion::Identity);
    WeaponInstance* instance = Arm(*holder, *weapon);
    Step(*instance, 0.0);
    instance->SetHolding(true);
    // Level with the bone, so the direction is exactly (1, 0, 0). The up vector is normally the
    // cross product of the direction with the x axis, which is zero here, and normalizing it would
    // give NaN.
    instance->SetAimPoint({5.0f, 1.0f, 1.0f});
    Step(*instance, 0.0);
    Quaternion alongX;
    // The rotation expected in this case takes the vertical axis as up. Aimed cannot supply it,
    // since its own up vector vanishes for this direction.
    Quaternion::FromDirections({1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, alongX);
    ExpectRotation(instance->GetWeaponModel()->Rot, alongX, "along x");
    // The aim point now coincides with the bone, so there is no direction at all, and the weapon
    // model must keep the bone's rotation. A NaN would fail the comparison, because no difference
    // with it lies within a tolerance.
    instance->SetAimPoint({0.0f, 1.0f, 1.0f});
    Step(*instance, 0.0);
    ExpectRotation(instance->GetWeaponModel()->Rot, Quaternion::Identity, "on the bone");
}

TEST_F(WeaponMuzzle, ThirtySamplesCollapseIntoTheirMean)
{
    Weapon* weapon = MakeWeapon("averaged");
    WeaponInstance* instance = Arm(*Enter("holder"), *weapon);
    ASSERT_EQ(instance->GetMuzzleSampleCount(), 1u);
    for (int i = 0; i < 28; ++i)
        Recompute(*instance);
    // The attach took the first sample and the loop 28 more. The thirtieth, taken next, replaces
    // them all with one sample that holds their mean, so the count goes from 29 back to 1.
    EXPECT_EQ(instance->GetMuzzleSampleCount(), 29u);
    Recompute(*instance);
    EXPECT_EQ(instance->GetMuzzleSampleCount(), 1u);
    // (0.5 + 30 x 20) / 30 ahead, now one sample.
    EXPECT_NEAR(instance->GetMuzzlePosition().z, 600.5f / 30.0f, 1e-4f);
}

TEST_F(WeaponMuzzle, AHolderTurnedSinceItsLastTickSamplesAlongItsNewFacing)
{
    // Turned to face +x before its forward was rebuilt: the sample 20 units ahead and the half unit
    // the forward sum starts from both lie along +x, now and after the tick catches up.
    Character* holder = Enter("holder");
    // Written straight into the field, without SetRotation or an update, so the forward vector the
    // character keeps is still the old one. The value is a quarter turn about the vertical axis.
    holder->Rot = {0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};
    // The kept forward is on the ground plane with z in its y, so 1 means that it still points
    // along +z.
    ASSERT_EQ(holder->m_forward.y, 1.0f);
    WeaponInstance* instance = Arm(*holder, *MakeWeapon("turned"));
    ASSERT_EQ(instance->GetMuzzleSampleCount(), 1u);
    ExpectNear(instance->GetMuzzlePosition(), {20.5f, 0.0f, 0.0f}, 1e-4f, "before the tick");
    // The forward catches up with the rotation here. The averaged muzzle must not move, which it
    // would if the half unit had been taken along the old facing.
    holder->RebuildForward();
    ExpectNear(instance->GetMuzzlePosition(), {20.5f, 0.0f, 0.0f}, 1e-4f, "after the tick");
}

// When the holder has not moved, Update may keep the muzzle it has. The kept value must equal the
// last computed one exactly, not fall back to a default.
TEST_F(WeaponMuzzle, AStillHolderWithAWeaponModelKeepsTheLastMuzzle)
{
    Weapon* weapon = MakeWeapon("still", true);
    Character* holder = Enter("holder", 5, {4.0f, 0.0f, 4.0f});
    WeaponInstance* instance = Arm(*holder, *weapon);
    Step(*instance, 0.0);
    const Vector3 muzzle = instance->GetMuzzlePoint();
    ASSERT_NE(muzzle.z, 0.0f);
    manager->Update();
    manager->Update();  // the holder's transform has settled
    ASSERT_FALSE(holder->TransformChanged());
    g_frameSeconds = 0.0;
    // Calls Update directly, because Step would mark the holder as moved and force the recompute
    // that this case leaves out.
    instance->Update();
    ExpectNear(instance->GetMuzzlePoint(), muzzle, 0.0f, "kept");
}

// A script that moves or turns a settled holder and shoots at once, before the holder's next update:
// the shot (its sound plays at the muzzle) leaves from the muzzle that update places, not the old one.
TEST_F(WeaponMuzzle, AShotRightAfterAScriptMovesTheHolderLeavesFromTheNewMuzzle)
{
    PresetModel::preset.bones = {{"fx", {0.0f, 0.0f, 0.5f}}};
    Weapon* gun = MakeWeapon("gun", true);
    // Without an interval there is no wait between shots, so the OpenFire of each row can shoot
    // although no time has passed.
    gun->SetRateOfFire(0.0f);
    BindSound(*gun, "ShootSound", 0.25f);
    Character* holder = Enter("holder", 5, {1.0f, 0.0f, 2.0f});
    BindModel(*holder, holder->Model, "Model")->SetBone("grip_r", {0.3f, 1.2f, 0.4f}, Quaternion::Identity);
    WeaponInstance* instance = Arm(*holder, *gun);
    RecordingSoundInstance* sound = Recorder(instance->ShootSound);
    ASSERT_NE(sound, nullptr);
    const Quaternion turned = QuarterTurn();
    const HolderPose cases[] = {
        {"moved", {-4.0f, 0.5f, 6.0f}, Quaternion::Identity},
        {"turned", {-4.0f, 0.5f, 6.0f}, turned},
        {"moved and turned back", {3.0f, 0.0f, -2.0f}, Quaternion::Identity},
    };
    for (const auto& c : cases) {
        manager->Update();
        manager->Update();  // the holder's transform has settled
        ASSERT_FALSE(holder->TransformChanged()) << c.what;
        // Sets the attributes as a script does. The holder's world transform is still the old one
        // at this moment, so the shot has to bring it up to date before it uses the muzzle.
        Scriptable::SetAttributeValue(SValue(c.position), holder, "Pos", 0);
        Scriptable::SetAttributeValue(SValue(c.rotation), holder, "Rot", 0);
        SValue target(Vector3{0.0f, 0.0f, 40.0f});
        Scriptable::CallMethod(instance, "OpenFire", 1, &target);
        ASSERT_FALSE(sound->calls.empty()) << c.what;
        // The position is copied before the update below, so that it shows where the shot left
        // from and not where the muzzle is afterwards.
        const Vector3 shotFrom = sound->calls.back().at;
        manager->Update();
        // LocalToWorld is usable as the reference only now that the update has rebuilt the
        // holder's transform. The local point is grip plus muzzle bone, z 0.4 + 0.5 = 0.9.
        ExpectNear(shotFrom, holder->LocalToWorld({0.3f, 1.2f, 0.9f}), 1e-4f, c.what);
        instance->StopFire();
    }
}

TEST_F(WeaponMuzzle, TheShootSoundNestedInTheInstanceFollowsTheMuzzle)
{
    Weapon* weapon = MakeWeapon("looping");
    BindSound(*weapon, "ShootSound", 0.25f);
    Character* holder = Enter("holder", 5, {3.0f, 0.0f, -2.0f});
    WeaponInstance* instance = Arm(*holder, *weapon);
    RecordingSoundInstance* loop = Recorder(instance->ShootSound);
    ASSERT_NE(loop, nullptr);
    for (const Vector3& at : {Vector3{3.0f, 0.0f, -2.0f}, Vector3{-5.0f, 1.0f, 7.0f}}) {
        holder->SetPosition(at);
        manager->Update();
        Step(*instance, 0.0);
        loop->Update();
        Matrix4 world;
        loop->GetWorldMatrix(world);
        // The fourth row of the matrix holds the translation, which is the sound's place in the
        // world.
        ExpectNear({world.m[3][0], world.m[3][1], world.m[3][2]}, instance->GetMuzzlePoint(), 1e-4f, "sound");
        ExpectNear(instance->GetMuzzlePoint(), {at.x, at.y, at.z + 20.0f}, 1e-4f, "muzzle");
    }
}

// The beam starts at the muzzle, 20 ahead of the holder at (0, 0, 20), and is 12 long. While the
// trigger is free it runs straight on to z = 32; while firing it turns toward the aim point.
TEST_F(WeaponMuzzle, TheBeamEndIsRangeAheadOrTowardTheAimPoint)
{
    Weapon* weapon = MakeWeapon("beam");
    weapon->WeaponType = Weapon::kBeamWeapon;
    weapon->Range = 12.0f;
    WeaponInstance* instance = Arm(*Enter("holder"), *weapon);
    instance->SetAimPoint({20.0f, 0.0f, 20.0f});
    Step(*instance, 0.0);
    ExpectNear(instance->GetBeamEndPoint(), {0.0f, 0.0f, 32.0f}, 1e-4f, "not firing");
    instance->SetFiring(true);
    Step(*instance, 0.0);
    // The aim point lies 20 away along +x, further than the range, so the beam ends 12 along that
    // line and does not reach it.
    ExpectNear(instance->GetBeamEndPoint(), {12.0f, 0.0f, 20.0f}, 1e-4f, "firing");
}

// Follows four slot effects of one instance: one loses its template and is stopped alone, and two
// end by themselves and are replaced. The references taken on the effects let the test look at
// them after the instance has released them.
TEST_F(WeaponEffects, RemovingOneWeaponEffectStopsOnlyThatOneAndAFinishedOneComesBack)
{
    PresetModel::preset.bones = {{"b0", {0.0f, 0.0f, 0.1f}}, {"b1", {0.0f, 0.0f, 0.2f}}};
    Weapon* weapon = MakeWeapon("glowing", true);
    for (int i = 0; i < Weapon::kWeaponEffects; ++i)
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(Template("glow", 30.0f))), weapon, "WeaponFX",
                                      i);
    // On a skinned model's grip bone at its origin: a holder marked moved that stays where it is
    // keeps the weapon's placement, and its effects still follow their slots.
    Character* holder = Enter("holder");
    BindModel(*holder, holder->Model, "Model")->SetBone("grip_r", {0.0f, 0.0f, 0.0f}, Quaternion::Identity);
    WeaponInstance* instance = Arm(*holder, *weapon);
    Step(*instance, 0.0);
    EffectEntity* effects[Weapon::kWeaponEffects];
    for (int i = 0; i < Weapon::kWeaponEffects; ++i) {
        effects[i] = instance->GetWeaponEffect(i);
        ASSERT_NE(effects[i], nullptr) << i;
        EXPECT_EQ(std::string(effects[i]->GetName().c_str()).rfind("ZTempFX/WeaponFX/", 0), 0u);
    }
    // Effects 0 and 1 sit on the weapon model's two bones; 2 and 3 stay where made. Every spawned
    // effect runs from its spawn.
    ExpectNear(effects[0]->Pos, {0.0f, 0.0f, 0.1f}, 1e-5f, "effect 0");
    ExpectNear(effects[1]->Pos, {0.0f, 0.0f, 0.2f}, 1e-5f, "effect 1");
    EXPECT_TRUE(effects[0]->IsEffectRunning());
    EXPECT_TRUE(effects[2]->IsEffectRunning());
    ExpectNear(effects[2]->Pos, {0.0f, 0.0f, 0.0f}, 0.0f, "effect 2");
    for (EffectEntity* effect : effects)
        effect->AddRef();
    // The slot is emptied on the resource as a plain store would, without the setter.
    weapon->WeaponFX[2] = nullptr;
    Step(*instance, 0.0);
    // The instance notices the emptied slot during its own update, by looking at the weapon's
    // slots. No setter has told it.
    EXPECT_TRUE(effects[2]->IsStopping());
    EXPECT_LE(effects[2]->TotalLifeTime, 5.0f);
    EXPECT_EQ(instance->GetWeaponEffect(2), nullptr);
    for (int i : {0, 1, 3}) {
        EXPECT_FALSE(effects[i]->IsStopping()) << i;
        EXPECT_EQ(instance->GetWeaponEffect(i), effects[i]) << i;
    }
    // A finished effect, on a bone or not, is released at one recompute and spawned again at the
    // next.
    for (int i : {3, 0}) {
        // Ends the effect without a fade and ticks it alone, so that it has ended while the
        // instance still holds it in its slot.
        EndEffect(*effects[i]);
        ASSERT_TRUE(effects[i]->HasEnded()) << i;
        Recompute(*instance);
        EXPECT_EQ(instance->GetWeaponEffect(i), nullptr) << i;
        Recompute(*instance);
        ASSERT_NE(instance->GetWeaponEffect(i), nullptr) << i;
        // Comparing pointers is conclusive because the test still holds a reference to the old
        // effect, so its address cannot have been reused for the new one.
        EXPECT_NE(instance->GetWeaponEffect(i), effects[i]) << i;
    }
    for (EffectEntity* effect : effects)
        effect->Release();
}

// A weapon effect on a bone at the weapon model's origin: a holder turning in place turns it
// without moving it, and a holder moving without turning moves it without turning it.
TEST_F(WeaponEffects, AWeaponEffectTurnsAndMovesWithItsHolderEachOnItsOwn)
{
    // With the bone at the model's origin a turn of the holder does not shift the effect, so its
    // position and rotation can be checked apart.
    PresetModel::preset.bones = {{"b0", {0.0f, 0.0f, 0.0f}}};
    Weapon* weapon = MakeWeapon("glowing", true);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(Template("glow", 30.0f))), weapon, "WeaponFX", 0);
    Character* holder = Enter("holder");
    WeaponInstance* instance = Arm(*holder, *weapon);
    Step(*instance, 0.0);
    EffectEntity* effect = instance->GetWeaponEffect(0);
    ASSERT_NE(effect, nullptr);
    const Quaternion turned = QuarterTurn();
    const HolderPose cases[] = {
        {"turned in place", {0.0f, 0.0f, 0.0f}, turned},
        {"moved, still turned", {2.0f, 0.0f, 3.0f}, turned},
        {"turned back where it stands", {2.0f, 0.0f, 3.0f}, Quaternion::Identity},
    };
    for (const auto& c : cases) {
        holder->SetPosition(c.position);
        holder->SetRotation(c.rotation);
        manager->Update();
        Step(*instance, 0.0);
        ASSERT_EQ(instance->GetWeaponEffect(0), effect) << c.what;
        ExpectNear(effect->Pos, c.position, 1e-5f, c.what);
        ExpectRotation(effect->Rot, c.rotation, c.what);
    }
}

// The attribute's setter reaches all live instances of the weapon at once, so the old effect is
// gone before the next frame. A plain store into the slot is noticed only at the instance's next
// update.
TEST_F(WeaponEffects, SettingAWeaponEffectReleasesEveryInstancesEffects)
{
    Weapon* weapon = MakeWeapon("swapped");
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(Template("old", 30.0f))), weapon, "WeaponFX", 1);
    WeaponInstance* instance = Arm(*Enter("holder"), *weapon);
    Step(*instance, 0.0);
    EffectEntity* old = instance->GetWeaponEffect(1);
    ASSERT_NE(old, nullptr);
    old->AddRef();
    EffectEntityTemplate* fresh = Template("new", 30.0f);
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(fresh)), weapon, "WeaponFX", 1);
    EXPECT_EQ(instance->GetWeaponEffect(1), nullptr);
    EXPECT_TRUE(old->IsStopping());
    Step(*instance, 0.0);
    ASSERT_NE(instance->GetWeaponEffect(1), nullptr);
    // Compares the template and not the effect's name, to show that the step spawned from the
    // newly set slot.
    EXPECT_EQ(instance->GetWeaponEffect(1)->GetTemplateMaster(), fresh);
    old->Release();
}

TEST_F(WeaponEffects, TheEffectListFollowsTheMuzzleAndAFinishedEffectLeavesIt)
{
    Weapon* weapon = MakeWeapon("flashing");
    Character* holder = Enter("holder");
    WeaponInstance* instance = Arm(*holder, *weapon);
    EffectEntity* kept = EffectEntity::Spawn(Template("flash", 30.0f), "FX/test");
    EffectEntity* brief = EffectEntity::Spawn(Template("flash", 30.0f), "FX/test");
    // The second argument asks for a cap on the effect's life: true sets MaxLifeTime to 5 seconds,
    // false leaves it negative, which means no cap. A null effect is ignored, so two entries
    // remain.
    instance->AddEffect(kept, true);
    instance->AddEffect(brief, false);
    instance->AddEffect(nullptr, true);
    ASSERT_EQ(instance->GetEffects().size(), 2u);
    EXPECT_EQ(kept->MaxLifeTime, 5.0f);
    EXPECT_LT(brief->MaxLifeTime, 0.0f);
    Quaternion turned;
    Quaternion::FromEuler(90.0f, 0.0f, 0.0f, turned);
    holder->SetPosition({1.0f, 0.0f, 1.0f});
    holder->SetRotation(turned);
    manager->Update();
    EndEffect(*brief);
    Step(*instance, 0.0);
    // The ended effect is dropped during the step, and the one still running keeps its place in
    // the list.
    ASSERT_EQ(instance->GetEffects().size(), 1u);
    EXPECT_EQ(instance->GetEffects()[0], kept);
    ExpectNear(kept->Pos, instance->GetMuzzlePoint(), 1e-5f, "follows the muzzle");
    // The list's effects stand at the muzzle. The holder at (1, 0, 1) now faces +x, so 20 ahead is
    // x = 21.
    ExpectNear(kept->Pos, {21.0f, 0.0f, 1.0f}, 1e-4f, "20 ahead of the turned holder");
    ExpectRotation(kept->Rot, instance->GetWeaponRotation(), "weapon rotation");
    // The cap bounds the effect's life at its next update.
    TickEffect(*kept, 0.0);
    EXPECT_EQ(kept->TotalLifeTime, 5.0f);
}

// With a continuous trigger the list's effects last as long as the trigger is held, so StopFire
// has to stop them and empty the list itself. It also clears the firing and holding flags.
TEST_F(WeaponEffects, ReleasingAContinuousTriggerStopsTheEffectListAndSpawnsTheAfterFire)
{
    Weapon* weapon = MakeWeapon("sprayer");
    weapon->TriggerType = Weapon::kContinuousTrigger;
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(Template("puff"))), weapon, "AfterFireFX", 0);
    WeaponInstance* instance = Arm(*Enter("holder"), *weapon);
    EffectEntity* flame = EffectEntity::Spawn(Template("flame", 30.0f), "FX/test");
    instance->AddEffect(flame, false);
    // StopFire empties the list and drops its reference, so the test keeps its own to check that
    // the effect is stopping.
    flame->AddRef();
    instance->SetFiring(true);
    instance->SetHolding(true);
    instance->StopFire();
    EXPECT_TRUE(flame->IsStopping());
    EXPECT_TRUE(instance->GetEffects().empty());
    // The timer starts again from zero at the release, so time gathered while firing does not
    // count toward the next shot.
    EXPECT_EQ(instance->GetShotTimer(), 0);
    EXPECT_FALSE(instance->IsFiring());
    EXPECT_FALSE(instance->IsHolding());
    flame->Release();
}

// The script method tells its arguments apart by type: a vector is the target, an integer the
// animation, a boolean the hold. Without them the target is 20 ahead of the holder, z 2 + 20 = 22,
// the animation is 1 and the weapon is held.
TEST_F(WeaponScript, OpenFireTakesItsTargetAnimationAndHoldFromTheArgumentsItIsGiven)
{
    PresetModel::preset.animations = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    Weapon* weapon = MakeWeapon("scripted", true);
    weapon->SetRateOfFire(0.0f);
    Character* holder = Enter("holder", 5, {1.0f, 0.0f, 2.0f});
    WeaponInstance* instance = Arm(*holder, *weapon);
    auto* model = dynamic_cast<TestSupport::RecordingSkinModel*>(instance->GetWeaponModel());
    ASSERT_NE(model, nullptr);
    const Vector3 target{5.0f, 1.0f, 5.0f};
    struct Case {
        const char* what;
        std::vector<SValue> arguments;
        Vector3 target;
        // A 0 means that no animation is played. It results when the hold directly follows the
        // target and so stands in the animation's place.
        int32_t animation;
        bool hold;
    } cases[] = {
        {"nothing", {}, {1.0f, 0.0f, 22.0f}, 1, true},
        {"a target", {SValue(target)}, target, 1, true},
        {"a target and an animation", {SValue(target), SValue(int32_t(3))}, target, 3, true},
        {"a target and a hold", {SValue(target), SValue(false)}, target, 0, false},
        {"all three", {SValue(target), SValue(int32_t(2)), SValue(false)}, target, 2, false},
        {"an animation alone", {SValue(int32_t(4))}, {1.0f, 0.0f, 22.0f}, 4, true},
    };
    int32_t shots = 0;
    for (const Case& c : cases) {
        // Removes the Play recorded when the weapon was attached, and those of earlier rows, so
        // that the count below covers this call alone.
        model->ClearCalls();
        std::vector<SValue> arguments = c.arguments;
        Scriptable::CallMethod(instance, "OpenFire", int(arguments.size()), arguments.data());
        // The instance is shared by all the rows, so its counter keeps growing: one more shot for
        // each call, whatever the arguments.
        EXPECT_EQ(instance->GetShotCounter(), ++shots) << c.what;
        ExpectNear(instance->GetAimPoint(), c.target, 1e-5f, c.what);
        EXPECT_EQ(instance->IsHolding(), c.hold) << c.what;
        const auto plays = model->CallsOf(TestSupport::RecordingSkinModel::CallKind::Play);
        if (c.animation == 0) {
            EXPECT_TRUE(plays.empty()) << c.what;
        } else {
            ASSERT_EQ(plays.size(), 1u) << c.what;
            EXPECT_EQ(plays[0].animation, c.animation) << c.what;
        }
    }
    instance->SetFiring(true);
    Scriptable::CallMethod(instance, "StopShooting", 0, nullptr);
    EXPECT_FALSE(instance->IsFiring());
}
