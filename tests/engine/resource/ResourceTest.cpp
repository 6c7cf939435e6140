// Masters and instances: the spare-instance cache, idle unloading driven by the test's frame
// time, kept masters, the script method "Load", unregistered instance keys, list changes that
// find the manager's lock busy, and the end-of-run sweep's order.
#include "ResourceLoaderTestSupport.h"
#include "ResourceTestSupport.h"

#include "engine/runtime/object/TypeRegistry.h"
#include "engine/runtime/threads/JobManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

using namespace Tessaly;
using namespace LoaderTest;

namespace {

class ResourceMasterTest : public LoaderFixture {
protected:
    // A loaded master that a loaded owner wants through one bound instance.
    TestMaster* WantedMaster(TestOwner*& owner)
    {
        TestMaster* master = MakeMaster("rock");
        master->tally = &tally;
        owner = MakeOwner();
        owner->Bind(0, master);
        EXPECT_TRUE(LoadNow(owner));
        Frame();
        EXPECT_TRUE(WaitUntil([&] { return owner->Slot[0]->GetLoadingState() == LS_LOADED; }));
        EXPECT_TRUE(WaitIdle());
        return master;
    }

    // A loaded master nobody wants, with no frames run.
    TestMaster* LoadedMaster()
    {
        TestMaster* master = MakeMaster("rock");
        EXPECT_TRUE(LoadNow(master));
        EXPECT_TRUE(WaitIdle());
        return master;
    }

    // Fills the cache by deleting instances handed out (each goes back to the master).
    static void Recycle(TestMaster* master, int count)
    {
        std::vector<ResourceInstance*> made;
        for (int i = 0; i < count; ++i)
            made.push_back(master->CreateInstance());
        for (ResourceInstance* instance : made)
            instance->Delete();
    }
};

} // namespace

TEST_F(ResourceMasterTest, AWantedMasterFillsItsCacheByOneInstancePerUpdateUpToN)
{
    StartLoader();
    TestOwner* owner = nullptr;
    TestMaster* master = WantedMaster(owner);
    const std::size_t start = master->GetCachedCount();
    for (std::size_t expected = start + 1; expected <= 4; ++expected) {
        Frame();
        EXPECT_EQ(master->GetCachedCount(), expected);
    }
    Frame(5);
    EXPECT_EQ(master->GetCachedCount(), 4u);
    for (ResourceInstance* spare : master->GetCachedInstances()) {
        EXPECT_FALSE(spare->IsRegistered());
        EXPECT_EQ(spare->GetOwner(), nullptr);
        EXPECT_TRUE(WaitUntil([spare] { return spare->GetLoadingState() == LS_LOADED; }));
    }
    EXPECT_EQ(master->GetInUseCount(), 1);
    owner->Delete();
}

TEST_F(ResourceMasterTest, CreateInstanceHandsOutTheOldestSpareInstance)
{
    StartLoader();
    TestMaster* master = LoadedMaster();
    Recycle(master, 3);
    ASSERT_EQ(master->GetCachedCount(), 3u);
    ResourceInstance* oldest = master->GetCachedInstances().front();
    const std::size_t live = ResourceInstance::LiveCount();
    ResourceInstance* handed = master->CreateInstance();
    EXPECT_EQ(handed, oldest);
    EXPECT_EQ(ResourceInstance::LiveCount(), live);
    EXPECT_EQ(master->GetCachedCount(), 2u);
    EXPECT_TRUE(handed->IsRegistered());
    EXPECT_EQ(master->GetInUseCount(), 1);
    EXPECT_STREQ(handed->GetName().c_str(), "rock");
    EXPECT_STREQ(handed->InstanceManager.c_str(), "TestManager");
    handed->Delete();
}

TEST_F(ResourceMasterTest, AnInstanceAttachedToAnotherMasterLeavesTheFirstOnesListAndCounts)
{
    StartLoader();
    TestMaster* first = LoadedMaster();
    TestMaster* second = MakeMaster("stone");
    ResourceInstance* instance = first->CreateInstance();
    ASSERT_NE(instance, nullptr);
    instance->RequestLoad();
    second->AttachInstance(instance);
    EXPECT_EQ(instance->GetMaster(), second);
    EXPECT_STREQ(instance->GetName().c_str(), "stone");
    EXPECT_EQ(first->GetInUseCount(), 0);
    EXPECT_EQ(first->GetWantedCount(), 0);
    EXPECT_EQ(second->GetInUseCount(), 1);
    EXPECT_EQ(second->GetWantedCount(), 1);
    instance->Delete();
}

TEST_F(ResourceMasterTest, AnInstanceDeletedTwiceGoesBackToTheCacheOnce)
{
    StartLoader();
    TestMaster* master = LoadedMaster();
    // One after the other, then from four threads at once: only one Delete gives it back.
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        ResourceInstance* instance = master->CreateInstance();
        const std::size_t before = master->GetCachedCount();
        if (threads == 1) {
            instance->Delete();
            instance->Delete();
        } else {
            std::atomic<int> ready{0};
            std::vector<std::thread> deleting;
            for (int i = 0; i < threads; ++i)
                deleting.emplace_back([&] {
                    ready.fetch_add(1);
                    while (ready.load() < threads)
                        std::this_thread::yield();
                    instance->Delete();
                });
            for (std::thread& thread : deleting)
                thread.join();
        }
        const std::vector<ResourceInstance*> cached = master->GetCachedInstances();
        EXPECT_EQ(cached.size(), before + 1);
        EXPECT_EQ(std::count(cached.begin(), cached.end(), instance), 1);
    }
}

TEST_F(ResourceMasterTest, ReleasedInstancesAreDestroyedWhenTheCacheIsFullOrTheMasterUnloaded)
{
    StartLoader();
    TestMaster* master = LoadedMaster();
    const std::size_t live = ResourceInstance::LiveCount();
    Recycle(master, 9);  // 2 x N = 8 fit in the cache
    EXPECT_EQ(master->GetCachedCount(), 8u);
    ASSERT_TRUE(WaitUntil([&] {
        Frame();
        return ResourceInstance::LiveCount() == live + 8;
    }));

    master->Unload();  // empties the cache
    Frame();
    EXPECT_EQ(master->GetCachedCount(), 0u);
    ResourceInstance* late = master->CreateInstance();
    late->Delete();  // the master is unloaded: destroyed
    EXPECT_EQ(master->GetCachedCount(), 0u);
    ASSERT_TRUE(WaitUntil([&] {
        Frame();
        return ResourceInstance::LiveCount() == live;
    }));
}

TEST_F(ResourceMasterTest, AnOverfullCacheShrinksByOnePerCallOnlyWhileAnInstanceIsInUse)
{
    StartLoader();
    TestMaster* master = LoadedMaster();
    manager->SetCacheSize(5);
    Recycle(master, 10);
    manager->SetCacheSize(4);
    ASSERT_EQ(master->GetCachedCount(), 10u);
    master->MaintainInstanceCache();
    EXPECT_EQ(master->GetCachedCount(), 10u);  // nothing in use

    ResourceInstance* used = master->CreateInstance();
    EXPECT_EQ(master->GetCachedCount(), 9u);
    master->MaintainInstanceCache();
    EXPECT_EQ(master->GetCachedCount(), 8u);
    master->MaintainInstanceCache();
    EXPECT_EQ(master->GetCachedCount(), 8u);  // between N and 2 x N: left alone
    used->Delete();
}

TEST_F(ResourceMasterTest, AnUnwantedMasterUnloadsAfterTheUnloadDelayOfFrameTime)
{
    StartLoader();
    SetFrameSeconds(1.0);
    TestOwner* owner = nullptr;
    TestMaster* master = WantedMaster(owner);
    ILoadable::UnsetInstance(owner, owner->Slot[0]);
    EXPECT_EQ(master->GetWantedCount(), 0);

    // Frames of one second: idle 0, 1, ..., 5 are not above the delay of 5 seconds.
    Frame(5);
    owner->Bind(0, master);  // wanted again: the idle time starts over
    Frame();
    EXPECT_EQ(master->GetIdleTime(), 0.0f);
    ILoadable::UnsetInstance(owner, owner->Slot[0]);
    Frame(6);
    EXPECT_EQ(master->GetLoadingState(), LS_LOADED);
    EXPECT_FLOAT_EQ(master->GetIdleTime(), 6.0f);
    Frame();  // 6 > 5: unloads
    EXPECT_EQ(master->GetLoadingState(), LS_UNLOADING);
    EXPECT_EQ(master->GetCachedCount(), 0u);
    Frame();
    EXPECT_EQ(master->GetLoadingState(), LS_NONE);
    owner->Delete();
}

TEST_F(ResourceMasterTest, AMasterWithALoadedInstanceCountsAsWanted)
{
    StartLoader();
    SetFrameSeconds(1.0);
    TestMaster* master = LoadedMaster();
    manager->AddToUpdate(master);
    // Loaded directly, as a level's objects load theirs, without a load request of an owner.
    ResourceInstance* instance = master->CreateInstance();
    instance->Load();
    ASSERT_TRUE(WaitUntil([&] {
        Frame();
        return instance->GetLoadingState() == LS_LOADED;
    }));
    EXPECT_EQ(master->GetWantedCount(), 0);
    Frame(20);  // well past the unload delay of 5 seconds
    EXPECT_EQ(master->GetLoadingState(), LS_LOADED);
    EXPECT_EQ(master->GetIdleTime(), 0.0f);

    instance->Unload();
    Frame(8);  // with no live instance left the master is idle again
    EXPECT_NE(master->GetLoadingState(), LS_LOADED);
    instance->Delete();
}

TEST_F(ResourceMasterTest, AKeptMasterNeverUnloadsThroughIdleTimeAndIsLoadedAgainAtOnce)
{
    StartLoader();
    SetFrameSeconds(100.0);
    TestMaster* master = LoadedMaster();
    manager->AddToUpdate(master);
    master->SetKeepLoaded(true);
    Frame(10);
    EXPECT_EQ(master->GetLoadingState(), LS_LOADED);
    EXPECT_EQ(master->GetCachedCount(), 4u);

    master->Unload();
    loader->Update();
    EXPECT_EQ(master->GetLoadingState(), LS_NONE);
    manager->Update();
    EXPECT_NE(master->GetLoadingState(), LS_NONE);
}

TEST_F(ResourceMasterTest, TheScriptMethodLoadChangesNothingOnALoadedResource)
{
    StartLoader(0);
    TestMaster* master = MakeMaster("rock");
    master->SetIdleTime(3.0f);
    Scriptable::CallMethod(master, "Load", 0, nullptr);
    EXPECT_EQ(master->GetLoadingState(), LS_QUEUED);
    EXPECT_EQ(master->GetIdleTime(), 0.0f);

    SetNumThreads(8);
    ASSERT_TRUE(WaitUntil([&] { return master->GetLoadingState() == LS_LOADED; }));
    ASSERT_TRUE(WaitIdle());
    master->SetIdleTime(3.0f);
    Scriptable::CallMethod(master, "Load", 0, nullptr);
    EXPECT_EQ(master->GetIdleTime(), 3.0f);
    EXPECT_EQ(loader->QueuedCount(), 0u);
    EXPECT_EQ(Scriptable::CallMethod(master, "GetID", 0, nullptr).ToInt(), int32_t(master->GetSerial()));
}

TEST_F(ResourceMasterTest, AMasterWithoutARegisteredInstanceClassBindsNothing)
{
    StartLoader();
    for (const char* key : {"NoSuchInstance", "TestLoadable", ""}) {
        SCOPED_TRACE(key);
        ::ResourceTest::LogRecorder log;
        TestMaster* master = MakeMaster("odd");
        master->instanceKey = key;
        ASSERT_TRUE(LoadNow(master));
        TestOwner* owner = MakeOwner();
        owner->Bind(0, master);
        EXPECT_EQ(owner->Slot[0], nullptr);
        EXPECT_EQ(owner->GetInstanceCount(), 0);
        EXPECT_EQ(master->GetInUseCount(), 0);
        EXPECT_EQ(log.Lines().size(), 1u);
        master->MaintainInstanceCache();
        EXPECT_EQ(master->GetCachedCount(), 0u);
        owner->Delete();
    }
}

TEST_F(ResourceMasterTest, FindResourceByExactNameOrPatternAndDeleteThroughTheManager)
{
    StartLoader();
    TestMaster* door = MakeMaster("red door");
    TestMaster* wall = MakeMaster("wall");
    EXPECT_EQ(manager->FindResource("wall"), wall);
    EXPECT_EQ(manager->FindResource("door"), nullptr);
    EXPECT_EQ(manager->FindResource("*door"), door);
    EXPECT_EQ(manager->FindResource(nullptr), nullptr);

    door->tally = &tally;
    door->Delete();  // given up: still listed until the manager's next update
    EXPECT_EQ(manager->FindById(door->GetSerial()), door);
    EXPECT_EQ(manager->FindResource("red door"), nullptr);
    Frame(2);  // the manager gives it to the loader, whose next step destroys it
    EXPECT_EQ(manager->GetResourceCount(), 1u);
    EXPECT_EQ(tally.destroyed.load(), 1);
}

TEST_F(ResourceMasterTest, AnInstanceDestroyedOnDeleteLeavesItsMastersList)
{
    StartLoader();
    TestMaster* master = MakeMaster("rock");
    master->tally = &tally;
    const std::size_t live = ResourceInstance::LiveCount();
    ResourceInstance* instance = master->CreateInstance();
    instance->SetDestroyOnDelete(true);
    instance->Delete();
    ASSERT_TRUE(WaitUntil([&] {
        Frame();
        return ResourceInstance::LiveCount() == live;
    }));
    master->Delete();  // deletes the instances made of it: the destroyed one is not among them
    Frame(2);
    EXPECT_EQ(tally.destroyed.load(), 1);
}

TEST_F(ResourceMasterTest, ADeletedMasterWithSpareInstancesEndsInTheNextPassAndLeavesNoneBehind)
{
    StartLoader();
    TestMaster* master = LoadedMaster();
    master->tally = &tally;
    const std::size_t live = ResourceInstance::LiveCount();
    Recycle(master, 3);  // the spares each hold the master until its unload empties the cache
    ASSERT_EQ(master->GetCachedCount(), 3u);
    master->Delete();
    // The spares' unload runs on a loader thread, which a busy machine may not reach within two
    // frames: the master ends in the delete pass after it.
    EXPECT_TRUE(WaitUntil([&] {
        Frame();
        return tally.destroyed.load() == 1 && loader->DeleteListCount() == 0u;
    }));
    EXPECT_EQ(tally.destroyed.load(), 1);
    EXPECT_TRUE(WaitUntil([&] {
        Frame();
        return ResourceInstance::LiveCount() == live;
    }));
}

namespace {

// Holds the manager's lock on another thread until released.
class LockHolder {
public:
    explicit LockHolder(ICriticalSection& lock)
        : thread_([this, &lock] {
              lock.Lock();
              held_ = true;
              Signal();
              WaitUntil([this] { return release_.load(); });
              lock.Unlock();
          })
    {
        WaitUntil([this] { return held_.load(); });
    }
    ~LockHolder()
    {
        release_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

} // namespace

TEST_F(ResourceMasterTest, AddToUpdateWithTheLockBusyIsDoneLaterByAJob)
{
    auto* jobs = new JobManager();  // its workers run the deferred change
    StartLoader();
    TestMaster* master = LoadedMaster();
    manager->RemoveFromUpdate(master);  // its load put it there
    ASSERT_FALSE(manager->IsOnUpdateList(master));
    {
        LockHolder holder(*manager);
        manager->AddToUpdate(master);  // returns although the lock stays busy
    }
    EXPECT_TRUE(WaitUntil([&] { return manager->IsOnUpdateList(master); }));
    jobs->Shutdown();
    jobs->Delete();
}

TEST_F(ResourceMasterTest, ListChangesWithTheLockBusyWaitForTheNextUpdateWithoutAJobSystem)
{
    StartLoader();
    TestMaster* kept = LoadedMaster();
    TestMaster* dropped = MakeMaster("dropped");
    ASSERT_TRUE(LoadNow(dropped));
    manager->RemoveFromUpdate(kept);  // their loads put them there
    manager->RemoveFromUpdate(dropped);
    {
        LockHolder holder(*manager);
        manager->AddToUpdate(kept);
        manager->AddToUpdate(dropped);
        manager->RemoveFromUpdate(dropped);  // newer: the deferred addition is discarded
    }
    EXPECT_FALSE(manager->IsOnUpdateList(kept));
    manager->Update();
    EXPECT_TRUE(manager->IsOnUpdateList(kept));
    EXPECT_FALSE(manager->IsOnUpdateList(dropped));
}

// The end-of-run sweep frees a deleted instance that something still holds before its deleted
// master, whose last reference the instance holds: the instance's destructor still reads it.
// Run in a child process: the sweep switches reference counting off for the rest of the process.
TEST(ResourceSweep, TheEndOfRunSweepFreesInstancesBeforeTheirMasters)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            GetOrRegisterTypeId("TestMaster");
            GetOrRegisterTypeId("TestInstance");
            auto* master = new TestMaster();
            master->Start();
            auto* instance = new TestInstance();
            instance->Start();
            master->AttachInstance(instance);
            instance->AddRef(); // a holder that never lets go
            instance->SetDestroyOnDelete(true);
            instance->Delete();
            master->Delete(); // only the instance's reference keeps it
            PluginNode::EndOfRunSweep({}, nullptr);
            std::exit(PluginNode::IsLive(master) || PluginNode::IsLive(instance) ? 2 : 0);
        },
        testing::ExitedWithCode(0), "");
}
