// The loader's delete pass with an object that is still in use: it waits while loads are queued
// and is destroyed once the queue is empty and the step is within its budget.
#include "ResourceLoaderTestSupport.h"

#include <gtest/gtest.h>

using namespace Tessaly;
using namespace LoaderTest;

namespace {

// A loadable that reports itself in use until told otherwise.
class BusyLoadable : public TestLoadable {
public:
    bool IsUnused() const override { return !busy.load() && TestLoadable::IsUnused(); }
    std::atomic<bool> busy{true};
};

using ResourceLoaderDeleteTest = LoaderFixture;

} // namespace

TEST_F(ResourceLoaderDeleteTest, ABusyObjectGoesBackToTheDeleteListWhileLoadsAreQueued)
{
    StartLoader();
    SetNumThreads(0);  // every thread paused: the load below stays queued
    auto* busy = new BusyLoadable();
    busy->tally = &tally;
    TestLoadable* waiting = MakeLoadable("waiting");
    waiting->Load();
    ASSERT_EQ(loader->QueuedCount(), 1u);
    busy->Delete();
    for (int frame = 0; frame < 3; ++frame)
        loader->Update();
    EXPECT_EQ(tally.destroyed.load(), 0);
    EXPECT_EQ(loader->DeleteListCount(), 1u);

    SetNumThreads(8);
    ASSERT_TRUE(WaitUntil([&] { return tally.loadsDone.load() == 1; }));
    ASSERT_TRUE(WaitIdle());
    loader->Update();  // still busy, but nothing is queued and the step has time: destroyed
    EXPECT_EQ(tally.destroyed.load(), 1);
    EXPECT_EQ(loader->DeleteListCount(), 0u);
    waiting->Delete();
}

TEST(ResourceLoaderEnd, ObjectsDeletedBeforeTheLoaderEverRanAreDestroyedWithTheirChildrenWhenItGoes)
{
    // A tree built and deleted without a run (a tool reading the registrations): objects deleted
    // while its loader exists wait on the loader's list, which no frame ever empties.
    Tally tally;
    Plugins* root = new Plugins();
    RegisterPlugin<ResourceLoader>(root);
    RegisterPlugin<TestLoadable>(root);
    auto* parent = static_cast<TestLoadable*>(Plugins::CreateByTypeKey("TestLoadable"));
    auto* child = static_cast<TestLoadable*>(Plugins::CreateByTypeKey("TestLoadable"));
    parent->tally = &tally;
    child->tally = &tally;
    parent->LinkChild("child", child);
    parent->Delete();
    EXPECT_EQ(tally.deletes.load(), 0);

    root->Delete();
    EXPECT_EQ(tally.deletes.load(), 2);
    EXPECT_EQ(tally.destroyed.load(), 2);
}
