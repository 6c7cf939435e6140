#include "engine/resource/ResourceLoader.h"

#include "engine/resource/ILoadable.h"
#include "engine/resource/INotify.h"
#include "engine/resource/LoadWorkItem.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

#include <algorithm>
#include <chrono>

namespace Tessaly {
namespace {

ProcessInstance<ResourceLoader> g_loader;

} // namespace

ResourceLoader::ResourceLoader()
{
    for (int i = 0; i < kThreadCount; ++i) {
        m_threadRecords[i].index = i;
        m_threadRecords[i].loader = this;
    }
    g_loader.Set(this);
}

ResourceLoader::~ResourceLoader()
{
    EndThreads();
    // From here on loadables deleted (also by the releases below) are destroyed at once, never
    // put on the lists being emptied.
    closed_.store(true);
    g_loader.Clear(this);
    std::deque<LoadWorkItem*> queue;
    queue.swap(m_loadQueue);
    queue.insert(queue.end(), m_parked.begin(), m_parked.end());
    m_parked.clear();
    for (LoadWorkItem* item : queue)
        FreeItem(item);
    for (const CompletionRecord& record : TakeNotices())
        delete record.notice;
    DeleteDiscardedNotices();
    ReleaseUnloadList();
    // Objects still waiting to be destroyed (a loader whose run never reached its shutdown
    // passes, e.g. a tree deleted without being started) are destroyed now, so that their
    // children and instances are deleted too; any they delete meanwhile go at once.
    std::vector<ILoadable*> doomed;
    doomed.swap(m_deleteList);
    for (ILoadable* object : doomed) {
        object->onDeleteList_ = false;
        Destroy(object);
    }
}

ResourceLoader* ResourceLoader::Instance()
{
    return g_loader.Get();
}

void ResourceLoader::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    Declare(key, "NumThreads", NumThreads, &ResourceLoader::SetNumThreadsCB);
    NumThreads = kRegisteredNumThreads;
}

void ResourceLoader::RegisterPlugins()
{
    SetPriority(-50);
}

void ResourceLoader::SetStopTimings(uint32_t drainLimitMs, uint32_t pauseMs)
{
    stopDrainLimitMs_ = drainLimitMs;
    stopPauseMs_ = pauseMs;
}

void ResourceLoader::SetRetryLimit(int32_t failures, uint32_t minMs)
{
    maxFailures_.store(failures);
    minRetryMs_.store(minMs);
}

// ---- Threads ---------------------------------------------------------------------------------

uint64_t ResourceLoader::WakeGeneration()
{
    std::lock_guard<std::mutex> lock(wakeMutex_);
    return wakeGeneration_;
}

void ResourceLoader::Wake(bool everyThread)
{
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        ++wakeGeneration_;
    }
    if (everyThread)
        wake_.notify_all();
    else if (queued_.load() > std::size_t(lingering_.load()))
        wake_.notify_one();  // no thread watching the queue takes the item
}

void ResourceLoader::WaitForWake(uint64_t seen, uint32_t ms)
{
    std::unique_lock<std::mutex> lock(wakeMutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return wakeGeneration_ != seen; });
}

void ResourceLoader::SetRunStates(int32_t from, int32_t to)
{
    for (LoaderThreadRecord& record : m_threadRecords) {
        int32_t expected = from;
        record.runState.compare_exchange_strong(expected, to);
    }
    Wake();
}

void ResourceLoader::SetNumThreadsCB(const SValue& value, int)
{
    NumThreads = std::clamp(value.ToInt(), 0, kThreadCount);
    // Only running and paused threads change; a thread that was told to stop stays stopping.
    for (LoaderThreadRecord& record : m_threadRecords) {
        const int32_t wanted = record.index >= NumThreads ? RUN_PAUSED : RUN_RUNNING;
        int32_t current = record.runState.load();
        while ((current == RUN_RUNNING || current == RUN_PAUSED) &&
               !record.runState.compare_exchange_weak(current, wanted)) {
        }
    }
    Wake();
}

void ResourceLoader::PauseAll()
{
    SetRunStates(RUN_RUNNING, RUN_PAUSED);
    platform::SleepMilliseconds(kPauseMs);
}

void ResourceLoader::ResumeAll()
{
    SetRunStates(RUN_PAUSED, RUN_RUNNING);
}

int32_t ResourceLoader::GetRunState(int index) const
{
    return index >= 0 && index < kThreadCount ? m_threadRecords[index].runState.load() : RUN_STOPPED;
}

void ResourceLoader::ThreadMain(void* parameter)
{
    LoaderThreadRecord* record = static_cast<LoaderThreadRecord*>(parameter);
    record->loader->RunThread(*record);
}

void ResourceLoader::RunThread(LoaderThreadRecord& record)
{
    uint64_t seen = WakeGeneration();
    while (record.runState.load() != RUN_STOP_REQUESTED) {
        if (resumed_.exchange(false))
            WakeAllParked();
        if (IsPaused(record) || queued_.load() == 0) {
            WaitForWake(seen, kIdlePollMs);
            seen = WakeGeneration();
            continue;
        }
        if (const int32_t throttle = m_throttle.load(); throttle > 0)
            platform::SleepMilliseconds(uint32_t(throttle));
        if (RunOneItem(record) && queued_.load() == 0)
            LingerForWork(record);
    }
    record.runState.store(RUN_STOPPED);
}

bool ResourceLoader::IsPaused(const LoaderThreadRecord& record) const
{
    return record.runState.load() == RUN_PAUSED && !stopping_.load();
}

bool ResourceLoader::LingerForWork(const LoaderThreadRecord& record)
{
    int32_t none = 0;
    if (!lingering_.compare_exchange_strong(none, 1))
        return false;
    // The count drops before the thread looks at the queue for the last time: an item queued
    // while it still counted is seen then (Wake reads the count after the queue grew).
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kLingerMicroseconds);
    while (record.runState.load() == RUN_RUNNING && queued_.load() == 0 && std::chrono::steady_clock::now() < until)
        platform::YieldProcessor();  // a busy machine's other threads run meanwhile
    lingering_.store(0);
    return queued_.load() != 0;
}

void ResourceLoader::FreeItem(LoadWorkItem* item)
{
    outstanding_.fetch_sub(1);
    DiscardNotice(item->notice);
    item->object->Release();
    delete item;
}

void ResourceLoader::DiscardNotice(INotify* notice)
{
    if (!notice)
        return;
    ScopedLock lock(m_queueLock);
    m_discardedNotices.push_back(notice);
    discarded_.store(true);
}

void ResourceLoader::DeleteDiscardedNotices()
{
    // Most calls find nothing: they skip the queue lock. A notice discarded meanwhile is deleted
    // by a later call.
    if (!discarded_.load())
        return;
    std::vector<INotify*> notices;
    {
        ScopedLock lock(m_queueLock);
        notices.swap(m_discardedNotices);
        discarded_.store(false);
    }
    for (INotify* notice : notices)
        delete notice;
}

void ResourceLoader::DropCancelled(ILoadable* object)
{
    object->ExchangeLoadingState(LS_NONE);
    object->onLoadCancelled();
    object->SetLoadableWork(nullptr);
}

bool ResourceLoader::CancelPending(ILoadable* object)
{
    const int32_t state = object->GetLoadingState();
    if (state != LS_QUEUED && state != LS_LOADING)
        return false;
    LoadWorkItem* item = object->GetLoadableWork();
    if (!item)
        return true;
    item->cancelled = true;
    if (item->parked) {
        m_parked.erase(std::find(m_parked.begin(), m_parked.end(), item));
        item->parked = false;
        Enqueue(item);
    }
    return true;
}

void ResourceLoader::Park(LoadWorkItem* item)
{
    if (item->wakeupsSeen != wakeups_.load()) {
        Enqueue(item);
        return;
    }
    // Still queued for everyone who asks: only no thread takes it until a wake-up.
    item->object->ExchangeLoadingState(LS_QUEUED);
    item->parked = true;
    m_parked.push_back(item);
}

bool ResourceLoader::WakeParked()
{
    wakeups_.fetch_add(1);
    if (m_parked.empty())
        return false;
    std::vector<LoadWorkItem*> parked;
    parked.swap(m_parked);
    for (LoadWorkItem* item : parked) {
        item->parked = false;
        Enqueue(item);
    }
    return true;
}

void ResourceLoader::Resume(ILoadable* object)
{
    if (!object)
        return;
    // No lock here: the caller may hold locks (the notification queue's) that are taken under
    // the queue lock. A load still running sees the count and is not parked; a thread woken here
    // queues the parked requests again.
    wakeups_.fetch_add(1);
    resumed_.store(true);
    Wake();
}

void ResourceLoader::WakeAllParked()
{
    bool queued = false;
    {
        ScopedLock lock(m_queueLock);
        queued = WakeParked();
    }
    if (queued)
        Wake();
}

std::size_t ResourceLoader::ParkedCount()
{
    ScopedLock lock(m_queueLock);
    return m_parked.size();
}

bool ResourceLoader::RunOneItem(const LoaderThreadRecord& record)
{
    LoadWorkItem* item = nullptr;
    {
        ScopedLock lock(m_queueLock);
        // The pause is looked at again under the queue lock: a thread that saw work before
        // PauseAll and was held up past its sleep (the throttle, a busy machine) must not take an
        // item queued after the pause, which its caller expects to wait until ResumeAll.
        if (m_loadQueue.empty() || IsPaused(record))
            return false;
        item = m_loadQueue.front();
        m_loadQueue.pop_front();
        m_busyCount.fetch_add(1);
        queued_.fetch_sub(1);
        if (item->cancelled || item->object->GetLoadingState() != LS_QUEUED) {
            DropCancelled(item->object);
            FreeItem(item);
            item = nullptr;
        } else {
            item->object->ExchangeLoadingState(LS_LOADING);
            item->wakeupsSeen = wakeups_.load();
        }
    }
    if (!item) {
        DeleteDiscardedNotices();
        m_busyCount.fetch_sub(1);
        return true;
    }
    ILoadable* object = item->object;
    const bool loaded = object->onLoad();
    bool unloadNow = false;
    bool done = false;
    bool woken = false;
    {
        ScopedLock lock(m_queueLock);
        done = SettleItem(item, loaded, unloadNow);
        if (done && !unloadNow) {
            object->SetLoadableWork(nullptr);
            FreeItem(item);
        }
        // A load that ended may be the one a parked request waits for (an instance's master).
        woken = done && WakeParked();
    }
    if (woken)
        Wake();
    else if (!done)
        Wake(false);  // queued again
    if (unloadNow) {
        // A load cancelled while it ran: the object is unloaded again. This runs without the
        // queue lock (the object's Unload takes instance locks); the item stays attached until
        // then, so the main thread does not destroy the object meanwhile.
        object->Unload();
        ScopedLock lock(m_queueLock);
        object->SetLoadableWork(nullptr);
        FreeItem(item);
    }
    DeleteDiscardedNotices();
    m_busyCount.fetch_sub(1);
    return true;
}

bool ResourceLoader::SettleItem(LoadWorkItem* item, bool loaded, bool& unloadNow)
{
    ILoadable* object = item->object;
    const bool waiting = object->TakeWaitingForLoad();
    if (!loaded && !item->cancelled && waiting) {
        // Waiting for another object's load or for the main thread is no failure: it waits as long
        // as that takes, parked.
        Park(item);
        return false;
    }
    if (!loaded && !item->cancelled) {
        const uint32_t now = uint32_t(Timer::TickCount());
        if (item->failures++ == 0)
            item->firstFailureMs = now;
        if (item->failures < maxFailures_.load() || now - item->firstFailureMs < minRetryMs_.load()) {
            // Asked again after a wake-up: what it failed on (a device object the main thread
            // releases, a file another load writes) does not change while the thread spins.
            Park(item);
            return false;
        }
        TESSALY_LOG_ERROR("%s (%s) failed to load %i times in %u ms; the load is dropped", object->GetName().c_str(),
                          object->GetTypeNameText().c_str(), int(item->failures), now - item->firstFailureMs);
        DropCancelled(object);
        return true;
    }
    if (!loaded) {
        DropCancelled(object);
        return true;
    }
    if (item->cancelled) {
        unloadNow = true;
        return true;
    }
    if (item->notice) {
        ScopedLock lock(m_completionLock);
        m_completionQueue.push_back({item->notice, item->data});
        item->notice = nullptr;
    }
    return true;
}

void ResourceLoader::Start()
{
    if (IsRunning())
        return;
    PluginNode::Start();
    const unsigned processors = processorOverride_ ? processorOverride_ : platform::ProcessorCount();
    stopping_.store(false);
    closed_.store(false);
    for (int i = 0; i < kThreadCount; ++i) {
        m_threadRecords[i].runState.store(RUN_RUNNING);
        m_threads[i] = StartThread(&ResourceLoader::ThreadMain, &m_threadRecords[i]);
        SetThreadAboveNormal(*m_threads[i]);
        SetThreadIdealCpu(*m_threads[i], unsigned(i) % processors);
    }
    platform::RaiseCurrentThreadPriority();
    m_draining.store(false);
    m_final.store(false);
    SetNumThreadsCB(SValue(int32_t(std::min(2u * processors, unsigned(kThreadCount)))), 0);
}

void ResourceLoader::EndThreads()
{
    SetRunStates(RUN_RUNNING, RUN_STOP_REQUESTED);
    SetRunStates(RUN_PAUSED, RUN_STOP_REQUESTED);
    for (ThreadHandle& thread : m_threads)
        thread.reset();  // joins
}

void ResourceLoader::Stop()
{
    bool threads = false;
    for (const ThreadHandle& thread : m_threads)
        threads = threads || thread != nullptr;
    stopping_.store(true);
    Wake();
    // Paused threads drain the queue too; a queue that still does not drain in time is left to
    // onAllPluginsUninit, which drops it.
    // A load that fails goes back to the queue, so the loads in flight count as well.
    // The main thread waits here instead of stepping frames: each wait stands for a frame's
    // wake-up of the parked requests.
    const uint32_t start = platform::MillisecondTicks();
    while (threads && !IsLoaderIdle() && platform::MillisecondTicks() - start < stopDrainLimitMs_) {
        WakeAllParked();
        platform::SleepMilliseconds(kStopStepMs);
    }
    if (!IsLoaderIdle())
        TESSALY_LOG_WARNING("%i loads are still queued; they are dropped at shutdown", int(outstanding_.load()));
    SetRunStates(RUN_RUNNING, RUN_STOP_REQUESTED);
    SetRunStates(RUN_PAUSED, RUN_STOP_REQUESTED);
    platform::SleepMilliseconds(stopPauseMs_);
    TESSALY_LOG_INFO("Waiting for loading threads");
    for (int i = 0; i < kThreadCount; ++i) {
        if (!m_threads[i])
            continue;
        while (m_threadRecords[i].runState.load() != RUN_STOPPED)
            platform::SleepMilliseconds(kStopStepMs);
        m_threads[i].reset();
    }
}

// ---- Requests --------------------------------------------------------------------------------

void ResourceLoader::Enqueue(LoadWorkItem* item)
{
    item->object->SetLoadableWork(item);
    item->object->ExchangeLoadingState(LS_QUEUED);
    m_loadQueue.push_back(item);
    queued_.fetch_add(1);
}

void ResourceLoader::RemoveFromUnloadList(ILoadable* object)
{
    auto it = std::find(m_unloadList.begin(), m_unloadList.end(), object);
    if (it != m_unloadList.end())
        m_unloadList.erase(it);
    object->onUnloadList_ = false;
}

void ResourceLoader::Load(ILoadable* object, INotify* notice, uint32_t data)
{
    if (!object || object->GetLoadingState() == LS_LOADED || closed_.load()) {
        delete notice;
        return;
    }
    QueueResult result = QueueResult::Pending;
    {
        ScopedLock lock(m_queueLock);
        result = QueueLoad(object, notice, data);
    }
    // Once the queue lock is let go: the threads woken take it first thing.
    if (result == QueueResult::Queued)
        Wake(false);  // one new item: one idle thread is enough
    DeleteDiscardedNotices();
}

bool ResourceLoader::LoadUnlessDeleted(ILoadable* object)
{
    if (!object || object->GetLoadingState() == LS_LOADED || closed_.load())
        return object && !object->IsDeleted();
    QueueResult result = QueueResult::Pending;
    {
        // The deletion mark and the queue are read under the queue lock, which a Delete takes to
        // cancel a queued load after it has marked the object: either the mark is seen here, or
        // the load queued here is cancelled there.
        ScopedLock lock(m_queueLock);
        result = QueueLoad(object, nullptr, 0, true);
    }
    if (result == QueueResult::Queued)
        Wake(false);
    DeleteDiscardedNotices();
    return result != QueueResult::Deleted;
}

void ResourceLoader::LoadAll(const std::vector<ILoadable*>& objects)
{
    if (closed_.load())
        return;
    std::size_t queued = 0;
    {
        ScopedLock lock(m_queueLock);
        for (ILoadable* object : objects)
            if (object && object->GetLoadingState() != LS_LOADED &&
                QueueLoad(object, nullptr, 0) == QueueResult::Queued)
                ++queued;
    }
    if (queued > 0)
        Wake(false);  // one wake-up for the batch
    DeleteDiscardedNotices();
}

ResourceLoader::QueueResult ResourceLoader::QueueLoad(ILoadable* object, INotify* notice, uint32_t data,
                                                      bool quiet)
{
    const int32_t state = object->GetLoadingState();
    if (state == LS_LOADED || state == LS_QUEUED || state == LS_LOADING) {
        LoadWorkItem* item = object->GetLoadableWork();
        if (item && item->cancelled) {
            item->cancelled = false;  // the load goes on; its first notice stays
            DiscardNotice(notice);
        } else if (item) {
            if (item->notice != notice)
                DiscardNotice(item->notice);
            item->notice = notice;
            item->data = data;
        } else if (state == LS_LOADED) {
            DiscardNotice(notice);
        } else {
            TESSALY_LOG_ERROR_AT("Tessaly::ResourceLoader::Load(441)", "res->m_loadableWork == NULL");
            object->ExchangeLoadingState(LS_NONE);
            DiscardNotice(notice);
        }
        return QueueResult::Pending;
    }
    if (object->onUnloadList_) {
        RemoveFromUnloadList(object);
        object->SwapWithPreviousState();
        object->Release();
    }
    if (object->onDeleteList_ || object->IsDeleted()) {
        if (!quiet)
            TESSALY_LOG_ERROR_AT("Tessaly::ResourceLoader::Load(468)", "Trying to load a deleted resource");
        DiscardNotice(notice);
        return QueueResult::Deleted;
    }
    if (object->GetLoadingState() == LS_LOADED) {
        DiscardNotice(notice);
        return QueueResult::Pending;
    }
    object->AddRef();
    outstanding_.fetch_add(1);
    Enqueue(new LoadWorkItem{object, false, notice, data, 0, 0});
    return QueueResult::Queued;
}

void ResourceLoader::Unload(ILoadable* object, INotify* notice, uint32_t)
{
    delete notice;  // only the object is read
    if (!object)
        return;
    ScopedLock lock(m_queueLock);
    if (CancelPending(object))
        return;
    if (object->onUnloadList_)
        return;
    if (object->onDeleteList_) {
        TESSALY_LOG_INFO_AT("Tessaly::ResourceLoader::Unload(501)", "Resource %s (%s) already in DeleteList",
                      object->GetName().c_str(), object->GetTypeNameText().c_str());
        return;
    }
    if (closed_.load()) {
        object->onUnload();
        return;
    }
    object->AddRef();
    object->ExchangeLoadingState(LS_UNLOADING);
    m_unloadList.push_back(object);
    object->onUnloadList_ = true;
}

void ResourceLoader::Delete(ILoadable* object, INotify* notice, uint32_t)
{
    delete notice;  // only the object is read
    if (!object)
        return;
    if (closed_.load()) {
        object->DestroyNow();
        return;
    }
    // The object's own Unload cancels a pending load or puts a loaded object on the unload list.
    // It runs before the queue lock is taken: it takes the object's instance lock, and the main
    // thread's passes take instance locks while they hold the queue lock.
    object->Unload();
    ScopedLock lock(m_queueLock);
    CancelPending(object);
    if (object->onDeleteList_)
        return;
    object->AddRef();
    m_deleteList.push_back(object);
    object->onDeleteList_ = true;
}

void ResourceLoader::Cancel(ILoadable* object)
{
    if (!object)
        return;
    ScopedLock lock(m_queueLock);
    CancelPending(object);
}

bool ResourceLoader::IsPending(ILoadable* object)
{
    if (!object)
        return false;
    // The full lock, not the freeze: loader threads take this lock all the time, and a freeze
    // must never overlap one of their holds.
    ScopedLock lock(m_queueLock);
    const int32_t state = object->GetLoadingState();
    return state == LS_QUEUED || state == LS_LOADING || object->GetLoadableWork() || object->onUnloadList_ ||
           object->onDeleteList_;
}

bool ResourceLoader::IsCancelled(ILoadable* object)
{
    if (!object)
        return false;
    ScopedLock lock(m_queueLock);
    LoadWorkItem* item = object->GetLoadableWork();
    return item && item->cancelled;
}

bool ResourceLoader::IsLoaderIdle() const
{
    return outstanding_.load() == 0;
}

std::size_t ResourceLoader::UnloadListCount()
{
    ScopedLock lock(m_queueLock);
    return m_unloadList.size();
}

std::size_t ResourceLoader::DeleteListCount()
{
    ScopedLock lock(m_queueLock);
    return m_deleteList.size();
}

// ---- Main-thread passes ----------------------------------------------------------------------

std::vector<ResourceLoader::CompletionRecord> ResourceLoader::TakeNotices()
{
    std::vector<CompletionRecord> records;
    ScopedLock lock(m_completionLock);
    records.swap(m_completionQueue);
    return records;
}

void ResourceLoader::RunNotices()
{
    for (const CompletionRecord& record : TakeNotices())
        record.notice->Notify(record.data);
}

bool ResourceLoader::OverBudget(const Timer& stopwatch) const
{
    return !m_draining.load() && !m_final.load() && stopwatch.GetElapsedMicroseconds() >= kFrameBudgetMicroseconds;
}

void ResourceLoader::Update()
{
    Timer stopwatch;  // started by its construction
    // The next frame: the requests waiting for the main thread look again.
    WakeAllParked();
    RunNotices();
    std::vector<ILoadable*> doomed;
    {
        ScopedLock lock(m_queueLock);
        UnloadPass(stopwatch);
        doomed = DeletePass(stopwatch);
    }
    // Destroyed once the queue lock is let go: an object's onDelete may run the renderer's queued
    // device work (a shader waits for its variants' builds), which makes resources through the
    // plug-in lock, and a plug-in replacement holds that lock while it deletes the node it replaces.
    for (ILoadable* object : doomed)
        Destroy(object);
}

void ResourceLoader::UnloadPass(const Timer& stopwatch)
{
    std::vector<ILoadable*> list;
    list.swap(m_unloadList);
    for (ILoadable* object : list)
        object->onUnloadList_ = false;
    for (ILoadable* object : list) {
        // The work item first: while a thread holds the object, its instance lock is not touched.
        // An object that a running load reads (an instance's, cancelled or not) waits for it; the
        // threads start no load while this pass holds the queue lock, so none starts before
        // onUnload has ended.
        bool back = !object->IsIdle() || object->GetLoadingState() != LS_UNLOADING ||
                    !ILoadable::AllInstancesIdle(object, 0) || object->IsReadByRunningLoad();
        back = back || OverBudget(stopwatch);
        if (back) {
            m_unloadList.push_back(object);
            object->onUnloadList_ = true;
            continue;
        }
        TESSALY_LOG_DEBUG("Unloading %s", object->GetName().c_str());
        object->onUnload();
        // A reload asked for before the object was deleted is dropped with it.
        if (object->IsReloadPending() && !m_draining.load() && !object->IsDeleted())
            Load(object, nullptr, 0);
        object->Release();
    }
}

std::vector<ILoadable*> ResourceLoader::DeletePass(const Timer& stopwatch)
{
    std::vector<ILoadable*> doomed;
    std::vector<ILoadable*> list;
    list.swap(m_deleteList);
    for (ILoadable* object : list)
        object->onDeleteList_ = false;
    for (ILoadable* object : list) {
        if (m_final.load()) {
            doomed.push_back(object);
            continue;
        }
        // An object whose load is still queued or running on a thread is never destroyed: its
        // onUnload and onDelete must not run beside its onLoad. Nor is one that a running load
        // reads (a level's terrain reads its level), whatever the queue holds, nor one that a
        // holder still counts: holders let go of objects marked deleted.
        bool back = object->onUnloadList_ || object->GetLoadableWork() != nullptr || IsHeld(object) ||
                    object->IsReadByRunningLoad();
        if (!back) {
            const bool busy = !object->IsUnused() || object->GetLoadingState() == LS_LOADING ||
                              !ILoadable::AllInstancesIdle(object, 0);
            back = busy && (queued_.load() != 0 || OverBudget(stopwatch));
        }
        if (back) {
            m_deleteList.push_back(object);
            object->onDeleteList_ = true;
            continue;
        }
        doomed.push_back(object);
    }
    return doomed;
}

bool ResourceLoader::IsHeld(const ILoadable* object)
{
    return object->GetRefCount() > kOwnReferences;
}

void ResourceLoader::Destroy(ILoadable* object)
{
    object->DestroyNow();
    object->Release();  // the list's reference
}

void ResourceLoader::ReleaseUnloadList()
{
    for (ILoadable* object : m_unloadList) {
        object->onUnloadList_ = false;
        object->Release();
    }
    m_unloadList.clear();
}

void ResourceLoader::onAllPluginsUninit()
{
    {
        ScopedLock lock(m_queueLock);
        WakeParked();
        while (!m_loadQueue.empty()) {
            LoadWorkItem* item = m_loadQueue.front();
            m_loadQueue.pop_front();
            queued_.fetch_sub(1);
            ILoadable* object = item->object;
            object->SetLoadableWork(nullptr);
            object->ExchangeLoadingState(LS_NONE);
            // Its owner may have deleted it already, its load still queued (the tree's Stop deletes
            // the scenes' objects before this pass): deleted once only.
            if (!object->IsDeleted())
                object->Delete();
            FreeItem(item);
        }
    }
    DeleteDiscardedNotices();
    m_draining.store(true);
    for (int pass = 0; pass < kDrainPasses && DeleteListCount() != 0; ++pass)
        Update();
    if (const std::size_t left = DeleteListCount()) {
        TESSALY_LOG_INFO_AT("Tessaly::ResourceLoader::onAllPluginsUninit(364)", "Leaks detected: %i", int(left));
        ScopedLock lock(m_queueLock);
        for (const ILoadable* object : m_deleteList)
            TESSALY_LOG_DEBUG("Still held: %s (%s), %i references", object->GetName().c_str(),
                              object->GetTypeNameText().c_str(), int(object->GetRefCount()));
    }
    m_final.store(true);
    // Destroying an object may delete the instances it held, which join the list again.
    for (int pass = 0; pass < kDrainPasses && DeleteListCount() != 0; ++pass)
        Update();
    for (const CompletionRecord& record : TakeNotices())
        delete record.notice;
    DeleteDiscardedNotices();
    ScopedLock lock(m_queueLock);
    for (ILoadable* object : m_unloadList)
        object->onUnload();
    ReleaseUnloadList();
    closed_.store(true);
}

} // namespace Tessaly
