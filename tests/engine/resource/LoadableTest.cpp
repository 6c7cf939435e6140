// The loadable life cycle: requests, reloads, slow loads beside running frames, binding
// instances into object-typed attributes, the unloaded-instance poll and WaitUntilLoaded.
#include "ResourceLoaderTestSupport.h"
#include "ResourceTestSupport.h"

#include "engine/runtime/app/Log.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

using namespace Tessaly;
using namespace LoaderTest;

namespace {

// Checks the loadable states against a real loader, with frames stepped by hand through Frame().
// Each test starts the loader, makes its objects through the fixture and compares their states
// with the counts in the shared tally, the loader or the objects themselves. Work on loader
// threads ends at no fixed frame, so it is awaited with WaitUntil or WaitIdle, while unloading and
// an owner's step need a Frame(). Setting the thread count to 0 freezes the queue, which makes a
// requested state hold still long enough to be checked.
class LoadableTest : public LoaderFixture {};

} // namespace

TEST_F(LoadableTest, RequestsOfLoadedOrUnloadedObjectsChangeNothing)
{
    // With no loader threads the request cannot move on, so LS_QUEUED and a queue of 1 are checked
    // without a race.
    StartLoader(0);
    TestLoadable* object = MakeLoadable();
    object->Unload();  // never loaded
    EXPECT_EQ(loader->UnloadListCount(), 0u);
    object->Load();
    object->Load();
    EXPECT_EQ(object->GetLoadingState(), LS_QUEUED);
    EXPECT_EQ(loader->QueuedCount(), 1u);

    SetNumThreads(8);
    ASSERT_TRUE(WaitUntil([&] { return object->GetLoadingState() == LS_LOADED; }));
    ASSERT_TRUE(WaitIdle());
    object->Load();
    EXPECT_EQ(loader->QueuedCount(), 0u);
    EXPECT_EQ(tally.loads.load(), 1);

    // Unload only puts the object on the unload list. The state stays LS_UNLOADING until the next
    // frame works through the list, and the second call must not add another entry.
    object->Unload();
    object->Unload();  // already waiting to unload
    EXPECT_EQ(object->GetLoadingState(), LS_UNLOADING);
    EXPECT_EQ(loader->UnloadListCount(), 1u);
    Frame();
    EXPECT_EQ(object->GetLoadingState(), LS_NONE);
    EXPECT_EQ(tally.unloads.load(), 1);
    object->Delete();
}

TEST_F(LoadableTest, ReloadTwiceLoadsAgainOnce)
{
    StartLoader();
    TestLoadable* object = MakeLoadable();
    ASSERT_TRUE(LoadNow(object));
    // The second call meets a reload that is already pending and must be absorbed. The totals at
    // the end are one unload and two finished loads: the one from LoadNow and a single reload.
    object->Reload();
    object->Reload();
    EXPECT_TRUE(object->IsReloadPending());
    EXPECT_EQ(object->GetLoadingState(), LS_UNLOADING);
    Frame();  // onUnload, then loaded again
    ASSERT_TRUE(WaitUntil([&] { return object->GetLoadingState() == LS_LOADED; }));
    ASSERT_TRUE(WaitIdle());
    // Extra frames give a second reload the chance to show up. Without them the counts could look
    // right only because they were read too early.
    Frame(3);
    EXPECT_EQ(tally.unloads.load(), 1);
    EXPECT_EQ(tally.loadsDone.load(), 2);
    EXPECT_FALSE(object->IsReloadPending());
    object->Delete();
}

TEST_F(LoadableTest, SlowLoadRunsOnALoaderThreadWhileFramesGoOnAndEndsOnTheMainThread)
{
    StartLoader();
    // The object keeps a plain pointer to this local gate, so the load must be over before the
    // test returns. The wait for the destroyed count at the end also covers that.
    Gate gate;
    TestLoadable* object = MakeLoadable("slow");
    object->gate = &gate;
    object->Load();
    // One waiter means the load has begun and is blocked inside the gate. From here until Open()
    // the state has to be exactly LS_LOADING, however many frames pass.
    ASSERT_TRUE(WaitUntil([&] { return gate.Waiting() == 1; }));
    for (int frame = 0; frame < 20; ++frame) {
        Frame();
        EXPECT_EQ(object->GetLoadingState(), LS_LOADING);
    }
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return object->GetLoadingState() == LS_LOADED; }));
    EXPECT_NE(tally.loadThread.load(), MainThread());

    object->Delete();
    // Deleting a loaded object takes further frames, because it is unloaded first. Frames are
    // therefore stepped inside the condition until the object is gone.
    ASSERT_TRUE(WaitUntil([&] {
        Frame();
        return tally.destroyed.load() == 1;
    }));
    // The whole list is compared, so the order counts as well: onUnload, then onDelete, then
    // destruction, each once.
    EXPECT_EQ(tally.Events(), (std::vector<std::string>{"onUnload slow", "onDelete slow", "destroyed slow"}));
    EXPECT_EQ(tally.offMainThread.load(), 0);
    EXPECT_EQ(tally.overlaps.load(), 0);
}

TEST_F(LoadableTest, BindingAMasterBindsANewInstanceOfIt)
{
    StartLoader();
    TestMaster* master = MakeMaster("rock");
    TestOwner* owner = MakeOwner();
    owner->Bind(0, master);

    ResourceInstance* bound = owner->Slot[0];
    ASSERT_NE(bound, nullptr);
    // The two pointers have different class types, so both are cast to their common base before
    // they are compared.
    EXPECT_NE(static_cast<PluginNode*>(bound), static_cast<PluginNode*>(master));
    EXPECT_EQ(bound->GetMaster(), master);
    EXPECT_EQ(bound->GetOwner(), owner);
    EXPECT_EQ(bound->GetOwnerIndex(), 0);
    EXPECT_STREQ(bound->GetName().c_str(), "rock");
    EXPECT_STREQ(bound->InstanceManager.c_str(), "TestManager");
    EXPECT_EQ(owner->GetInstanceCount(), 1);
    EXPECT_EQ(master->GetInUseCount(), 1);
    // The same two getters are called by name through the script interface, with no arguments, and
    // must give the same objects as the direct calls.
    EXPECT_EQ(Scriptable::CallMethod(bound, "GetMaster", 0, nullptr).GetObject(), master);
    EXPECT_EQ(Scriptable::CallMethod(bound, "GetOwner", 0, nullptr).GetObject(), owner);
    EXPECT_EQ(ResourceInstance::FindLive(bound->GetSerial()), bound);
    owner->Delete();
}

TEST_F(LoadableTest, BindingTheInstanceASlotHoldsBindsAFreshCopy)
{
    StartLoader();
    TestMaster* master = MakeMaster("rock");
    TestOwner* owner = MakeOwner();
    owner->Bind(1, master);
    auto* old = static_cast<TestInstance*>(owner->Slot[1]);
    // The slot drops this instance in the next bind. Without the extra reference the checks on old
    // below could read a destroyed object.
    old->AddRef();  // kept inspectable
    owner->Bind(1, old);

    EXPECT_NE(owner->Slot[1], old);
    ASSERT_NE(owner->Slot[1], nullptr);
    EXPECT_EQ(owner->Slot[1]->GetMaster(), master);
    // The old instance leaves and the copy arrives, so the owner's count and the master's in-use
    // count both end at 1, not 2.
    EXPECT_EQ(owner->GetInstanceCount(), 1);
    EXPECT_EQ(old->GetOwner(), nullptr);
    EXPECT_EQ(old->released.load(), 1);
    EXPECT_FALSE(old->IsRegistered());
    EXPECT_EQ(master->GetInUseCount(), 1);
    old->Release();
    owner->Delete();
}

TEST_F(LoadableTest, BindingAnythingButAMasterOrInstanceIsReportedAndLeavesTheSlotEmpty)
{
    StartLoader();
    ResourceTest::LogRecorder log;
    TestOwner* owner = MakeOwner();
    TestMaster* master = MakeMaster("rock");
    // The slot is filled with a valid instance first. Finding it empty afterwards shows that a
    // refused bind also lets go of what was there.
    owner->Bind(0, master);
    TestLoadable* plain = MakeLoadable();
    owner->Bind(0, plain);
    EXPECT_EQ(owner->Slot[0], nullptr);
    EXPECT_EQ(owner->GetInstanceCount(), 0);
    // The number in brackets is part of the expected text, so a change to the message or its
    // number has to be made here too.
    EXPECT_TRUE(log.Contains("Tessaly::ILoadable::SetInstance(147)->ERROR: INVALID OBJECT"));
    plain->Delete();
    owner->Delete();
}

TEST_F(LoadableTest, AnInstanceIsRequestedWhenItsOwnerLoadsAndLoadsAfterItsMaster)
{
    StartLoader();
    // Holding the master's load open gives the test time to see the instance requested but not
    // loaded.
    Gate masterGate;
    TestMaster* master = MakeMaster("rock");
    master->gate = &masterGate;
    TestOwner* owner = MakeOwner();
    owner->Bind(0, master);
    auto* instance = static_cast<ResourceInstance*>(owner->Slot[0]);
    Frame(2);
    EXPECT_FALSE(instance->IsLoadRequested());  // the owner is not loaded
    EXPECT_EQ(master->GetWantedCount(), 0);
    EXPECT_EQ(master->GetLoadingState(), LS_NONE);

    // Loading the owner does not itself request the instance. That happens in the owner's step in
    // the following frame, hence the separate Frame().
    ASSERT_TRUE(LoadNow(owner));
    Frame();  // the owner's step passes the load on
    EXPECT_TRUE(instance->IsLoadRequested());
    EXPECT_EQ(master->GetWantedCount(), 1);
    EXPECT_TRUE(manager->IsOnUpdateList(master));
    ASSERT_TRUE(WaitUntil([&] { return masterGate.Waiting() == 1; }));
    // The instance cycles through the queue until its master is loaded.
    EXPECT_NE(instance->GetLoadingState(), LS_LOADED);
    masterGate.Open();
    ASSERT_TRUE(WaitUntil([&] { return instance->GetLoadingState() == LS_LOADED; }));
    EXPECT_EQ(master->GetLoadingState(), LS_LOADED);

    // Binding into a loaded owner requests the new instance at once.
    owner->Bind(1, master);
    EXPECT_TRUE(owner->Slot[1]->IsLoadRequested());
    // Both slots now want the same master: slot 0 made the count 1 and slot 1 makes it 2.
    EXPECT_EQ(master->GetWantedCount(), 2);
    owner->Delete();
}

TEST_F(LoadableTest, UnsetInstanceClearsTheAttributeAndReportsOneThatCannotBeCleared)
{
    StartLoader();
    ResourceTest::LogRecorder log;
    TestMaster* master = MakeMaster("rock");
    TestOwner* owner = MakeOwner();
    owner->Bind(0, master);
    ResourceInstance* instance = owner->Slot[0];
    // Only the owner and the instance are passed, no index, so the attribute holding the instance
    // has to be found from these two.
    ILoadable::UnsetInstance(owner, instance);
    EXPECT_EQ(owner->Slot[0], nullptr);
    EXPECT_EQ(owner->GetInstanceCount(), 0);
    EXPECT_EQ(master->GetInUseCount(), 0);

    // "Plain" has no change callback: the attribute keeps its value and the instance stays bound.
    ResourceInstance* held = master->CreateInstance();
    ILoadable::SetInstance(owner, &owner->Plain, Scriptable::FindAttribute(owner, "Plain"), 0, held);
    held->Delete();
    ASSERT_NE(owner->Plain, nullptr);
    ILoadable::UnsetInstance(owner, owner->Plain);
    EXPECT_NE(owner->Plain, nullptr);
    EXPECT_TRUE(log.Contains("Tessaly::ILoadable::UnsetInstance(220)->ERROR: Error clearing attribute Plain (TestInstance)"));
    owner->Delete();
}

TEST_F(LoadableTest, AnUnloadedInstanceOfALoadedOwnerIsLoadedAgainAfter102Frames)
{
    StartLoader();
    loader->SetRetryLimit(1, 0);  // the masterless instance's load is dropped at once
    ResourceTest::LogRecorder log;
    // The line looked for below is logged at Debug level, so the threshold must let that level
    // through.
    SetLogThreshold(LogLevel::Debug);
    TestOwner* owner = MakeOwner();
    PluginNode* loose = Plugins::CreateByTypeKey("PolledInstance");
    loose->SetName(EngineString("loose"));
    owner->Bind(0, loose);
    loose->Delete();
    // The instance is read back from the slot rather than taken from loose, because binding may
    // put another object there.
    auto* instance = static_cast<ResourceInstance*>(owner->Slot[0]);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(LoadNow(owner));
    Frame();  // requests the instance, whose load fails and is dropped
    ASSERT_TRUE(WaitUntil([&] { return instance->GetLoadingState() == LS_NONE && instance->IsIdle(); }));
    ASSERT_TRUE(WaitIdle());

    const std::string line = "Debug: Loadable unloaded, loading again: (loose)";
    // Polls already counted shorten the wait. With a limit of 100 and a count of 0 this gives 102
    // frames; with a count of 3 it gives 99.
    const int frames = int(ILoadable::kPollLimit) + 2 - int(instance->GetPollCount());
    // Stopping one frame short shows that the new load does not come early. The last frame is run
    // by itself and must bring it.
    Frame(frames - 1);
    EXPECT_EQ(log.Count(line), 0);
    EXPECT_EQ(instance->GetLoadingState(), LS_NONE);
    // Threads are stopped before the deciding frame. Otherwise the new load could fail and be
    // dropped again, putting the state back to LS_NONE before it is checked.
    SetNumThreads(0);  // the load asked for next stays queued
    Frame();
    EXPECT_EQ(log.Count(line), 1);
    EXPECT_NE(instance->GetLoadingState(), LS_NONE);
    owner->Delete();
}

TEST_F(LoadableTest, AnInstanceBoundIntoAnOwnerAlreadyLoadedIsStillPolled)
{
    StartLoader();
    loader->SetRetryLimit(1, 0);  // the masterless instance's load is dropped at once
    ResourceTest::LogRecorder log;
    SetLogThreshold(LogLevel::Debug);
    TestOwner* owner = MakeOwner();
    // An ordinary instance is loaded first, so that the owner has settled completely before the
    // polled one arrives. The test then shows that the late bind starts the polling by itself.
    owner->Bind(0, MakeMaster("rock"));
    ASSERT_TRUE(LoadNow(owner));
    // Frames run inside the wait because the instance is only requested by the owner's step.
    ASSERT_TRUE(WaitUntil([&] {
        Frame();
        return owner->Slot[0]->GetLoadingState() == LS_LOADED;
    }));
    ASSERT_TRUE(WaitIdle());
    Frame(3);  // every state change is stepped and rechecked: no instance wants stepping
    PluginNode* loose = Plugins::CreateByTypeKey("PolledInstance");
    loose->SetName(EngineString("late"));
    owner->Bind(1, loose);
    loose->Delete();
    auto* instance = static_cast<ResourceInstance*>(owner->Slot[1]);
    ASSERT_NE(instance, nullptr);
    Frame();
    ASSERT_TRUE(WaitUntil([&] { return instance->GetLoadingState() == LS_NONE && instance->IsIdle(); }));
    ASSERT_TRUE(WaitIdle());

    const int frames = int(ILoadable::kPollLimit) + 2 - int(instance->GetPollCount());
    Frame(frames - 1);
    SetNumThreads(0);  // the load asked for next stays queued
    Frame();
    EXPECT_EQ(log.Count("Debug: Loadable unloaded, loading again: (late)"), 1);
    EXPECT_NE(instance->GetLoadingState(), LS_NONE);
    owner->Delete();
}

TEST_F(LoadableTest, WaitUntilLoadedReturnsAtOnceForAnUnloadedObjectAndGivesUpWithAWarning)
{
    StartLoader(0);
    ResourceTest::LogRecorder log;
    TestLoadable* object = MakeLoadable("stuck");
    // Nothing was requested, so there is nothing to wait for and the result is true although the
    // object is not loaded.
    EXPECT_TRUE(object->WaitUntilLoaded(1, 0));
    object->Load();  // no thread takes it
    // The object is stuck in the queue, so this call can only end by giving up, which it reports
    // with false and the warning.
    EXPECT_FALSE(object->WaitUntilLoaded(1, 20));
    EXPECT_GE(log.CountContaining("->Warning: gave up waiting for stuck (TestLoadable)"), 1);
    object->Delete();
}
