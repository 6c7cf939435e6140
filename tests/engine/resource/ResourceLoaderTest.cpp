// The resource loader: thread count, loads queued together, cancelling and reviving loads,
// completion notices (and the ones it frees), deletions that wait for a running load, capped
// retries, waiting loads parked off the queue, unloads that wait for a load reading the object,
// Delete calls at once, Stop with no active thread, the main-thread budget and shutdown.
#include "ResourceLoaderTestSupport.h"
#include "ResourceTestSupport.h"

#include "engine/resource/LoadingScreenSettings.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace Tessaly;
using namespace LoaderTest;

namespace {

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class ResourceLoaderTest : public LoaderFixture {
protected:
    int32_t NumThreadsValue() { return Scriptable::GetAttributeValue(loader, "NumThreads", 0).ToInt(); }

    // An owner's instance of a master "slow" whose load waits on the gate: the owner asked for its
    // instance, the manager loads the master, and the test returns once that load waits.
    TestInstance* InstanceOfAHeldMaster(Gate& gate, TestMaster*& master, TestOwner*& owner)
    {
        master = MakeMaster("slow");
        master->tally = &tally;
        master->gate = &gate;
        owner = MakeOwner();
        owner->Bind(0, master);
        auto* instance = static_cast<TestInstance*>(owner->Slot[0]);
        EXPECT_TRUE(LoadNow(owner));
        Frame(2); // the owner requests its instance, then the manager loads the wanted master
        EXPECT_TRUE(WaitUntil([&] { return gate.Waiting() == 1; }));
        return instance;
    }
};

} // namespace

TEST_F(ResourceLoaderTest, NumThreadsIsClampedAndPausesTheThreadsFromThatIndexOn)
{
    StartLoader();
    const struct {
        int32_t set;
        int32_t stored;
    } cases[] = {{12, 8}, {-1, 0}, {3, 3}, {8, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        SetNumThreads(c.set);
        EXPECT_EQ(NumThreadsValue(), c.stored);
        for (int i = 0; i < ResourceLoader::kThreadCount; ++i)
            EXPECT_EQ(loader->GetRunState(i), i < c.stored ? ResourceLoader::RUN_RUNNING : ResourceLoader::RUN_PAUSED);
    }
}

TEST_F(ResourceLoaderTest, StartRunsTwiceTheProcessorCountOfThreadsAtMostEight)
{
    const struct {
        unsigned processors;
        int32_t threads;
    } cases[] = {{1, 2}, {2, 4}, {3, 6}, {6, 8}, {32, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.processors);
        loader->OverrideProcessorCount(c.processors);
        loader->Start();
        EXPECT_EQ(NumThreadsValue(), c.threads);
        loader->Stop();
        for (int i = 0; i < ResourceLoader::kThreadCount; ++i)
            EXPECT_EQ(loader->GetRunState(i), ResourceLoader::RUN_STOPPED);
        loader->Uninit();
    }
}

TEST_F(ResourceLoaderTest, LoadingAnObjectWaitingToUnloadTakesItBackLoaded)
{
    StartLoader();
    TestLoadable* object = MakeLoadable();
    ASSERT_TRUE(LoadNow(object));
    object->Unload();
    ASSERT_EQ(loader->UnloadListCount(), 1u);
    object->Load();
    EXPECT_EQ(object->GetLoadingState(), LS_LOADED);
    EXPECT_EQ(loader->UnloadListCount(), 0u);
    EXPECT_EQ(loader->QueuedCount(), 0u);
    Frame();
    EXPECT_EQ(tally.unloads.load(), 0);
    EXPECT_EQ(tally.loads.load(), 1);
    object->Delete();
}

TEST_F(ResourceLoaderTest, UnloadingAQueuedObjectCancelsItsLoad)
{
    StartLoader(0);
    TestLoadable* object = MakeLoadable();
    object->Load();
    object->Unload();
    EXPECT_EQ(object->GetLoadingState(), LS_QUEUED);
    SetNumThreads(8);
    ASSERT_TRUE(WaitUntil([&] { return tally.cancels.load() == 1; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(object->GetLoadingState(), LS_NONE);
    EXPECT_TRUE(object->IsIdle());
    EXPECT_EQ(tally.loads.load(), 0);
    object->Delete();
}

TEST_F(ResourceLoaderTest, UnloadingWhileOnLoadRunsUnloadsAfterItWithoutNotice)
{
    StartLoader();
    Tally notices;
    Gate gate;
    TestLoadable* object = MakeLoadable();
    object->gate = &gate;
    loader->Load(object, new TestNotice(notices), 7);
    ASSERT_TRUE(WaitUntil([&] { return gate.Waiting() == 1; }));
    object->Unload();
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return loader->UnloadListCount() == 1; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(object->GetLoadingState(), LS_UNLOADING);
    Frame();
    EXPECT_EQ(object->GetLoadingState(), LS_NONE);
    EXPECT_TRUE(notices.Events().empty());
    // Never run, freed by the loader: the loader thread may free it just after the item's count
    // fell to idle.
    EXPECT_TRUE(WaitUntil([&] { return notices.deletes.load() == 1; }));
    EXPECT_TRUE(notices.Events().empty());
    object->Delete();
}

TEST_F(ResourceLoaderTest, ACompletionNoticeRunsOnTheMainThreadInTheNextStep)
{
    StartLoader();
    Tally notices;
    TestLoadable* object = MakeLoadable();
    loader->Load(object, new TestNotice(notices), 42);
    ASSERT_TRUE(WaitUntil([&] { return object->GetLoadingState() == LS_LOADED; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(notices.Events().empty());
    Frame();
    EXPECT_EQ(notices.Events(), std::vector<std::string>{"notice 42"});
    EXPECT_EQ(notices.offMainThread.load(), 0);
    object->Delete();
}

TEST_F(ResourceLoaderTest, ASecondLoadReplacesAndDeletesTheFirstNotice)
{
    StartLoader(0);
    Tally notices;
    TestLoadable* object = MakeLoadable();
    loader->Load(object, new TestNotice(notices), 1);
    loader->Load(object, new TestNotice(notices), 2);
    EXPECT_EQ(notices.deletes.load(), 1);
    SetNumThreads(8);
    ASSERT_TRUE(WaitUntil([&] { return object->GetLoadingState() == LS_LOADED; }));
    ASSERT_TRUE(WaitIdle());
    Frame();
    EXPECT_EQ(notices.Events(), std::vector<std::string>{"notice 2"});
    object->Delete();
}

TEST_F(ResourceLoaderTest, NoticesOfIgnoredLoadsAreFreed)
{
    StartLoader(0);
    Tally notices;
    TestLoadable* revived = MakeLoadable("revived");
    loader->Load(revived, new TestNotice(notices), 1);
    loader->Cancel(revived);
    loader->Load(revived, new TestNotice(notices), 2);  // revives the first load; its notice stays
    EXPECT_EQ(notices.deletes.load(), 1);

    TestLoadable* deleted = MakeLoadable("deleted");
    deleted->Delete();
    ::ResourceTest::LogRecorder log;
    loader->Load(deleted, new TestNotice(notices), 3);
    EXPECT_EQ(notices.deletes.load(), 2);
    EXPECT_TRUE(log.Contains("Tessaly::ResourceLoader::Load(468)->ERROR: Trying to load a deleted resource"));

    SetNumThreads(8);
    ASSERT_TRUE(WaitUntil([&] { return revived->GetLoadingState() == LS_LOADED; }));
    ASSERT_TRUE(WaitIdle());
    loader->Load(revived, new TestNotice(notices), 4);  // already loaded
    EXPECT_EQ(notices.deletes.load(), 3);
    Frame();
    EXPECT_EQ(notices.Events(), std::vector<std::string>{"notice 1"});
    EXPECT_EQ(notices.deletes.load(), 4);  // the notice that ran deleted itself
    revived->Delete();
}

TEST_F(ResourceLoaderTest, AnObjectOnTheUnloadListWhenDeletedIsUnloadedBeforeItIsDestroyed)
{
    StartLoader();
    TestLoadable* object = MakeLoadable("twice");
    ASSERT_TRUE(LoadNow(object));
    object->Unload();
    object->Delete();
    EXPECT_EQ(loader->UnloadListCount(), 1u);
    EXPECT_EQ(loader->DeleteListCount(), 1u);
    Frame();
    EXPECT_EQ(tally.Events(), (std::vector<std::string>{"onUnload twice", "onDelete twice", "destroyed twice"}));
}

TEST_F(ResourceLoaderTest, ADeletedObjectWaitsForTheLoadRunningOnAThread)
{
    const struct {
        bool loadSucceeds;
        int unloads;
    } cases[] = {{true, 1}, {false, 0}};
    StartLoader();
    int done = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loadSucceeds);
        ::ResourceTest::LogRecorder log;
        const int unloadsBefore = tally.unloads.load();
        Gate gate;
        TestLoadable* object = MakeLoadable("busy");
        object->gate = &gate;
        object->failures = c.loadSucceeds ? 0 : 1;
        object->Load();
        ASSERT_TRUE(WaitUntil([&] { return gate.Waiting() == 1; }));
        object->Delete();
        Frame(5);  // the queue is empty, but the thread still holds the object
        EXPECT_EQ(tally.destroyed.load(), done);
        gate.Open();
        ASSERT_TRUE(WaitUntil([&] { return object->IsIdle(); }));
        ASSERT_TRUE(WaitIdle());
        Frame();
        EXPECT_EQ(tally.destroyed.load(), ++done);
        EXPECT_EQ(tally.unloads.load() - unloadsBefore, c.unloads);
        EXPECT_EQ(log.Contains("Tessaly::ResourceLoader::Unload(501)->Info: Resource busy (TestLoadable) already in DeleteList"),
                  c.loadSucceeds);
    }
    EXPECT_EQ(tally.overlaps.load(), 0);
    EXPECT_EQ(tally.offMainThread.load(), 0);
}

// A load asked for on one thread while another may delete the object (a glyph page's texture as
// the texture manager stops at shutdown): a deleted object is left alone without the error, a
// live one is queued.
TEST_F(ResourceLoaderTest, LoadUnlessDeletedLeavesADeletedObjectAloneWithoutAnError)
{
    StartLoader();
    ::ResourceTest::LogRecorder log;
    TestLoadable* deleted = MakeLoadable("deleted");
    deleted->Delete();
    EXPECT_FALSE(loader->LoadUnlessDeleted(deleted));
    EXPECT_FALSE(loader->IsCancelled(deleted));
    EXPECT_EQ(log.CountContaining("Trying to load a deleted resource"), 0);
    TestLoadable* live = MakeLoadable("live");
    EXPECT_TRUE(loader->LoadUnlessDeleted(live));
    ASSERT_TRUE(WaitUntil([&] { return live->GetLoadingState() == LS_LOADED; }));
    EXPECT_EQ(tally.loads.load(), 1);
    live->Delete();
}

TEST_F(ResourceLoaderTest, LoadAllQueuesEachObjectNotYetLoadedOrQueuedOnce)
{
    StartLoader();
    TestLoadable* loaded = MakeLoadable("loaded");
    ASSERT_TRUE(LoadNow(loaded));
    const int loadsBefore = tally.loads.load();
    SetNumThreads(0);
    TestLoadable* first = MakeLoadable("first");
    TestLoadable* second = MakeLoadable("second");
    loader->LoadAll({first, loaded, nullptr, second});
    EXPECT_EQ(loader->QueuedCount(), 2u);
    EXPECT_EQ(first->GetLoadingState(), LS_QUEUED);
    EXPECT_EQ(second->GetLoadingState(), LS_QUEUED);
    loader->LoadAll({second, first});  // queued already: nothing new
    EXPECT_EQ(loader->QueuedCount(), 2u);
    SetNumThreads(8);
    ASSERT_TRUE(WaitUntil(
        [&] { return first->GetLoadingState() == LS_LOADED && second->GetLoadingState() == LS_LOADED; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(tally.loads.load() - loadsBefore, 2);
    for (TestLoadable* object : {loaded, first, second})
        object->Delete();
}

TEST_F(ResourceLoaderTest, AFailingLoadIsRetriedUpToTheLimitAndTheFailureLoggedOnce)
{
    StartLoader();
    loader->SetRetryLimit(5, 0);
    ::ResourceTest::LogRecorder log;
    TestLoadable* failing = MakeLoadable("failing");
    failing->failures = -1;
    TestLoadable* recovering = MakeLoadable("recovering");
    recovering->failures = 3;
    failing->Load();
    recovering->Load();
    // A failed load is asked again at the next frame.
    ASSERT_TRUE(WaitUntil([&] {
        loader->Update();
        return tally.cancels.load() == 1 && loader->IsLoaderIdle();
    }));
    EXPECT_EQ(failing->GetLoadingState(), LS_NONE);
    EXPECT_TRUE(failing->IsIdle());
    EXPECT_EQ(recovering->GetLoadingState(), LS_LOADED);
    EXPECT_EQ(tally.loads.load(), 5 + 4);
    EXPECT_EQ(log.CountContaining("failing (TestLoadable) failed to load 5 times"), 1);
    EXPECT_EQ(log.CountContaining("recovering"), 0);
    failing->Delete();
    recovering->Delete();
}

TEST_F(ResourceLoaderTest, AnInstanceWaitsForAMasterThatLoadsLongerThanTheRetryLimit)
{
    StartLoader();
    // The usual limit: 100 failures over at least 10 seconds.
    loader->SetRetryLimit(ResourceLoader::kMaxLoadFailures, ResourceLoader::kMinRetryMs);
    ::ResourceTest::LogRecorder log;
    Gate gate;
    TestMaster* master = nullptr;
    TestOwner* owner = nullptr;
    TestInstance* instance = InstanceOfAHeldMaster(gate, master, owner);
    ASSERT_FALSE(HasFailure());
    // The master's onLoad takes 11 seconds of loader time, while every frame asks its instance again.
    const auto askEachFrame = [&](int frames) {
        for (int frame = 0; frame < frames; ++frame) {
            const int asked = instance->loadCalls.load();
            Frame();
            ASSERT_TRUE(WaitUntil([&] { return instance->loadCalls.load() > asked && loader->ParkedCount() == 1; }));
        }
    };
    askEachFrame(ResourceLoader::kMaxLoadFailures + 10);
    AdvanceTestClock(11'000'000); // the loader's clock: the engine's timer
    askEachFrame(ResourceLoader::kMaxLoadFailures);
    EXPECT_TRUE(loader->IsPending(instance));
    EXPECT_TRUE(instance->IsLoadRequested());
    gate.Open();
    // The master's finished load wakes its waiting instance, without a frame.
    ASSERT_TRUE(WaitUntil([&] { return instance->GetLoadingState() == LS_LOADED; }));
    EXPECT_EQ(master->GetWantedCount(), 1);
    EXPECT_EQ(log.CountContaining("failed to load"), 0);
    owner->Delete();
}

// What an instance makes from its master is made in the load that finds the master loaded, before
// the instance is marked loaded: a step on the main thread may use it from that moment.
TEST_F(ResourceLoaderTest, AnInstanceTakesFromItsMasterOnlyOnceTheMasterIsLoadedAndBeforeItIsMarkedLoaded)
{
    StartLoader();
    Gate gate;
    TestMaster* master = nullptr;
    TestOwner* owner = nullptr;
    TestInstance* instance = InstanceOfAHeldMaster(gate, master, owner);
    ASSERT_FALSE(HasFailure());
    const int asked = instance->loadCalls.load();
    Frame();
    ASSERT_TRUE(WaitUntil([&] { return instance->loadCalls.load() > asked; }));
    EXPECT_EQ(instance->masterLoadedCalls.load(), 0);
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return instance->GetLoadingState() == LS_LOADED; }));
    EXPECT_EQ(instance->masterLoadedCalls.load(), 1);
    EXPECT_EQ(instance->ownStateAtMasterLoaded.load(), int(LS_LOADING));
    EXPECT_EQ(instance->masterStateAtMasterLoaded.load(), int(LS_LOADED));
    owner->Delete();
}

// A load that waits (for another object's load or for the main thread) or fails is asked once,
// then parked off the queue: no thread asks it again until the next frame or a Resume.
TEST_F(ResourceLoaderTest, AWaitingOrFailedLoadIsParkedUntilTheNextFrameOrAResume)
{
    StartLoader();
    const struct {
        const char* what;
        std::atomic<int> TestLoadable::*answers;
    } cases[] = {{"waits", &TestLoadable::waits}, {"fails", &TestLoadable::failures}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = tally.loads.load();
        TestLoadable* object = MakeLoadable(c.what);
        (object->*c.answers) = 2;
        object->Load();
        // A load asked again at once is seen as a second onLoad before it is parked.
        ASSERT_TRUE(WaitUntil([&] { return loader->ParkedCount() == 1 || tally.loads.load() - before > 1; }));
        EXPECT_EQ(tally.loads.load() - before, 1);
        EXPECT_TRUE(loader->IsPending(object));
        loader->Update(); // the next frame
        ASSERT_TRUE(WaitUntil([&] { return tally.loads.load() - before == 2 && loader->ParkedCount() == 1; }));
        loader->Resume(object); // what it waited for has happened
        ASSERT_TRUE(WaitUntil([&] { return object->GetLoadingState() == LS_LOADED; }));
        EXPECT_EQ(tally.loads.load() - before, 3);
        EXPECT_EQ(loader->ParkedCount(), 0u);
        object->Delete();
    }
}

// A reload asked for (the object waits on the unload list) and then a delete before the unload
// pass: the object is unloaded and destroyed, never queued to load again.
TEST_F(ResourceLoaderTest, AReloadPendingWhenTheObjectIsDeletedGoesWithIt)
{
    StartLoader();
    ::ResourceTest::LogRecorder log;
    TestLoadable* object = MakeLoadable("reloaded");
    ASSERT_TRUE(LoadNow(object));
    object->Reload();
    ASSERT_TRUE(object->IsReloadPending());
    object->Delete();
    ASSERT_TRUE(WaitUntil([&] {
        Frame();
        return tally.destroyed.load() == 1;
    }));
    EXPECT_EQ(tally.loads.load(), 1);
    EXPECT_EQ(log.CountContaining("Trying to load a deleted resource"), 0);
}

// A cancelled instance load still running on a thread reads its master: the master's unload waits
// for it.
TEST_F(ResourceLoaderTest, AMasterIsNotUnloadedWhileACancelledLoadOfItsInstanceRuns)
{
    StartLoader();
    TestMaster* master = MakeMaster("read");
    ASSERT_TRUE(LoadNow(master));
    Gate gate;
    auto* instance = static_cast<TestInstance*>(master->CreateInstance());
    ASSERT_NE(instance, nullptr);
    instance->gate = &gate;
    instance->Load();
    ASSERT_TRUE(WaitUntil([&] { return gate.Waiting() == 1; }));
    master->Unload(); // cancels the instance's load first
    EXPECT_TRUE(loader->IsCancelled(instance));
    loader->Update();
    EXPECT_EQ(master->GetLoadingState(), LS_UNLOADING);
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return !loader->IsPending(instance); }));
    loader->Update();
    EXPECT_EQ(master->GetLoadingState(), LS_NONE);
    instance->Delete();
}

// Two Delete calls at once: one hands the object to the loader, the other reports a second Delete.
TEST_F(ResourceLoaderTest, OfTwoDeletesAtOnceOneReportsTheSecond)
{
    StartLoader();
    TestMaster* master = MakeMaster("bound");
    TestOwner* owner = MakeOwner("twice");
    owner->Bind(0, master);
    auto* instance = static_cast<TestInstance*>(owner->Slot[0]);
    Gate gate;
    instance->releaseGate = &gate;
    testing::internal::CaptureStderr();
    // The first Delete waits while it lets its instances go, after its check of the mark.
    std::thread first([&] { owner->Delete(); });
    ASSERT_TRUE(WaitUntil([&] { return gate.Waiting() == 1; }));
    owner->Delete();
    gate.Open();
    first.join();
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountOf(text, "Trying to delete an object twice: twice (TestOwner)"), 1) << text;
    EXPECT_TRUE(loader->IsPending(owner));
}

TEST_F(ResourceLoaderTest, AnInstanceOfADroppedMasterIsRequestableAgainAndLoadsWithItsMaster)
{
    StartLoader();
    loader->SetRetryLimit(3, 0);
    ::ResourceTest::LogRecorder log;
    Gate gate;
    TestMaster* master = MakeMaster("broken");
    master->failures = -1;
    master->gate = &gate;
    TestOwner* owner = MakeOwner();
    owner->Bind(0, master);
    auto* instance = static_cast<TestInstance*>(owner->Slot[0]);
    ASSERT_TRUE(LoadNow(owner));
    Frame(2); // the owner requests its instance, then the manager loads the wanted master
    // The master fails only once the frames are over: a frame during the drop would ask again.
    ASSERT_TRUE(WaitUntil([&] { return gate.Waiting() == 1; }));
    gate.Open();
    // The loader's step alone asks the failed load again; the owner's frame step does not run.
    ASSERT_TRUE(WaitUntil([&] {
        loader->Update();
        return log.CountContaining("broken (TestMaster) failed to load 3 times") == 1;
    }));
    // The waiting instance is dropped with its master: not pending and no longer requested.
    ASSERT_TRUE(WaitUntil([&] { return !loader->IsPending(instance) && !loader->IsPending(master); }));
    EXPECT_EQ(instance->GetLoadingState(), LS_NONE);
    EXPECT_FALSE(instance->IsLoadRequested());
    EXPECT_EQ(master->GetWantedCount(), 0);
    EXPECT_EQ(log.CountContaining("(TestInstance) failed to load"), 0);

    master->failures = 0;
    master->Load();
    ASSERT_TRUE(WaitUntil([&] { return instance->GetLoadingState() == LS_LOADED; }));
    Frame(); // the owner sees its instance loaded and requests it again
    EXPECT_TRUE(instance->IsLoadRequested());
    EXPECT_EQ(master->GetWantedCount(), 1);
    owner->Delete();
}

TEST_F(ResourceLoaderTest, StopWithNoActiveThreadLetsThePausedThreadsDrainTheQueue)
{
    StartLoader(0);
    std::vector<TestLoadable*> objects;
    for (int i = 0; i < 20; ++i) {
        objects.push_back(MakeLoadable());
        objects.back()->Load();
    }
    const uint32_t start = platform::MillisecondTicks();
    loader->Stop();
    EXPECT_LT(platform::MillisecondTicks() - start, uint32_t(kBoundMs));
    for (TestLoadable* object : objects) {
        EXPECT_EQ(object->GetLoadingState(), LS_LOADED);
        object->Delete();
    }
}

TEST_F(ResourceLoaderTest, StopGivesUpOnAQueueThatDoesNotDrainAndShutdownDropsIt)
{
    StartLoader(0);
    loader->SetStopTimings(30, 0);
    loader->SetRetryLimit(1 << 30, 0);
    ::ResourceTest::LogRecorder log;
    TestLoadable* stuck = MakeLoadable("stuck");
    stuck->failures = -1;
    stuck->Load();
    loader->Stop();
    EXPECT_EQ(log.CountContaining("Warning: 1 loads are still queued"), 1);
    EXPECT_TRUE(log.Contains("Info: Waiting for loading threads"));
    // Queued, or parked since its last failure.
    EXPECT_EQ(loader->QueuedCount() + loader->ParkedCount(), 1u);
    loader->onAllPluginsUninit();
    EXPECT_EQ(loader->QueuedCount(), 0u);
    EXPECT_EQ(tally.destroyed.load(), 1);
}

TEST_F(ResourceLoaderTest, StopWithoutStartedThreadsReturnsAndShutdownDestroysTheQueuedObjects)
{
    TestLoadable* a = MakeLoadable("a");
    TestLoadable* b = MakeLoadable("b");
    a->Load();
    b->Load();
    EXPECT_EQ(loader->QueuedCount(), 2u);
    loader->Stop();
    loader->onAllPluginsUninit();
    EXPECT_EQ(tally.destroyed.load(), 2);
    EXPECT_EQ(tally.loads.load(), 0);
}

TEST_F(ResourceLoaderTest, TheMainThreadStepKeepsToItsBudgetButDestroysIdleObjectsRegardless)
{
    StartLoader();
    std::vector<TestLoadable*> objects;
    for (int i = 0; i < 200; ++i) {
        objects.push_back(MakeLoadable());
        objects.back()->hookCost = 1000;
        objects.back()->Load();
    }
    ASSERT_TRUE(WaitUntil([&] { return tally.loadsDone.load() == 200; }));
    ASSERT_TRUE(WaitIdle());
    for (TestLoadable* object : objects)
        object->Unload();
    ASSERT_EQ(loader->UnloadListCount(), 200u);
    // Each unload costs 1000 us of the 8000 us budget: eight a frame.
    for (int frame = 1; frame <= 25; ++frame) {
        loader->Update();
        ASSERT_EQ(tally.unloads.load(), 8 * frame);
    }
    EXPECT_EQ(loader->UnloadListCount(), 0u);

    // Deleting unloaded, unused objects is not budgeted: all go in one step.
    for (TestLoadable* object : objects)
        object->Delete();
    loader->Update();
    EXPECT_EQ(tally.deletes.load(), 200);
    EXPECT_EQ(tally.destroyed.load(), 200);
}

TEST_F(ResourceLoaderTest, ShutdownDrainsTheDeleteListWithoutBudget)
{
    StartLoader();
    std::vector<TestLoadable*> objects;
    for (int i = 0; i < 30; ++i) {
        objects.push_back(MakeLoadable());
        objects.back()->hookCost = 1000;
        ASSERT_TRUE(LoadNow(objects.back()));
    }
    ASSERT_TRUE(WaitIdle());
    for (TestLoadable* object : objects)
        object->Delete();  // each waits on the unload list first
    loader->Stop();
    loader->onAllPluginsUninit();
    EXPECT_EQ(tally.unloads.load(), 30);
    EXPECT_EQ(tally.destroyed.load(), 30);
    EXPECT_TRUE(loader->IsDraining());
}

TEST_F(ResourceLoaderTest, ObjectsDeletedAfterShutdownAreDestroyedAtOnce)
{
    StartLoader();
    TestLoadable* late = MakeLoadable("late");
    loader->Stop();
    loader->onAllPluginsUninit();
    late->Delete();
    EXPECT_EQ(tally.destroyed.load(), 1);
    EXPECT_EQ(tally.deletes.load(), 1);
}

TEST_F(ResourceLoaderTest, AMatchStartsWithOneThreadPerProcessorAndAOneMillisecondThrottle)
{
    StartLoader();
    EXPECT_EQ(loader->GetThrottle(), 0);
    EXPECT_STREQ(LoadingScreenSettings::MapTitle().c_str(), "");
    EXPECT_STREQ(LoadingScreenSettings::MapDescription().c_str(), "");
    LoadingScreenSettings::ApplyMatchLoaderSettings(*loader, 3);
    EXPECT_EQ(NumThreadsValue(), 3);
    EXPECT_EQ(loader->GetThrottle(), 1);
    LoadingScreenSettings::ApplyMatchLoaderSettings(*loader, 24);
    EXPECT_EQ(NumThreadsValue(), 8);
}
