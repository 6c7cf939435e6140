#include "platform/Thread.h"

#include "platform/CrashSignals.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <linux/membarrier.h>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace platform {

uint32_t CurrentThreadId()
{
    thread_local uint32_t id = uint32_t(syscall(SYS_gettid));
    return id;
}

void YieldProcessor()
{
    sched_yield();
}

namespace {

// Counts the priority changes made through this file: a thread reads its own priority again only
// after one, not at every yield (the main thread yields after a dozen lock takes a frame).
std::atomic<uint32_t> g_priorityChanges{0};

// Whether the calling thread runs above normal (a nice value below 0).
bool CurrentThreadRaised()
{
    thread_local uint32_t readAt = ~0u;
    thread_local bool raised = false;
    const uint32_t changes = g_priorityChanges.load(std::memory_order_acquire);
    if (changes != readAt) {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, CurrentThreadId());
        raised = errno == 0 && nice < 0;
        readAt = changes;
    }
    return raised;
}

} // namespace

bool YieldToOwnPriority()
{
    // The kernel has no yield limited to a priority: a raised thread does not yield at all, and
    // shares its processor with its own kind by the scheduler's fair share.
    if (CurrentThreadRaised())
        return false;
    sched_yield();
    return true;
}

void SwitchToOtherThread()
{
    sched_yield();
}

void SleepMilliseconds(uint32_t ms)
{
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

namespace {

long Membarrier(int command)
{
    return syscall(SYS_membarrier, command, 0, 0);
}

} // namespace

bool ProcessWideBarrierAvailable()
{
    static const bool ready = [] {
        const long commands = Membarrier(MEMBARRIER_CMD_QUERY);
        return commands >= 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
               Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    }();
    return ready;
}

bool ProcessWideBarrier()
{
    return ProcessWideBarrierAvailable() && Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0;
}

unsigned ProcessorCount()
{
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

struct Thread::State {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable started;
    uint32_t id = 0;
    unsigned idealProcessor = 0;
};

Thread::Thread(std::function<void()> body) : state_(std::make_unique<State>())
{
    State* s = state_.get();
    s->thread = std::thread([s, body = std::move(body)] {
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->id = CurrentThreadId();
        }
        s->started.notify_all();
        // A stack overflow on this thread can still be reported.
        ThreadSignalStack signalStack;
        body();
    });
}

Thread::~Thread()
{
    // A thread that ends by destroying its own handle cannot join itself: let it run out.
    if (state_->thread.joinable() && state_->thread.get_id() == std::this_thread::get_id())
        state_->thread.detach();
    Join();
}

void Thread::Join()
{
    if (state_->thread.joinable() && state_->thread.get_id() != std::this_thread::get_id())
        state_->thread.join();
}

bool Thread::Joinable() const
{
    return state_->thread.joinable();
}

uint32_t Thread::Id() const
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->started.wait(lock, [this] { return state_->id != 0; });
    return state_->id;
}

namespace {
// Above normal is a little over the normal priority; a nice value of -2 is the nearest equivalent.
// Without the privilege to lower it the thread keeps its priority.
bool RaiseThreadPriority(uint32_t threadId)
{
    const bool raised = setpriority(PRIO_PROCESS, threadId, -2) == 0;
    g_priorityChanges.fetch_add(1, std::memory_order_release);
    return raised;
}
} // namespace

bool RaiseCurrentThreadPriority()
{
    return RaiseThreadPriority(CurrentThreadId());
}

bool Thread::SetAboveNormalPriority()
{
    return RaiseThreadPriority(Id());
}

void Thread::SetIdealProcessor(unsigned index)
{
    state_->idealProcessor = index;
}

unsigned Thread::IdealProcessor() const
{
    return state_->idealProcessor;
}

} // namespace platform
