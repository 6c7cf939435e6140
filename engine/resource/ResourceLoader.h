// The plug-in that runs every load in the background on eight loader threads and, once a frame on
// the main thread and within a time budget, delivers completion notices, runs the unloads and
// destroys deleted loadables.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "engine/runtime/threads/Threads.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace Tessaly {

class ILoadable;
class INotify;
class Timer;
struct LoadWorkItem;

class ResourceLoader : public PluginNode {
    TESSALY_CLASS(ResourceLoader)

public:
    static constexpr int kThreadCount = 8;
    static constexpr int32_t kRegisteredNumThreads = 4;
    static constexpr int32_t kDefaultThrottleMs = 4;
    // Main-thread time a frame may spend on notices, unloads and busy deletions.
    static constexpr int64_t kFrameBudgetMicroseconds = 8000;
    // How often an idle or paused thread looks at the queue.
    static constexpr uint32_t kIdlePollMs = 16;
    // How long a thread that has just run an item watches the queue before it sleeps (one thread
    // at a time): a stream of small items (a scene's entities) is taken by a thread that is still
    // awake instead of waking a sleeping one per item.
    static constexpr int64_t kLingerMicroseconds = 200;
    static constexpr uint32_t kStopStepMs = 10;
    static constexpr uint32_t kStopPauseMs = 500;
    static constexpr uint32_t kPauseMs = 10;
    // The longest Stop waits for the queue to drain before it leaves the rest to shutdown.
    static constexpr uint32_t kStopDrainLimitMs = 5000;
    // A load request whose onLoad keeps failing is dropped once it has failed this many times and
    // for at least this long (on the engine's timer clock). Answers given while waiting for another
    // object's load (an instance for its master) or for the main thread (a material's preparation)
    // are not failures and never drop a request. Either request is parked off the queue, using no
    // thread, until a wake-up: a load that ends, a Resume, or the next main-thread step; so a
    // failing load is asked again at most once a frame, never at once in a loop.
    static constexpr int32_t kMaxLoadFailures = 100;
    static constexpr uint32_t kMinRetryMs = 10000;
    // Delete passes at shutdown before the leftovers count as leaks.
    static constexpr int kDrainPasses = 100;
    // The references a deleted object on the delete list holds when nothing else does: the
    // creation reference and the list's.
    static constexpr int32_t kOwnReferences = 2;

    enum RunState : int32_t {
        RUN_RUNNING = 0,
        RUN_PAUSED = 1,
        RUN_STOP_REQUESTED = 2,
        RUN_STOPPED = 3,
    };

    ResourceLoader();
    ~ResourceLoader() override;

    // The process's loader: the one constructed last, until it is destroyed.
    static ResourceLoader* Instance();

    void RegisterMembers(const char* key) override;
    void RegisterPlugins() override;
    // Starts the eight threads above normal priority and raises the calling thread too.
    void Start() override;
    // The main-thread step: notices, the unload pass and the delete pass.
    void Update() override;
    // Lets the threads drain the queue (for a bounded time), then ends them.
    void Stop() override;
    // Drops what is still queued and destroys everything on the delete list.
    void onAllPluginsUninit() override;
    const char* GetTypeName() const override { return "ResourceLoaderBase"; }
    int GetNodeKind() const override { return KIND_PLUGIN; }
    using PluginNode::Delete;

    // Called with the queue lock held: the item's object becomes queued.
    virtual void Enqueue(LoadWorkItem* item);
    // Any thread. The notice runs on the main thread when the load succeeds; the loader deletes
    // a notice it will not run.
    virtual void Load(ILoadable* object, INotify* notice, uint32_t data);
    // Load without a notice for an object that another thread may delete meanwhile (a glyph page's
    // texture made on a loader thread while the texture manager stops and deletes its textures):
    // a deleted object is left alone, without the error Load reports. False when it was deleted.
    bool LoadUnlessDeleted(ILoadable* object);
    // Load without notices for many objects (a frame's entering objects): their requests are
    // queued in the given order under one hold of the queue lock, and one thread is woken. It
    // runs them back to back; the idle threads join a long batch at their next poll. Waking every
    // idle thread for a batch of small loads cost a large scene's load more than their work.
    void LoadAll(const std::vector<ILoadable*>& objects);
    virtual void Unload(ILoadable* object, INotify* notice = nullptr, uint32_t data = 0);
    virtual void Delete(ILoadable* object, INotify* notice = nullptr, uint32_t data = 0);
    virtual void Cancel(ILoadable* object);
    virtual void PauseAll();
    virtual void ResumeAll();
    // Queued, loading, or waiting on the unload or the delete list.
    virtual bool IsPending(ILoadable* object);
    // True while the object's queued or running load has been cancelled; any thread.
    bool IsCancelled(ILoadable* object);
    // Any thread, with any lock held: what the object's waiting load waited for has happened (the
    // main-thread step it asked for ran). Its parked request, and every other, goes back to the
    // queue at once.
    void Resume(ILoadable* object);
    // Requests parked while their objects wait.
    std::size_t ParkedCount();

    // Clamps the value to 0 to 8 and pauses the threads from that index on.
    void SetNumThreadsCB(const SValue& value, int index);
    int32_t GetNumThreads() const { return NumThreads; }
    int32_t GetThrottle() const { return m_throttle.load(); }
    void SetThrottle(int32_t milliseconds) { m_throttle.store(milliseconds); }
    // Nothing queued and nothing being loaded.
    bool IsLoaderIdle() const;
    std::size_t QueuedCount() const { return queued_.load(); }
    std::size_t UnloadListCount();
    std::size_t DeleteListCount();
    int32_t GetRunState(int index) const;
    bool IsDraining() const { return m_draining.load(); }

    // Settings for tests and tools: the processor count Start reads (0: the system's), the
    // limits of Stop, and when a request whose onLoad keeps failing is dropped.
    void OverrideProcessorCount(unsigned count) { processorOverride_ = count; }
    void SetStopTimings(uint32_t drainLimitMs, uint32_t pauseMs);
    void SetRetryLimit(int32_t failures, uint32_t minMs);

    int32_t NumThreads = kRegisteredNumThreads;

private:
    struct LoaderThreadRecord {
        int32_t index = 0;
        std::atomic<int32_t> runState{RUN_RUNNING};
        ResourceLoader* loader = nullptr;
    };
    struct CompletionRecord {
        INotify* notice;
        uint32_t data;
    };

    static void ThreadMain(void* parameter);
    void RunThread(LoaderThreadRecord& record);
    // Whether the thread is paused (and the loader not stopping, when paused threads drain).
    bool IsPaused(const LoaderThreadRecord& record) const;
    // Takes the oldest item and runs its load; false when the queue was empty or the thread has
    // been paused since it looked at the queue (it takes nothing then).
    bool RunOneItem(const LoaderThreadRecord& record);
    // Watches the queue for up to kLingerMicroseconds unless another thread watches already; true
    // once it holds an item.
    bool LingerForWork(const LoaderThreadRecord& record);
    // The fate of an item whose onLoad has answered; true when the item is done.
    bool SettleItem(LoadWorkItem* item, bool loaded, bool& unloadNow);
    // Drops the item: its notice is discarded, its reference to the object dropped.
    void FreeItem(LoadWorkItem* item);
    // A notice's destructor may take other locks (a script run waiting for its load takes the
    // script manager's), so notices dropped under the queue lock are only listed there and deleted
    // by DeleteDiscardedNotices once the lock is released.
    void DiscardNotice(INotify* notice);
    // Deletes the discarded notices; called without the queue lock held.
    void DeleteDiscardedNotices();
    enum class QueueResult { Deleted, Pending, Queued };
    // Load's work under the queue lock: Deleted when the object was deleted (reported unless
    // quiet), Pending when its request was queued or loading already or it is loaded, Queued when
    // a new request joined the queue (only then is a thread woken).
    QueueResult QueueLoad(ILoadable* object, INotify* notice, uint32_t data, bool quiet = false);
    void DropCancelled(ILoadable* object);
    // Marks the work item of a queued or loading object cancelled (the caller holds the queue
    // lock); true when the object was queued or loading. A parked request goes back to the queue,
    // where a thread drops it.
    bool CancelPending(ILoadable* object);
    // A waiting or failed request: parked, unless a wake-up came since a thread took it (then
    // queued again at once). The caller holds the queue lock.
    void Park(LoadWorkItem* item);
    // Counts a wake-up and queues every parked request again; the caller holds the queue lock.
    // True when some request went back to the queue.
    bool WakeParked();
    // WakeParked under the queue lock, then wakes the threads.
    void WakeAllParked();

    // Moves every completion record out of the queue, oldest first.
    std::vector<CompletionRecord> TakeNotices();
    void RunNotices();
    bool OverBudget(const Timer& stopwatch) const;
    void UnloadPass(const Timer& stopwatch);
    // Takes the delete list's objects that may go now off the list; the caller destroys them
    // once it has let go of the queue lock.
    std::vector<ILoadable*> DeletePass(const Timer& stopwatch);
    // True while a reference beyond the creation's and the delete list's holds the object.
    static bool IsHeld(const ILoadable* object);
    void Destroy(ILoadable* object);
    void RemoveFromUnloadList(ILoadable* object);
    void ReleaseUnloadList();

    uint64_t WakeGeneration();
    // Wakes idle threads at once instead of at their next poll.
    void Wake(bool everyThread = true);
    void WaitForWake(uint64_t seen, uint32_t ms);
    void SetRunStates(int32_t from, int32_t to);
    void EndThreads();

    ICriticalSection m_queueLock;
    ICriticalSection m_completionLock;
    std::deque<LoadWorkItem*> m_loadQueue;
    // Requests whose objects wait (for another load, for the main thread) or failed; guarded by the
    // queue lock.
    std::vector<LoadWorkItem*> m_parked;
    // Wake-ups of the parked requests so far.
    std::atomic<uint64_t> wakeups_{0};
    // Set by Resume: the next thread to look queues the parked requests again.
    std::atomic<bool> resumed_{false};
    // Appended by loader threads and taken whole by the main thread, so it stays in order.
    std::vector<CompletionRecord> m_completionQueue;
    std::vector<ILoadable*> m_unloadList;
    std::vector<ILoadable*> m_deleteList;
    std::vector<INotify*> m_discardedNotices;
    // Set while m_discardedNotices holds any, readable without the lock.
    std::atomic<bool> discarded_{false};
    std::atomic<int32_t> m_throttle{kDefaultThrottleMs};
    std::atomic<int32_t> m_busyCount{0};
    ThreadHandle m_threads[kThreadCount];
    LoaderThreadRecord m_threadRecords[kThreadCount];
    std::atomic<bool> m_final{false};
    std::atomic<bool> m_draining{false};

    // The queue's length, readable without the lock.
    std::atomic<std::size_t> queued_{0};
    // 1 while a thread watches the queue in LingerForWork: one new item needs no thread woken.
    std::atomic<int32_t> lingering_{0};
    // Items made and not yet freed (queued or being loaded): one count, so that the idle test
    // never sees an item between the queue and a thread.
    std::atomic<int32_t> outstanding_{0};
    // Set by Stop: paused threads take work too, so that the queue drains.
    std::atomic<bool> stopping_{false};
    // Set once shutdown is over: loadables deleted afterwards are destroyed at once.
    std::atomic<bool> closed_{false};
    std::atomic<int32_t> maxFailures_{kMaxLoadFailures};
    std::atomic<uint32_t> minRetryMs_{kMinRetryMs};
    unsigned processorOverride_ = 0;
    uint32_t stopDrainLimitMs_ = kStopDrainLimitMs;
    uint32_t stopPauseMs_ = kStopPauseMs;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    uint64_t wakeGeneration_ = 0;
};

} // namespace Tessaly
