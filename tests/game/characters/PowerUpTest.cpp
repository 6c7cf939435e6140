// The power-up table as the scripts fill it, and the holder of timed power-ups: activation,
// expiry with one hook call per record, the factor query and refused types.
#include "engine/runtime/object/SValue.h"
#include "game/characters/PowerUp.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// A script table entry from key → value pairs.
SValue Entry(const std::map<std::string, SValue>& values)
{
    // Keys are strings even when they look like numbers, both here and in the outer table.
    StructTable table;
    for (const auto& [key, value] : values)
        table.Set(key, value);
    return SValue(table);
}

// A table of `count` entries, entry n with name "pu<n>", effect kind n and factor 2.
StructTable Table(int count)
{
    // Keys count from 1 while types count from 0, so "pu1" becomes type 0 and "pu12" type 11.
    StructTable table;
    for (int n = 1; n <= count; ++n)
        table.Set(std::to_string(n), Entry({{"1", SValue(("pu" + std::to_string(n)).c_str())},
                                            {"2", SValue(int32_t(n))},
                                            {"3", SValue(2.0f)}}));
    return table;
}

// Records the hook calls in the order they arrive, so a test can check both how often a hook ran
// and in which sequence.
class Holder : public PowerUp::Powerapeable {
public:
    std::vector<int32_t> added;
    std::vector<int32_t> removed;

protected:
    void OnPowerUpAdded(int32_t type) override { added.push_back(type); }
    void OnPowerUpRemoved(int32_t type) override { removed.push_back(type); }
};

class PowerUps : public testing::Test {
protected:
    // The definitions are set through static calls and shared by all holders, so they are cleared
    // to keep one test's table out of the next.
    void TearDown() override { PowerUp::ClearDefinitions(); }
    // Entry 0 and 1 with these kinds, factors and durations.
    static void Define(int32_t kind0, float factor0, float duration0, int32_t kind1, float factor1, float duration1)
    {
        // The name key "1" is left out of both entries, since these tests look only at kind,
        // factor and duration.
        StructTable table;
        table.Set("1", Entry({{"2", SValue(kind0)}, {"3", SValue(factor0)}, {"4", SValue(duration0)}}));
        table.Set("2", Entry({{"2", SValue(kind1)}, {"3", SValue(factor1)}, {"4", SValue(duration1)}}));
        PowerUp::SetDefinitions(table);
    }
};

} // namespace

TEST_F(PowerUps, AnEntryTakesItsKeysAndDefaultsForTheMissingOnes)
{
    StructTable table;
    // Keys "3" and "4" are absent, so the factor falls back to 1 and the duration to 10.
    table.Set("1", Entry({{"1", SValue("SPEED")}, {"2", SValue(int32_t(6))}, {"6", SValue("FX/Start")},
                          {"8", SValue("FX/Glow")}, {"9", SValue("Bip01 Head")}, {"10", SValue("FX/Trail")}}));
    PowerUp::SetDefinitions(table);
    const PowerUpDefinition& entry = *PowerUp::GetDefinition(0);
    EXPECT_EQ(entry.name, "SPEED");
    EXPECT_EQ(entry.effectKind, 6);
    EXPECT_EQ(entry.factor, 1.0f);
    EXPECT_EQ(entry.duration, 10.0f);
    EXPECT_EQ(entry.secondValue, 10.0f);
    EXPECT_EQ(entry.activationEffect, "FX/Start");
    EXPECT_EQ(entry.attachedEffects, std::vector<std::string>{"FX/Glow"});  // 10 without 11 ends the list
    EXPECT_EQ(entry.attachmentPoints, std::vector<std::string>{"Bip01 Head"});
}

TEST_F(PowerUps, FifteenEntriesFillOnlyTheTwelveTypesAndAMissingFirstKeyChangesNothing)
{
    // Keys "1" to "12" become types 0 to 11, and the last three entries are dropped.
    PowerUp::SetDefinitions(Table(15));
    EXPECT_EQ(PowerUp::GetDefinition(11)->name, "pu12");
    EXPECT_EQ(PowerUp::GetDefinition(12), nullptr);
    EXPECT_EQ(PowerUp::GetDefinition(-1), nullptr);
    StructTable withoutFirst;
    // Had this table been accepted, type 1 would now be called "other"; that it is still "pu2"
    // shows the old definitions stay whole when key "1" is missing.
    withoutFirst.Set("2", Entry({{"1", SValue("other")}}));
    PowerUp::SetDefinitions(withoutFirst);
    EXPECT_EQ(PowerUp::GetDefinition(0)->name, "pu1");
    EXPECT_EQ(PowerUp::GetDefinition(1)->name, "pu2");
}

TEST_F(PowerUps, AddingAnActiveTypeKeepsItsRemainingTime)
{
    Define(6, 1.5f, 4.0f, 7, 2.0f, 4.0f);
    Holder holder;
    EXPECT_TRUE(holder.AddPowerUp(0));
    // Leaves 4 - 3 = 1 second. The second add still returns true, but it neither restarts the time
    // at 4, nor creates another record, nor calls the added hook again.
    holder.UpdatePowerUps(3.0f);
    EXPECT_TRUE(holder.AddPowerUp(0));
    // An assertion that ends the test, because the next line indexes the first record.
    ASSERT_EQ(holder.GetActivePowerUps().size(), 1u);
    EXPECT_FLOAT_EQ(holder.GetActivePowerUps()[0].remaining, 1.0f);
    EXPECT_EQ(holder.added, std::vector<int32_t>{0});
    EXPECT_EQ(holder.GetPowerUpMask(), 1u);
}

TEST_F(PowerUps, RecordsRunningOutInOneFrameAreAllRemovedWithOneHookCallEach)
{
    Define(6, 1.5f, 2.0f, 7, 2.0f, 2.5f);
    Holder holder;
    holder.AddPowerUp(0);
    holder.AddPowerUp(1);
    holder.UpdatePowerUps(1.0f);
    EXPECT_TRUE(holder.removed.empty());
    // Type 0 goes from 1 to -0.5 and type 1 from 1.5 to exactly 0, so a record with nothing left
    // counts as expired. Both end in the same call, which would expose a loop that skips the
    // record after a removed one.
    holder.UpdatePowerUps(1.5f);
    EXPECT_EQ(holder.removed, (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(holder.GetActivePowerUps().empty());
    EXPECT_EQ(holder.GetPowerUpMask(), 0u);
    holder.AddPowerUp(1);
    // Clearing everything must also call the removed hook, which adds the final 1 to the list.
    holder.RemoveAllPowerUps();
    EXPECT_EQ(holder.removed, (std::vector<int32_t>{0, 1, 1}));
}

TEST_F(PowerUps, FactorsMultiplyPerKindAndAreExactlyOneWithoutAMatch)
{
    // Both types share effect kind 6, so the query has to match on kind and not on type: 1.5
    // alone, then 1.5 * 2 = 3 with both active.
    Define(6, 1.5f, 10.0f, 6, 2.0f, 10.0f);
    Holder holder;
    // Without active records the result is the neutral factor 1. Exact comparison works here
    // because 1, 1.5, 2 and 3 have exact float representations.
    for (int32_t kind = 0; kind <= 12; ++kind)
        EXPECT_EQ(holder.GetFactor(kind), 1.0f) << kind;
    holder.AddPowerUp(0);
    EXPECT_EQ(holder.GetFactor(6), 1.5f);
    holder.AddPowerUp(1);
    EXPECT_EQ(holder.GetFactor(6), 3.0f);
    EXPECT_EQ(holder.GetFactor(7), 1.0f);
}

TEST_F(PowerUps, TypesOutsideTheTableAreRefused)
{
    Holder holder;
    // 12 is the first value past the last type, 11, and -1 lies just below the first. A refused
    // type must leave no trace, neither a hook call nor a mask bit.
    for (int32_t type : {12, 31, 44, -1}) {
        EXPECT_FALSE(holder.AddPowerUp(type)) << type;
    }
    EXPECT_TRUE(holder.added.empty());
    EXPECT_EQ(holder.GetPowerUpMask(), 0u);
}
