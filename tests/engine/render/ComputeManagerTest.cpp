// The compute manager's platform slots and multi-programs.
#include "engine/render/ComputeManager.h"
#include "engine/runtime/plugins/Plugins.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessaly;

namespace {

// Takes the compute manager through Start, onAllPluginsInit and Uninit with different children
// linked beneath it. Results are read from the platform table, the captured log and this string,
// to which the fake platforms append as they are initialised and shut down. The string is shared
// by the tests in this file, so SetUp empties it. The last test needs no tree and checks a
// multi-program's lookup and ownership.
std::string g_calls;

class KindThreePlatform : public ComputePlatform {
    TESSALY_CLASS_AS(KindThreePlatform, "KindThreePlatform")

public:
    int32_t GetKind() const override { return 3; }
    void Init() override { g_calls += "I3"; }
    void Shutdown() override { g_calls += "S3"; }
};

// A back end that reports the base platform's kind, outside the slots.
class OutsidePlatform : public ComputePlatform {
    TESSALY_CLASS_AS(OutsidePlatform, "OutsidePlatform")

public:
    // This mark must not turn up in g_calls: a platform without a slot is not initialised.
    void Init() override { g_calls += "I8"; }
};

class CountedProgram : public IComputeProgram {
public:
    // The counter is borrowed and must outlive the program, whose destructor adds one to it.
    explicit CountedProgram(int* deletes) : deletes_(deletes) {}
    ~CountedProgram() override { ++*deletes_; }

private:
    int* deletes_;
};

class ComputeTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = new Plugins();
        manager = RegisterPlugin<ComputeManager>(root);
        ASSERT_NE(manager, nullptr);
        g_calls.clear();
    }
    void TearDown() override { root->Delete(); }

    Plugins* root = nullptr;
    ComputeManager* manager = nullptr;
};

bool AllSlotsEmpty(const ComputeManager& manager)
{
    // Runs from one below the first slot to one past the last, so GetPlatform must also answer
    // null for a kind out of range.
    for (int32_t kind = -1; kind <= ComputeManager::kPlatformSlots; ++kind)
        if (manager.GetPlatform(kind))
            return false;
    return true;
}

} // namespace

TEST_F(ComputeTree, WithoutChildrenNothingIsStoredAndUninitClearsAnEmptyTable)
{
    TestSupport::LogCapture log;
    manager->Start();
    EXPECT_EQ(ComputeManager::Instance(), manager);
    manager->onAllPluginsInit();
    EXPECT_TRUE(AllSlotsEmpty(*manager));
    manager->Uninit();
    EXPECT_TRUE(AllSlotsEmpty(*manager));
    EXPECT_TRUE(log.Lines().empty());
}

// The abstract platform every start registers is left without a slot and without a word; another
// platform of the same kind outside the slots is left out with a warning.
TEST_F(ComputeTree, TheBasePlatformIsLeftOutSilentlyAnotherOutsideTheSlotsWithAWarningAndKindThreeRuns)
{
    RegisterPlugin<ComputePlatform>(manager);
    RegisterPlugin<KindThreePlatform>(manager);
    RegisterPlugin<OutsidePlatform>(manager);
    // Capturing begins after the registrations, so the single line expected below comes from Start
    // or onAllPluginsInit.
    TestSupport::LogCapture log;
    manager->Start();
    manager->onAllPluginsInit();
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("Compute platform \"OutsidePlatform\" has kind 8, outside 0-7"), std::string::npos)
        << log.Lines()[0];
    for (int32_t kind = 0; kind < ComputeManager::kPlatformSlots; ++kind)
        EXPECT_EQ(manager->GetPlatform(kind) != nullptr, kind == 3) << kind;
    EXPECT_EQ(manager->GetPlatform(3)->GetKind(), 3);
    EXPECT_EQ(g_calls, "I3");
    manager->Uninit();
    // Uninit shuts the stored platform down once, as well as emptying its slot.
    EXPECT_EQ(g_calls, "I3S3");
    EXPECT_TRUE(AllSlotsEmpty(*manager));
}

TEST_F(ComputeTree, AChildEntryWithoutAnObjectIsAFatalErrorAndSkipped)
{
    manager->LinkChild("Broken", nullptr);
    TestSupport::LogCapture log;
    manager->Start();
    manager->onAllPluginsInit();
    // The whole line is compared, the number in brackets included, so a change to any part of the
    // message must be repeated here.
    const std::vector<std::string> expected = {
        "Tessaly::ComputeManager::onAllPluginsInit(79)->FATAL ERROR: Invalid ComputePlatform"};
    EXPECT_EQ(log.Lines(), expected);
    EXPECT_TRUE(AllSlotsEmpty(*manager));
    manager->Uninit();
}

TEST(ComputeMultiProgram, AnswersPerSlotAndDeletesItsPrograms)
{
    int deletes = 0;
    auto* programs = new ComputeMultiProgram();
    programs->Programs[0] = new CountedProgram(&deletes);
    programs->Programs[3] = new CountedProgram(&deletes);
    for (int32_t kind = -1; kind <= 8; ++kind) {
        const bool held = kind == 0 || kind == 3;
        // Kinds -1 and 8 lie outside the table and must answer as empty slots do. The conditional
        // below reads Programs[kind] only for 0 and 3, so the test itself never indexes out of
        // range.
        EXPECT_EQ(programs->Has(kind), held) << kind;
        EXPECT_EQ(programs->Get(kind), held ? programs->Programs[kind] : nullptr) << kind;
    }
    delete programs;
    // The multi-program owns what its slots hold: two filled slots give two deletions, and the
    // test must not delete the programs itself.
    EXPECT_EQ(deletes, 2);
}
