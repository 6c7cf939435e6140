#include "engine/runtime/threads/JobManager.h"

#include "engine/runtime/plugins/ProcessInstance.h"
#include "engine/runtime/threads/IThreadJob.h"
#include "platform/Thread.h"

#include <mutex>

namespace Tessaly {
namespace {

ProcessInstance<JobManager> g_jobManager;

} // namespace

JobManager::JobManager()
{
    for (Worker& worker : workers_) {
        worker.manager = this;
        worker.thread = StartThread(&JobManager::WorkerMain, &worker);
    }
    g_jobManager.Set(this);
}

JobManager::~JobManager()
{
    Shutdown();
    g_jobManager.Clear(this);
}

JobManager* JobManager::Instance()
{
    return g_jobManager.Get();
}

bool JobManager::HasCounter(int32_t group)
{
    // Negative numbers compare as large unsigned values, so they have no counter of their own.
    return uint32_t(group) < uint32_t(kGroupCount);
}

int32_t JobManager::CounterIndex(int32_t group)
{
    return HasCounter(group) ? group : 0;
}

bool JobManager::AddJob(IThreadJob* job)
{
    if (!job)
        return false;
    bool queued = false;
    {
        ScopedLock lock(queueLock_);
        if (!shuttingDown_) {
            ++counters_[0];
            job->group = 0;
            queue_.push_back(job);
            queued = true;
        }
    }
    if (!queued) {
        delete job;
        return false;
    }
    wake_.Set();
    return true;
}

void JobManager::OnJobTaken(int32_t group)
{
    ScopedLock lock(queueLock_);
    --counters_[CounterIndex(group)];
    taken_.notify_all();
}

void JobManager::WaitGroup(int32_t group)
{
    QueueLockRef lockRef{queueLock_};
    std::unique_lock<QueueLockRef> hold(lockRef);
    if (HasCounter(group))
        taken_.wait(hold, [this, group] { return counters_[group] == 0; });
    else
        taken_.wait(hold, [this] { return queue_.empty(); });
}

void JobManager::Shutdown()
{
    {
        QueueLockRef lockRef{queueLock_};
        std::unique_lock<QueueLockRef> hold(lockRef);
        shuttingDown_ = true;
        // The workers run everything still queued; nothing can be added any more.
        taken_.wait(hold, [this] { return queue_.empty(); });
    }
    StopWorkers();
}

bool JobManager::IsShuttingDown() const
{
    ScopedLock lock(queueLock_);
    return shuttingDown_;
}

int32_t JobManager::GroupCounter(int32_t group) const
{
    ScopedLock lock(queueLock_);
    return counters_[CounterIndex(group)];
}

std::size_t JobManager::QueuedJobs() const
{
    ScopedLock lock(queueLock_);
    return queue_.size();
}

IThreadJob* JobManager::TakeJob()
{
    ScopedLock lock(queueLock_);
    if (queue_.empty())
        return nullptr;
    IThreadJob* job = queue_.front();
    queue_.pop_front();
    OnJobTaken(job->group);
    // Several jobs queued back to back may have left a single wake signal: pass it on so that
    // another idle worker takes the next job at once.
    if (!queue_.empty())
        wake_.Set();
    return job;
}

void JobManager::WorkerMain(void* parameter)
{
    Worker& worker = *static_cast<Worker*>(parameter);
    JobManager& manager = *worker.manager;
    while (!worker.stop.load()) {
        IThreadJob* job = manager.TakeJob();
        if (!job) {
            // The signal is kept (not reset) before waiting, so a job queued since the empty
            // check is never missed.
            manager.wake_.WaitFor(kIdleWaitMs);
            continue;
        }
        job->Execute();
        delete job;
    }
    // One signal wakes one waiting worker: hand it on so the next stopping worker leaves at once.
    manager.wake_.Set();
}

void JobManager::StopWorkers()
{
    for (Worker& worker : workers_)
        worker.stop.store(true);
    wake_.Set();
    // Joining waits for jobs still running; a worker that shuts the manager down is not joined
    // by itself: it leaves its loop once its job returns.
    for (Worker& worker : workers_)
        if (worker.thread)
            worker.thread->Join();
}

} // namespace Tessaly
