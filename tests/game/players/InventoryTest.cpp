// A player's inventory: the split of ammunition between clip and reserve, the magazine swap, the
// records and slots, and the named items with their limit.
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/players/Inventory.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessaly;

namespace {

// Checks the arithmetic of single ammunition records first and then the inventory that holds them.
// The AmmoRecords tests run tables of start values through Init, SetTotal and Reload with no
// engine behind them. The Inventories tests start a plugin root with the inventory registered in
// it and reach records, slots and items through the plugin. Throughout, -1 as a reserve means
// unlimited, and Ammo holds the clip and reserve expected after a step.
struct Ammo {
    int32_t clip;
    int32_t reserve;
};

AmmoRecord Record(int32_t clip, int32_t reserve, int32_t maximum, int32_t clipSize)
{
    AmmoRecord record;
    record.clip = clip;
    record.reserve = reserve;
    record.maximum = maximum;
    record.clipSize = clipSize;
    return record;
}

class Inventories : public testing::Test {
protected:
    void SetUp() override
    {
        root = new Plugins();
        RegisterPlugin<Inventory>(root);
        BuildTypeCompatibilityTable();
        root->PreInit();
        root->Start();
        inventory = GetPlugin<Inventory>();
        ASSERT_NE(inventory, nullptr);
    }
    void TearDown() override
    {
        // The inventory is deleted while the plugin root still exists; the root is shut down and
        // deleted after it.
        inventory->Delete();
        root->Uninit();
        root->Delete();
    }
    void Add(const std::string& name) { inventory->AddItem(EngineString(name.c_str())); }

    // The test framework makes a new fixture for each test, so no items, slots or records carry
    // over.
    Plugins* root = nullptr;
    Inventory* inventory = nullptr;
};

} // namespace

TEST(AmmoRecords, InitTakesAFullClipFromTheTotal)
{
    struct Case {
        int32_t total, clipSize;
        Ammo expected;
    };
    // The clip is filled first and the reserve gets the rest: 30 with a clip size of 50 gives 30
    // and 0. A total of -1 gives a full clip and an unlimited reserve. With clip size 0 everything
    // goes to the reserve.
    const Case cases[] = {
        {100, 50, {50, 50}}, {30, 50, {30, 0}}, {0, 50, {0, 0}}, {-1, 50, {50, -1}}, {40, 0, {0, 40}},
    };
    for (const Case& c : cases) {
        AmmoRecord record;
        record.Init(c.total, 200, c.clipSize, 7);
        EXPECT_EQ(record.clip, c.expected.clip) << c.total << "/" << c.clipSize;
        EXPECT_EQ(record.reserve, c.expected.reserve) << c.total << "/" << c.clipSize;
        EXPECT_EQ(record.weaponId, 7);
        EXPECT_EQ(record.maximum, 200);
    }
}

TEST(AmmoRecords, SetTotalSplitsIntoClipAndCappedReserve)
{
    struct Case {
        AmmoRecord record;
        int32_t total;
        Ammo expected;
    };
    // Unlike Init, a limited record puts the remainder in the clip: 210 is 4 * 50 + 10, so the
    // clip gets 10 and the reserve 200, where Init would fill the clip.
    const Case cases[] = {
        {Record(50, 150, 200, 50), 210, {10, 200}},  // the reserve is capped
        {Record(5, 10, -1, 50), 60, {50, -1}},       // no maximum: full clip, unlimited reserve
        {Record(3, -1, 200, 50), 70, {20, -1}},      // an unlimited reserve keeps only the clip
        {Record(5, 10, 200, 50), -4, {5, 10}},       // a negative total changes nothing
        {Record(5, 10, 200, 0), 70, {5, 10}},        // no clip size: left unchanged, no division
    };
    for (const Case& c : cases) {
        AmmoRecord record = c.record;
        record.SetTotal(c.total);
        EXPECT_EQ(record.clip, c.expected.clip) << c.total;
        EXPECT_EQ(record.reserve, c.expected.reserve) << c.total;
    }
}

TEST(AmmoRecords, ReloadSwapsTheMagazineAndDiscardsWhatWasLeft)
{
    struct Case {
        AmmoRecord record;
        Ammo expected;
    };
    // The rounds left in the clip are lost, not returned: 5 and 120 become 50 and 70, not 50 and
    // 75. Even an empty reserve costs the 5. A full clip is left alone.
    const Case cases[] = {
        {Record(5, 20, 200, 50), {20, 0}},
        {Record(5, 120, 200, 50), {50, 70}},
        {Record(5, 0, 200, 50), {0, 0}},
        {Record(5, -1, -1, 50), {50, -1}},
        {Record(50, 30, 200, 50), {50, 30}},
    };
    for (const Case& c : cases) {
        // Reload works on a copy, so the messages can still print the starting values.
        AmmoRecord record = c.record;
        record.Reload();
        EXPECT_EQ(record.clip, c.expected.clip) << c.record.clip << "/" << c.record.reserve;
        EXPECT_EQ(record.reserve, c.expected.reserve) << c.record.clip << "/" << c.record.reserve;
    }
}

TEST_F(Inventories, AddAmmoGoesThroughTheRecordAndWeaponsWithoutOneAreIgnored)
{
    AmmoRecord* record = inventory->AddWeapon(4, 200, 200, 50);
    // Set by hand, so that the result does not depend on how AddWeapon splits its total: 50 + 150
    // + 10 = 210 becomes 10 and 200, as in the SetTotal table.
    record->clip = 50;
    record->reserve = 150;
    inventory->AddAmmo(4, 10);
    EXPECT_EQ(record->clip, 10);
    EXPECT_EQ(record->reserve, 200);
    // An unlimited reserve (-1) adds nothing to the total: clip 5 and 3 more make 8.
    AmmoRecord* unlimited = inventory->AddWeapon(6, -1, -1, 50);
    unlimited->clip = 5;
    unlimited->reserve = -1;
    inventory->AddAmmo(6, 3);
    EXPECT_EQ(unlimited->clip, 8);
    EXPECT_EQ(unlimited->reserve, -1);
    inventory->AddAmmo(5, 10);
    EXPECT_EQ(inventory->GetAmmo(5), nullptr);
    EXPECT_TRUE(inventory->RemoveWeapon(4));
    EXPECT_FALSE(inventory->RemoveWeapon(4));
    EXPECT_EQ(inventory->GetAmmo(4), nullptr);
}

TEST_F(Inventories, SlotsTakeTheDefaultWeaponFirstAndOneOther)
{
    // Without a game there is no default weapon: id -1.
    inventory->Reset();
    EXPECT_EQ(inventory->GetSecondarySlot(0), -1);
    EXPECT_EQ(inventory->FindFreeSecondarySlot(), 0);
    // Slot 0 reads as free, yet 9 goes into slot 1 and 10 is refused with -1. GetSecondarySlot
    // also returns -1 for an index out of range, so its -1 does not prove that an empty slot
    // exists.
    EXPECT_EQ(inventory->AddToSlots(9), 1);
    EXPECT_EQ(inventory->AddToSlots(10), -1);
    EXPECT_EQ(inventory->GetSecondarySlot(1), 9);
    EXPECT_EQ(inventory->GetSecondarySlot(2), -1);
    EXPECT_EQ(inventory->GetSecondarySlot(-1), -1);
}

TEST_F(Inventories, ItemsAreAddedOnceAndRemovedByMovingTheLastIntoTheGap)
{
    for (const char* name : {"red_key", "blue_key", "green_key", "red_key"})
        Add(name);
    ASSERT_EQ(inventory->GetItemCount(), 3);
    EXPECT_TRUE(inventory->RemoveItem(EngineString("red_key")));
    EXPECT_FALSE(inventory->RemoveItem(EngineString("red_key")));
    ASSERT_EQ(inventory->GetItemCount(), 2);
    // Removing index 0 of red, blue, green moves green there and leaves blue at 1. Indexes and
    // order do not survive a removal.
    EXPECT_EQ(std::string(inventory->GetItem(0).c_str()), "green_key");
    EXPECT_TRUE(inventory->HasItem(EngineString("blue_key")));
    EXPECT_FALSE(inventory->HasItem(EngineString("red_key")));
}

TEST_F(Inventories, AThirtyThirdItemIsRefusedWithAWarning)
{
    // The names must differ, because a repeated name is not added and the list would not fill up.
    for (int i = 0; i < Inventory::kMaxItems; ++i)
        Add("item" + std::to_string(i));
    // Capturing starts after the filling, so the log holds only what the refused item causes.
    TestSupport::LogCapture log;
    Add("one_too_many");
    EXPECT_EQ(inventory->GetItemCount(), Inventory::kMaxItems);
    EXPECT_FALSE(inventory->HasItem(EngineString("one_too_many")));
    EXPECT_TRUE(log.Has("one_too_many"));
}
