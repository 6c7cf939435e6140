// Pickup boxes in the program's tree over the sample packs at frames of 1/60 s: how many pickups a
// breaking makes and where, the appearance, one spawn a breaking, the fade and the respawn, the
// objectives' hold, the pickups of the last breaking disabled, and the packet form read back.
#include "ObjectiveFixture.h"

#include "engine/model/MeshResource.h"
#include "engine/model/SkinModelInstance.h"
#include "engine/physics/PhysicVolume.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/math/MathScalar.h"
#include "game/mapobjects/PickupeableActor.h"
#include "game/mapobjects/PickupsBox.h"
#include "game/online/BitStream.h"
#include "platform/Random15.h"

#include <cmath>
#include <vector>

namespace {

constexpr double kBoxStep = 1.0 / 60.0;

class PickupsBoxes : public Objectives {
protected:
    // A box at `position` with the given entries ({item, sub-type}), entered enabled or not.
    PickupsBox* Box(const char* name, const Vector3& position, std::vector<std::pair<const char*, int32_t>> entries,
                    bool enabled = true, int32_t id = 600)
    {
        auto* box = Make<PickupsBox>(name);
        box->NetworkID = id;
        box->InitialState = enabled;
        box->SetPosition(position);
        int index = 0;
        for (const auto& [item, sub] : entries) {
            Set(box, "ItemType", SValue(item), index);
            Set(box, "WeaponType", SValue(sub), index);
            Set(box, "PowerUpType", SValue(sub), index);
            Set(box, "GrenadeType", SValue(sub), index);
            ++index;
        }
        MainScene().AddObject(box);
        Frame(kBoxStep);
        return box;
    }
    // The box's pickups as they are now (those still in the scene).
    static std::vector<PickupeableActor*> Spawned(const PickupsBox& box)
    {
        std::vector<PickupeableActor*> found;
        for (uint32_t serial : box.GetSpawned())
            if (auto* pickup = dynamic_cast<PickupeableActor*>(MainScene().FindObjectById(serial)))
                found.push_back(pickup);
        return found;
    }
    struct PacketEntry {
        uint32_t id, item, sub;
        float dx, dz;
    };
    // Packet 18's body past the box id, as the host writes it; answers its bytes.
    static int32_t WritePacket(std::vector<uint8_t>& buffer, const std::vector<PacketEntry>& entries)
    {
        BitStream writer = BitStream::Writer(buffer.data(), int32_t(buffer.size()));
        writer.WriteBits(uint32_t(entries.size()), 8);
        for (const PacketEntry& e : entries) {
            writer.WriteBits(e.id, 16);
            writer.WriteBits(e.item, 8);
            if (e.item == 7 || e.item == 9)
                writer.WriteBits(e.sub, 8);
            writer.WriteRangedFloat(e.dx, -4.0f, 4.0f, 8);
            writer.WriteRangedFloat(e.dz, -4.0f, 4.0f, 8);
        }
        writer.Flush();
        return writer.ByteCount();
    }
    // Breaks the box at once: full health gone from its own place.
    void Break(PickupsBox* box)
    {
        box->Invulnerable = false;
        box->TakeDamage(box->Health + 1.0f, box->Pos.x, box->Pos.y, box->Pos.z, 1.0f, 0, false, false);
    }
};

} // namespace

TEST_F(PickupsBoxes, TheCountGrowsWithThePlayersNearAndStaysWithinEightBits)
{
    PickupsBox* box = Box("counted", {0.0f, 0.0f, 0.0f}, {{"Money", 0}}, false);
    const struct {
        float amount, extra;
        int32_t near;
        int32_t count;
    } cases[] = {{2.0f, 1.5f, 3, 5}, {1.0f, 1.0f, 0, 0}, {0.5f, 2.0f, 0, 0}, {300.0f, 0.0f, 1, 255}, {1.0f, 0.0f, 1, 1}};
    for (const auto& c : cases) {
        box->Amount = c.amount;
        box->AdditionalPerExtraPlayer = c.extra;
        EXPECT_EQ(box->PickupCount(c.near), c.count) << c.amount << " " << c.extra << " " << c.near;
    }
    // Players nearer than 30 units on the ground count; a farther one does not.
    OccupySlots(4);
    EnterPlayer(0, 611, {10.0f, 50.0f, 0.0f});
    EnterPlayer(1, 612, {0.0f, 0.0f, -29.0f});
    EnterPlayer(2, 613, {30.0f, 0.0f, 1.0f});
    box->Amount = 2.0f;
    box->AdditionalPerExtraPlayer = 1.5f;
    box->SpawnPickups();
    EXPECT_EQ(box->GetSpawned().size(), 3u);  // floor(2 + 1 x 1.5)
}

TEST_F(PickupsBoxes, FivePickupsLieAroundTheBoxAtSeventyTwoDegreeStepsThreeToFourUnitsOut)
{
    PickupsBox* box = Box("ring", {10.0f, 0.0f, 10.0f}, {{"HP+20", 0}, {"Weapon", 12}}, false);
    box->Amount = 5.0f;
    platform::SeedRandom15(7);
    box->SpawnPickups();
    Frame(kBoxStep);
    const std::vector<PickupeableActor*> made = Spawned(*box);
    ASSERT_EQ(made.size(), 5u);
    float first = 0.0f;
    for (std::size_t i = 0; i < made.size(); ++i) {
        const float dx = made[i]->Pos.x - 10.0f;
        const float dz = made[i]->Pos.z - 10.0f;
        const float distance = std::sqrt(dx * dx + dz * dz);
        EXPECT_GE(distance, 3.0f - 0.04f) << i;
        EXPECT_LE(distance, 4.0f + 0.04f) << i;
        const float angle = std::atan2(dz, dx) * Math::kRadToDeg;
        if (i == 0)
            first = angle;
        // The axes are scaled apart (by 0.75 to 1), which bends an angle by at most about 17 degrees.
        const float step = std::remainder(angle - first - 72.0f * float(i), 360.0f);
        EXPECT_LE(std::fabs(step), 20.0f) << i;
        EXPECT_TRUE(made[i]->ItemType == 1u || (made[i]->ItemType == 7u && made[i]->WeaponType == 12u)) << i;
        EXPECT_TRUE(made[i]->RemoveWhenTaken) << i;
        EXPECT_FALSE(made[i]->IsSaveable()) << i;
        EXPECT_TRUE(made[i]->Enabled) << i;
    }
    // A box without an item in its selection makes nothing.
    PickupsBox* empty = Box("empty", {0.0f, 0.0f, 30.0f}, {}, false, 601);
    empty->Amount = 3.0f;
    empty->SpawnPickups();
    EXPECT_TRUE(empty->GetSpawned().empty());
}

TEST_F(PickupsBoxes, TheStreamFormMakesThePickupsItNamesWithTheirIdsAndSkipsUnknownTypes)
{
    PickupsBox* box = Box("client", {-20.0f, 0.0f, 0.0f}, {{"Money", 0}}, false, 602);
    std::vector<uint8_t> buffer(64);
    const int32_t bytes = WritePacket(buffer, {{0x701, 7, 12, 3.0f, -1.0f}, {0x702, 15, 0, 1.0f, 1.0f},
                                               {0x703, 9, 2, -4.0f, 4.0f}});
    BitStream reader = BitStream::Reader(buffer.data(), bytes);
    TestSupport::LogCapture log;
    box->SpawnPickups(reader);
    EXPECT_EQ(log.CountContaining("Warning"), 1);
    Frame(kBoxStep);
    const std::vector<PickupeableActor*> made = Spawned(*box);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->NetworkID, 0x701);
    EXPECT_EQ(made[0]->ItemType, 7u);
    EXPECT_EQ(made[0]->WeaponType, 12u);
    EXPECT_NEAR(made[0]->Pos.x, -17.0f, 0.02f);
    EXPECT_NEAR(made[0]->Pos.z, -1.0f, 0.02f);
    EXPECT_EQ(made[1]->NetworkID, 0x703);
    EXPECT_EQ(made[1]->GrenadeType, 2u);
    EXPECT_NEAR(made[1]->Pos.x, -24.0f, 0.02f);
    EXPECT_GE(Network().GetNextNetworkID(), 0x704u);
    EXPECT_EQ(box->Health, 0.0f);
}

TEST_F(PickupsBoxes, APacketCutShortMakesNoPickupAndLeavesTheTimer)
{
    PickupsBox* box = Box("cut", {20.0f, 0.0f, 0.0f}, {{"Money", 0}}, false, 603);
    std::vector<uint8_t> buffer(64);
    // A weapon entry (7 bytes with the count), then money (5 bytes): 12 bytes whole.
    const int32_t whole = WritePacket(buffer, {{0x711, 7, 12, 3.0f, -1.0f}, {0x712, 1, 0, 1.0f, 1.0f}});
    ASSERT_EQ(whole, 12);
    // Cut inside the second entry, and at its last byte: the first entry is whole either way.
    for (const int32_t length : {9, 11}) {
        box->BoxTimer = 123456;
        BitStream reader = BitStream::Reader(buffer.data(), length);
        EXPECT_EQ(box->SpawnFromPacket(reader), -1) << length;
        EXPECT_LT(reader.BitsLeft(), 0) << length;
        EXPECT_TRUE(box->GetSpawned().empty()) << length;
        EXPECT_EQ(box->BoxTimer, 123456) << length;
    }
    // The whole packet makes both.
    BitStream reader = BitStream::Reader(buffer.data(), whole);
    EXPECT_EQ(box->SpawnFromPacket(reader), -1);
    EXPECT_GE(reader.BitsLeft(), 0);
    EXPECT_EQ(box->GetSpawned().size(), 2u);
    EXPECT_EQ(box->BoxTimer, 0);
}

TEST_F(PickupsBoxes, TheBoxAppearsInvulnerableTurnsSolidHalfWayAndSpawnsOncePerBreaking)
{
    PickupsBox* box = Box("appearing", {0.0f, 0.0f, -12.0f}, {{"HP+20", 0}, {"Money", 0}});
    box->Amount = 2.0f;
    auto* model = dynamic_cast<SkinModelInstance*>(box->Resource[0]);
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return model->GetAnimationDuration(0) > 0.0f; }));
    Set(box, "Enabled", SValue(false));
    Set(box, "Enabled", SValue(true));
    EXPECT_TRUE(box->Invulnerable);
    EXPECT_FALSE(box->Ready);
    ASSERT_TRUE(GameSecondsUntil([&] { return box->Ready; }, 10.0, kBoxStep));
    EXPECT_GE(model->GetAnimationTime(0), model->GetAnimationDuration(0) * 0.5f);
    EXPECT_FALSE(box->Invulnerable);
    EXPECT_EQ(model->TimeFactor, 0.0f);
    auto* body = dynamic_cast<PhysicVolumeInstance*>(box->DestroyablePhysicBody);
    ASSERT_NE(body, nullptr);
    Vector3 minimum, maximum;
    model->GetBoundingBox(minimum, maximum);
    ExpectVector(Get(body, "Size").ToVector3(), maximum - minimum, "body");
    EXPECT_EQ(Get(body, "ColGroup").ToInt(), 4);
    EXPECT_EQ(Get(body, "ColMask").ToInt(), 58);
    auto* broken = dynamic_cast<MeshResourceInstance*>(box->DestroyableMesh[0]);
    ASSERT_NE(broken, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return broken->GetLoadingState() == LS_LOADED; }))
        << broken->GetLoadingState() << " " << (broken->GetMaster() ? broken->GetMaster()->GetLoadingState() : -1);
    Break(box);
    ASSERT_TRUE(GameSecondsUntil([&] { return box->Spawned; }, 5.0, kBoxStep));
    EXPECT_EQ(box->GetSpawned().size(), 2u);
    // A spawned pickup is held like any object the scene manager makes: the box drops none of its
    // references (the scene would release one too many when the pickup leaves).
    Entity* plain = SceneManager::Instance()->CreatePickupeableActor("ZTemp/Plain/", "");
    Frame(kBoxStep);
    for (PickupeableActor* pickup : Spawned(*box))
        EXPECT_EQ(pickup->GetRefCount(), plain->GetRefCount());
    for (int i = 0; i < 30; ++i)
        Frame(kBoxStep);
    EXPECT_EQ(box->GetSpawned().size(), 2u);
    // The pieces fade and the box goes; enabling it again disables the last breaking's pickups.
    ASSERT_TRUE(GameSecondsUntil([&] { return !box->Enabled; }, 20.0, 0.05));
    std::vector<PickupeableActor*> made = Spawned(*box);
    ASSERT_EQ(made.size(), 2u);
    Set(box, "Enabled", SValue(true));
    for (PickupeableActor* pickup : made)
        EXPECT_FALSE(pickup->Enabled);
    EXPECT_TRUE(box->GetSpawned().empty());
    EXPECT_FALSE(box->Spawned);
}

// Once ready the box shows its broken mesh whole, at full scale: the sample's parts make one box no
// larger than the box's body, standing on the ground at the box's place, never a column above it.
TEST_F(PickupsBoxes, TheReadyBoxShowsItsPartsWithinTheBoxsBody)
{
    PickupsBox* box = Box("whole", {0.0f, 0.0f, -12.0f}, {{"HP+20", 0}});
    auto* model = dynamic_cast<SkinModelInstance*>(box->Resource[0]);
    auto* broken = dynamic_cast<MeshResourceInstance*>(box->DestroyableMesh[0]);
    ASSERT_TRUE(model && broken);
    ASSERT_TRUE(FramesUntil([&] { return model->GetAnimationDuration(0) > 0.0f; }));
    Set(box, "Enabled", SValue(false));
    Set(box, "Enabled", SValue(true));
    ASSERT_TRUE(GameSecondsUntil([&] { return box->Ready; }, 10.0, kBoxStep));
    ASSERT_TRUE(FramesUntil([&] { return broken->GetLoadingState() == LS_LOADED; }));
    ExpectVector(broken->Scale, {1.0f, 1.0f, 1.0f}, "shown");
    auto* mesh = dynamic_cast<MeshResource*>(broken->GetMaster());
    ASSERT_NE(mesh, nullptr);
    Vector3 minimum, maximum;
    mesh->GetBoundingBox(minimum, maximum);
    constexpr float kSlack = 1e-4f;
    const float half = PickupsBox::kBodySide * 0.5f;
    EXPECT_GE(minimum.y, -kSlack);
    EXPECT_LE(maximum.y, PickupsBox::kBodySide + kSlack);
    for (float extent : {minimum.x, maximum.x, minimum.z, maximum.z})
        EXPECT_LE(std::fabs(extent), half + kSlack);
}

TEST_F(PickupsBoxes, ADisabledBoxRespawnsAfterItsTimeUnlessAnObjectiveHoldsIt)
{
    PickupsBox* box = Box("respawning", {40.0f, 0.0f, 0.0f}, {{"Money", 0}}, false, 603);
    box->ReSpawnTime = 1.0f;
    box->Spawned = true;
    box->ObjectiveHold = true;
    for (int i = 0; i < 90; ++i)
        Frame(kBoxStep);
    EXPECT_FALSE(box->Enabled);
    box->ObjectiveHold = false;
    box->BoxTimer = 0;
    ASSERT_TRUE(GameSecondsUntil([&] { return box->Enabled; }, 2.0, kBoxStep));
    // An objective holds its boxes at reset and lets them out when it starts.
    Objective* objective = EnterObjective("Held", 710);
    Set(objective, "PickupsBoxes", SValue("respawning"), 0);
    objective->Reset();
    EXPECT_TRUE(box->ObjectiveHold);
    objective->SetState("Enabled", true);
    EXPECT_FALSE(box->ObjectiveHold);
    EXPECT_TRUE(box->Enabled);
    objective->SetState("Enabled", false);
    EXPECT_TRUE(box->ObjectiveHold);
    EXPECT_FALSE(box->Enabled);
}

TEST_F(PickupsBoxes, TheScriptCountsTheSpawnedPickups)
{
    PickupsBox* box = Box("hit", {60.0f, 0.0f, 0.0f}, {{"Money", 0}}, false, 604);
    box->Amount = 2.0f;
    EXPECT_EQ(Evaluate("gSceneManager['hit'].GetSpawnedCount()").ToInt(), 0);
    box->SpawnPickups();
    EXPECT_EQ(Evaluate("gSceneManager['hit'].GetSpawnedCount()").ToInt(), 2);
}
