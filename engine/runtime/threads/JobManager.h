// The plug-in that runs small background jobs on four worker threads, with per-group counters of
// queued jobs that other threads can wait on.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "engine/runtime/threads/Threads.h"
#include "platform/Event.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace Tessaly {

class IThreadJob;

class JobManager : public PluginNode {
    TESSALY_CLASS(JobManager)

public:
    static constexpr int kWorkerCount = 4;
    // Groups 0-254 have counters; jobs of any other group number count in group 0.
    static constexpr int32_t kGroupCount = 255;
    // An idle worker looks at the queue at least this often, even without a wake signal.
    static constexpr uint32_t kIdleWaitMs = 32;

    // Starts the four workers.
    JobManager();
    // Shuts down (when not done already): queued jobs run, the workers are joined.
    ~JobManager() override;

    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "JobManager"; }

    // The manager constructed last; null once it is destroyed.
    static JobManager* Instance();

    // Files the job under group 0 and queues it for the workers, which run it once and delete it.
    // Once shutdown has begun (and for a null job) the job is not queued: it is deleted at once,
    // without running, and the result is false. True when the job was queued. Virtual so that a
    // test can stand in a manager that refuses.
    virtual bool AddJob(IThreadJob* job);
    // Lowers the counter of a group by one; groups outside 0-254 count in group 0.
    void OnJobTaken(int32_t group);
    // For groups 0-254, waits until no job of that group is queued; for any other group number,
    // until the queue is empty. Jobs already taken by a worker may still be running.
    void WaitGroup(int32_t group);
    // Refuses new jobs, lets the workers run every queued job, then stops and joins the workers.
    // When it returns no job is queued or running. Calling it again does nothing more.
    void Shutdown();

    bool IsShuttingDown() const;
    // The number of queued jobs counted in a group (groups outside 0-254 read group 0).
    int32_t GroupCounter(int32_t group) const;
    std::size_t QueuedJobs() const;

private:
    struct Worker {
        JobManager* manager = nullptr;
        std::atomic<bool> stop{false};
        ThreadHandle thread;
    };

    // Adapts the queue lock to the standard lock interface for the condition variable.
    struct QueueLockRef {
        ICriticalSection& cs;
        void lock() { cs.Lock(); }
        void unlock() { cs.Unlock(); }
    };

    static void WorkerMain(void* parameter);
    static bool HasCounter(int32_t group);
    static int32_t CounterIndex(int32_t group);
    // Removes and returns the front job, or null when the queue is empty.
    IThreadJob* TakeJob();
    void StopWorkers();

    std::deque<IThreadJob*> queue_;
    // Guards the queue, the counters and the shutting-down flag.
    mutable ICriticalSection queueLock_;
    // Signalled whenever a job leaves the queue; group waits and the shutdown drain wait on it.
    std::condition_variable_any taken_;
    std::array<int32_t, kGroupCount> counters_{};
    // Auto-reset, created signalled; set after every queued job.
    platform::Event wake_{false, true};
    bool shuttingDown_ = false;
    std::array<Worker, kWorkerCount> workers_;
};

} // namespace Tessaly
