// Marks of the terrain height reads in flight, one per thread, so that a rebuild can free the grid
// it replaced as soon as no read is under way. A read costs two plain stores to its thread's mark;
// the freeing side pays instead: a process-wide memory barrier (Linux membarrier) before it looks
// at the marks. Where that barrier is not available no mark ever counts as idle, and replaced grids
// are kept until their terrain goes.
#pragma once
#include <atomic>
#include <cstdint>

namespace Tessaly {

struct HeightReadMark {
    // Reads under way on the thread (reads may nest); written only by its thread.
    std::atomic<uint32_t> active{0};
    // Held by a live thread; a mark is reused after its thread ends.
    std::atomic<bool> taken{false};
};

class HeightReadMarks {
public:
    // The calling thread's mark, registered at its first read.
    static HeightReadMark& ThisThread()
    {
        HeightReadMark* mark = t_mark;
        return mark ? *mark : Register();
    }
    // True when no thread may be inside a read that began before this call: runs the barrier,
    // then reads every mark. False when the barrier is not available.
    static bool AllIdle();

private:
    static HeightReadMark& Register();
    // Constant-initialised, so a read reaches it without a thread-local init call.
    static constinit thread_local HeightReadMark* t_mark;
};

// One read: marks the thread busy for its lifetime. The terrain's grid pointer must be loaded
// after the scope began.
class HeightReadScope {
public:
    HeightReadScope() : mark_(HeightReadMarks::ThisThread()), before_(mark_.active.load(std::memory_order_relaxed))
    {
        mark_.active.store(before_ + 1, std::memory_order_relaxed);
        // Only the compiler is kept from moving the grid load above the store; the freeing side's
        // barrier orders the processor.
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~HeightReadScope()
    {
        mark_.active.store(before_, std::memory_order_release);
    }
    HeightReadScope(const HeightReadScope&) = delete;
    HeightReadScope& operator=(const HeightReadScope&) = delete;

private:
    HeightReadMark& mark_;
    // The count before this read: only this thread changes it, and nested reads end first.
    const uint32_t before_;
};

} // namespace Tessaly
