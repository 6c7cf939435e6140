// Threads with best-effort priority and processor hints, thread ids, yields and sleeps.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Id of the calling thread (the kernel's thread id; never 0).
uint32_t CurrentThreadId();
// Gives up the processor to any ready thread (the "Sleep(0)" yield).
void YieldProcessor();
// Gives up the processor only to a ready thread of the calling thread's priority or higher, as
// Windows' Sleep(0) does: a thread raised above normal goes on at once beside work of normal
// priority, to which the kernel's yield would hand the rest of its time slice (a frame that
// yields a dozen times then lasts a dozen slices of other work on a busy machine). A thread at
// normal priority yields as YieldProcessor does. True when it yielded.
bool YieldToOwnPriority();
// Gives up the rest of the time slice to another thread.
void SwitchToOtherThread();
void SleepMilliseconds(uint32_t ms);
unsigned ProcessorCount();
// Raises the calling thread's priority above normal; false when the system refused.
bool RaiseCurrentThreadPriority();
// Whether ProcessWideBarrier works here; the first call registers the process for it.
bool ProcessWideBarrierAvailable();
// A full memory barrier on every running thread of the process (Linux's expedited membarrier),
// so that a thread's side of a handshake needs only a compiler barrier, and the other side pays
// this once. False when the system offers none: then nothing happened.
bool ProcessWideBarrier();

// A joinable thread that starts at once. Destroying a still-joinable thread joins it.
class Thread {
public:
    explicit Thread(std::function<void()> body);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void Join();
    bool Joinable() const;
    // The kernel id of the thread; valid once the thread has started running (waits for that).
    uint32_t Id() const;

    // Raises the thread's priority above normal; false when the system refused (no privilege).
    bool SetAboveNormalPriority();
    // Records the processor the thread would best run on. Linux has no soft preference, so this
    // is a hint only: the thread is not pinned.
    void SetIdealProcessor(unsigned index);
    unsigned IdealProcessor() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform
