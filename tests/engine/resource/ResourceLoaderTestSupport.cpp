/*
 * Lets tests drive the resource loader step by step, with a clock moved by hand and waits built on
 * one process-wide signal. Test objects count their hooks in a Tally, may be held at a Gate, and
 * signal most changes so that WaitUntil looks at its condition again. SetUp notes the calling
 * thread as the main thread, which later hooks are checked against. A test then calls StartLoader
 * and runs Frame for the main-thread steps, while loads run on loader threads. TearDown stops the
 * manager before the loader and deletes the plug-in tree last.
 */
#include "ResourceLoaderTestSupport.h"
#include "ResourceTestSupport.h"

#include "engine/runtime/app/Timer.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "platform/Thread.h"

#include <chrono>

using namespace Tessaly;

namespace LoaderTest {
namespace {

std::mutex g_signalMutex;
std::condition_variable g_signal;
// Only grows, under g_signalMutex. Waiters compare it with an earlier reading instead of using a
// flag, so several can wait at once and none has to reset anything.
uint64_t g_signalCount = 0;

// Keeps its value from one test to the next, so only differences between readings mean anything.
std::atomic<uint64_t> g_testClock{1000000};
std::atomic<double> g_frameSeconds{0.0};
std::atomic<uint32_t> g_mainThread{0};

uint64_t ReadTestClock()
{
    return g_testClock.load();
}

double ReadFrameSeconds()
{
    return g_frameSeconds.load();
}

void CheckMainThread(Tally* tally)
{
    if (tally && platform::CurrentThreadId() != MainThread())
        ++tally->offMainThread;
}

} // namespace

void Signal()
{
    {
        std::lock_guard<std::mutex> lock(g_signalMutex);
        ++g_signalCount;
    }
    g_signal.notify_all();
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    // Real time, not the test clock: the bound must run out even when no test moves the clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(g_signalMutex);
            // Read before the condition, so a change just after the check is not missed. If 5 is
            // read, the condition fails and a thread then signals, the count is 6 and the wait
            // below returns at once.
            seen = g_signalCount;
        }
        // The condition is looked at without the signal lock: it may take the loader's locks,
        // which loader threads hold while they signal.
        if (condition())
            return true;
        // Checked after the condition, so even a timeout of 0 looks once, and the last wait is
        // followed by a final look.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Some state changes (a loader thread finishing an item) come without a signal: look
        // again at least every millisecond.
        std::unique_lock<std::mutex> lock(g_signalMutex);
        g_signal.wait_for(lock, std::chrono::milliseconds(1), [&] { return g_signalCount != seen; });
    }
}

void Gate::Open()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Nothing closes a gate again: a later Pass returns true without blocking.
        open_ = true;
    }
    opened_.notify_all();
}

bool Gate::Pass()
{
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    // Signals with mutex_ held. This cannot deadlock with a test polling Waiting, because
    // WaitUntil runs its condition without the signal mutex.
    Signal();
    const bool passed = opened_.wait_for(lock, std::chrono::milliseconds(kBoundMs), [this] { return open_; });
    --waiting_;
    return passed;
}

int Gate::Waiting()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
}

void Tally::Event(const std::string& text)
{
    {
        // Released before Signal, so a woken waiter that calls Events does not find it held by
        // this call.
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(text);
    }
    Signal();
}

std::vector<std::string> Tally::Events()
{
    std::lock_guard<std::mutex> lock(mutex);
    return events;
}

uint32_t MainThread()
{
    return g_mainThread.load();
}

TestLoadable::~TestLoadable()
{
    if (tally) {
        // Counted before the event, whose signal may wake a test that reads the count.
        ++tally->destroyed;
        tally->Event("destroyed " + std::string(Name.c_str()));
    }
}

bool TestLoadable::onLoad()
{
    // Set before the gate, so an unload or delete hook that runs while the load is held there
    // counts as an overlap.
    loading_.store(true);
    if (tally) {
        ++tally->loads;
        tally->loadThread.store(platform::CurrentThreadId());
        // Signalled before the gate as well, so a test can see that the load has begun while it is
        // still held.
        Signal();
    }
    if (gate)
        gate->Pass();
    bool ok = true;
    const int left = failures.load();
    // Failures are used up before waits. With failures 1 and waits 1, the first call fails, the
    // second answers false with m_waitingForLoad set, and the third loads. A failures value of -1
    // is never changed, so each call fails.
    if (left != 0) {
        if (left > 0)
            failures.store(left - 1);
        ok = false;
    } else if (waits.load() > 0) {
        waits.store(waits.load() - 1);
        m_waitingForLoad.store(true);
        ok = false;
    }
    if (ok) {
        ILoadable::onLoad();
        if (tally)
            ++tally->loadsDone;
    }
    // Cleared after loadsDone is raised and before the signal, so a test woken here sees the
    // finished state. Failed loads signal too.
    loading_.store(false);
    Signal();
    return ok;
}

void TestLoadable::RecordMainThreadHook(std::atomic<int> Tally::*count, const char* hook)
{
    if (tally) {
        if (loading_.load())
            ++tally->overlaps;
        CheckMainThread(tally);
        // The caller picks the counter through a member pointer, such as &Tally::unloads. It is
        // raised before Event signals.
        ++(tally->*count);
        tally->Event(std::string(hook) + " " + Name.c_str());
    }
    // Moves the clock even without a tally. A hookCost of 5000 makes the hook look 5 milliseconds
    // long to the loader's stopwatch.
    AdvanceTestClock(hookCost);
}

bool TestLoadable::onUnload()
{
    RecordMainThreadHook(&Tally::unloads, "onUnload");
    return ILoadable::onUnload();
}

bool TestLoadable::onDelete()
{
    RecordMainThreadHook(&Tally::deletes, "onDelete");
    return ILoadable::onDelete();
}

void TestLoadable::onLoadCancelled()
{
    if (tally)
        ++tally->cancels;
    Signal();
}

TestInstance::~TestInstance()
{
    Signal();
}

void TestInstance::onRelease()
{
    ++released;
    if (releaseGate)
        releaseGate->Pass();
}

bool TestInstance::onLoad()
{
    ++loadCalls;
    if (gate)
        gate->Pass();
    // The base load has not begun while the gate holds, so a test can act on an instance that is
    // still unloaded.
    const bool loaded = ResourceInstance::onLoad();
    Signal();
    return loaded;
}

void TestInstance::onMasterLoaded()
{
    // Both states are stored before the counter rises, so a reader that sees the new count also
    // sees them. Nothing signals here; WaitUntil notices at its next timed look.
    ownStateAtMasterLoaded.store(int(GetLoadingState()));
    masterStateAtMasterLoaded.store(int(GetMaster()->GetLoadingState()));
    ++masterLoadedCalls;
}

TestMaster::~TestMaster()
{
    if (tally)
        ++tally->destroyed;
}

bool TestMaster::onLoad()
{
    if (gate)
        gate->Pass();
    // Counts down as in TestLoadable, but returns before the base load, so a failed attempt leaves
    // no "master loaded" event.
    if (const int left = failures.load(); left != 0) {
        if (left > 0)
            failures.store(left - 1);
        Signal();
        return false;
    }
    const bool ok = Resource::onLoad();
    if (tally)
        tally->Event("master loaded");
    return ok;
}

bool TestMaster::onUnload()
{
    if (tally) {
        CheckMainThread(tally);
        // Recorded before the base unload, whereas "master loaded" is recorded after the base
        // load.
        tally->Event("master unloaded");
    }
    return Resource::onUnload();
}

void TestMaster::Unload()
{
    if (unloading)
        unloading();
    Resource::Unload();
}

void TestManager::RegisterPlugins()
{
    RegisterPlugin<TestMaster>(this);
    RegisterPlugin<TestInstance>(this);
    RegisterPlugin<PolledInstance>(this);
}

void TestOwner::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    Declare(key, "Slot", Slot, &TestOwner::SetSlotCB);
    Declare(key, "Plain", Plain);
}

void TestOwner::SetSlotCB(const SValue& value, int index)
{
    // The index is not checked here and must be 0 or 1. A value holding a null object passes null
    // on.
    SetInstance(this, &Slot[index], FindAttribute(this, "Slot"), index, static_cast<PluginNode*>(value.GetObject()));
}

void TestOwner::Bind(int index, PluginNode* value)
{
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(value)), this, "Slot", index);
}

TestNotice::~TestNotice()
{
    ++tally_.deletes;
    Signal();
}

void TestNotice::Notify(uint32_t data)
{
    if (platform::CurrentThreadId() != MainThread())
        ++tally_.offMainThread;
    tally_.Event("notice " + std::to_string(data));
    // Must come last, as tally_ is gone afterwards. The notice therefore has to be allocated with
    // new.
    delete this;
}

void UseTestClock(bool on)
{
    Timer::SetCounterSource(on ? &ReadTestClock : nullptr);
}

void AdvanceTestClock(uint64_t microseconds)
{
    g_testClock.fetch_add(microseconds);
}

void SetFrameSeconds(double seconds)
{
    g_frameSeconds.store(seconds);
}

void LoaderFixture::SetUp()
{
    g_mainThread.store(platform::CurrentThreadId());
    root = new Plugins();
    loader = RegisterPlugin<ResourceLoader>(root);
    manager = RegisterPlugin<TestManager>(root);
    RegisterPlugin<TestLoadable>(root);
    RegisterPlugin<TestOwner>(root);
    TypeCompatibilityTable::Build();
    Resource::SetFrameTimeSource(&ReadFrameSeconds);
    SetFrameSeconds(0.0);  // frames of no time, whatever the test before set
    // The loader's stopwatch reads the test clock, which moves only when a test moves it: the
    // frame budget never runs out by itself on a busy machine.
    UseTestClock(true);
    // A fixed count keeps the loader's thread numbers the same on every machine.
    loader->OverrideProcessorCount(4);
    loader->SetStopTimings(kBoundMs, 0);
}

void LoaderFixture::TearDown()
{
    for (TestOwner* owner : owners_)
        if (!owner->IsDeleted())
            owner->Delete();
    manager->Stop();
    loader->Stop();
    loader->onAllPluginsUninit();
    // The references are dropped only now, so the owner pointers stay valid while the manager and
    // loader stop.
    for (TestOwner* owner : owners_)
        owner->Release();
    UseTestClock(false);
    Resource::SetFrameTimeSource(nullptr);
    root->Delete();
}

void LoaderFixture::StartLoader(int32_t numThreads, int32_t throttleMs)
{
    loader->Start();
    loader->SetThrottle(throttleMs);
    // Comes after Start, which picks a thread count from the processor count; the test's count
    // replaces it.
    SetNumThreads(numThreads);
    manager->Start();
}

void LoaderFixture::SetNumThreads(int32_t count)
{
    Scriptable::SetAttributeValue(SValue(count), loader, "NumThreads", 0);
}

void LoaderFixture::Frame(int count)
{
    for (int i = 0; i < count; ++i) {
        loader->Update();
        manager->Update();
        // Deleted owners stay listed until TearDown and are skipped; the reference from MakeOwner
        // keeps the check valid.
        for (TestOwner* owner : owners_)
            if (!owner->IsDeleted())
                owner->Update();
    }
}

bool LoaderFixture::WaitIdle()
{
    // Runs no frames, so work that waits for the loader's Update does not move on meanwhile.
    return WaitUntil([this] { return loader->IsLoaderIdle(); });
}

TestLoadable* LoaderFixture::MakeLoadable(const char* name)
{
    auto* object = static_cast<TestLoadable*>(Plugins::CreateByTypeKey("TestLoadable"));
    object->SetName(EngineString(name));
    // Set here only for loadables; a test that wants a master's events assigns the tally itself.
    object->tally = &tally;
    return object;
}

TestOwner* LoaderFixture::MakeOwner(const char* name)
{
    auto* owner = static_cast<TestOwner*>(Plugins::CreateByTypeKey("TestOwner"));
    owner->SetName(EngineString(name));
    owner->AddRef();
    owners_.push_back(owner);
    return owner;
}

TestMaster* LoaderFixture::MakeMaster(const char* name)
{
    auto* master = static_cast<TestMaster*>(Plugins::CreateByTypeKey("TestMaster"));
    manager->AddResource(master, name);
    return master;
}

bool LoaderFixture::LoadNow(ILoadable* object)
{
    // Needs a started loader, and runs no frames while it waits.
    object->Load();
    // Loaded, and released by the loader thread (until then its unload or deletion waits).
    return WaitUntil([object] { return object->GetLoadingState() == LS_LOADED && object->IsIdle(); });
}

} // namespace LoaderTest
