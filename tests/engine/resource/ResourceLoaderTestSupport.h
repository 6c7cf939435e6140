// Shared support of the loading tests: recording test loadables, masters, instances and owners, a
// gate that holds an onLoad until the test opens it, recording notices, bounded waits, and a
// fixture with a plug-in tree, a started loader, a manager and test-driven frame time.
#pragma once
#include "engine/resource/ILoadable.h"
#include "engine/resource/INotify.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/plugins/Plugins.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace LoaderTest {

// Long enough never to run out on a loaded machine; a wait that does fails the test.
constexpr int kBoundMs = int(TestSupport::kWaitBoundMs);

// Wakes the waits below; the test classes call it whenever something happens.
void Signal();
// Waits until the condition holds, re-checking at every signal (and at least every millisecond);
// false when it still does not hold after `timeoutMs`.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kBoundMs);

// Holds the onLoad calls that wait on it until the test opens it.
class Gate {
public:
    void Open();
    // Called by the loading object: waits (bounded) until the gate opens; false on timeout.
    bool Pass();
    int Waiting();

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int waiting_ = 0;
};

// What happened to the objects of one test; outlives them.
struct Tally {
    std::atomic<int> loads{0};
    std::atomic<int> loadsDone{0};
    std::atomic<int> unloads{0};
    std::atomic<int> deletes{0};
    std::atomic<int> cancels{0};
    std::atomic<int> destroyed{0};
    // onUnload or onDelete that ran while the same object's onLoad was running.
    std::atomic<int> overlaps{0};
    // Hooks that should run on the main thread and did not.
    std::atomic<int> offMainThread{0};
    std::atomic<uint32_t> loadThread{0};
    std::mutex mutex;
    std::vector<std::string> events;

    void Event(const std::string& text);
    std::vector<std::string> Events();
};

// The main thread of the test, as the hooks check it.
uint32_t MainThread();

// Records its hooks; onLoad optionally waits on a gate, fails a number of times, and advances
// the test clock.
class TestLoadable : public Tessaly::ILoadable {
    TESSALY_CLASS(TestLoadable)

public:
    ~TestLoadable() override;
    bool onLoad() override;
    bool onUnload() override;
    bool onDelete() override;
    void onLoadCancelled() override;

    Tally* tally = nullptr;
    Gate* gate = nullptr;
    // onLoad answers false this many more times; negative: always.
    std::atomic<int> failures{0};
    // onLoad answers false this many more times as waiting for another object (after failures).
    std::atomic<int> waits{0};
    // Microseconds each onUnload or onDelete adds to the test clock.
    uint64_t hookCost = 0;

private:
    // Counts an onUnload or onDelete, which must run on the main thread and never beside onLoad.
    void RecordMainThreadHook(std::atomic<int> Tally::*count, const char* hook);

    std::atomic<bool> loading_{false};
};

class TestInstance : public Tessaly::ResourceInstance {
    TESSALY_CLASS(TestInstance)

public:
    ~TestInstance() override;
    // Counts the calls, then waits on the release gate when there is one.
    void onRelease() override;
    // Counts the calls, then waits on the gate when there is one.
    bool onLoad() override;
    // Counts the calls and notes this instance's and its master's loading states at the last.
    void onMasterLoaded() override;
    std::atomic<int> released{0};
    std::atomic<int> loadCalls{0};
    std::atomic<int> masterLoadedCalls{0};
    std::atomic<int> ownStateAtMasterLoaded{-1};
    std::atomic<int> masterStateAtMasterLoaded{-1};
    Gate* gate = nullptr;
    Gate* releaseGate = nullptr;
};

// An instance whose owner updates it every frame.
class PolledInstance : public Tessaly::ResourceInstance {
    TESSALY_CLASS(PolledInstance)

public:
    PolledInstance() { m_needsUpdate.store(true); }
};

class TestMaster : public Tessaly::Resource {
    TESSALY_CLASS(TestMaster)

public:
    ~TestMaster() override;
    const char* GetInstanceTypeKey() const override { return instanceKey; }
    bool onLoad() override;
    bool onUnload() override;
    void Unload() override;

    const char* instanceKey = "TestInstance";
    // Runs as the master is asked to unload (a Delete asks too), before the loader is told.
    std::function<void()> unloading;
    Tally* tally = nullptr;
    Gate* gate = nullptr;
    // onLoad answers false this many more times; negative: always.
    std::atomic<int> failures{0};
};

class TestManager : public Tessaly::ResourceManager {
    TESSALY_CLASS(TestManager)

public:
    void RegisterPlugins() override;
};

// A loadable with a two-element object attribute "Slot" that binds instances.
class TestOwner : public Tessaly::ILoadable {
    TESSALY_CLASS(TestOwner)

public:
    void RegisterMembers(const char* key) override;
    void Update() override { UpdateLoadable(); }
    void SetSlotCB(const SValue& value, int index);
    // Binds through the attribute, as scripts and the XML readers do.
    void Bind(int index, Tessaly::PluginNode* value);

    Tessaly::ResourceInstance* Slot[2] = {};
    // An attribute without change callback: it cannot be cleared by UnsetInstance.
    Tessaly::ResourceInstance* Plain = nullptr;
};

// Records its runs and its destruction; a notice that runs deletes itself.
class TestNotice : public Tessaly::INotify {
public:
    explicit TestNotice(Tally& tally) : tally_(tally) {}
    ~TestNotice() override;
    void Notify(uint32_t data) override;

private:
    Tally& tally_;
};

// The clock the loader's stopwatch reads while a test drives it.
void UseTestClock(bool on);
void AdvanceTestClock(uint64_t microseconds);
// The frame time masters add to their idle time; each test starts with 0.
void SetFrameSeconds(double seconds);

class LoaderFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the loader (4 processors: NumThreads 8), sets the throttle and NumThreads, and starts
    // the manager.
    void StartLoader(int32_t numThreads = 8, int32_t throttleMs = 0);
    void SetNumThreads(int32_t count);
    // One frame: the loader's step, the manager's, then every owner's.
    void Frame(int count = 1);
    // Waits until the loader has nothing queued or loading.
    bool WaitIdle();

    TestLoadable* MakeLoadable(const char* name = "loadable");
    // An owner that Frame updates, as a scene updates its entities, until it is deleted.
    TestOwner* MakeOwner(const char* name = "owner");
    TestMaster* MakeMaster(const char* name);
    // Loads the object and waits until it is loaded and its loader thread has let it go.
    bool LoadNow(Tessaly::ILoadable* object);

    Tessaly::Plugins* root = nullptr;
    Tessaly::ResourceLoader* loader = nullptr;
    TestManager* manager = nullptr;
    Tally tally;

private:
    // Each holds a reference, dropped at the end of the test.
    std::vector<TestOwner*> owners_;
};

} // namespace LoaderTest
