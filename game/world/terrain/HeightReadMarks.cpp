/*
 * Keeps the table of marks behind the read scopes. A thread's first read takes a free mark or
 * grows the table, under the lock; the thread's end gives the mark back without it, and AllIdle
 * walks the table under the lock.
 */
#include "game/world/terrain/HeightReadMarks.h"

#include "platform/Thread.h"

#include <deque>
#include <mutex>

namespace Tessaly {

constinit thread_local HeightReadMark* HeightReadMarks::t_mark = nullptr;

namespace {

struct MarkTable {
    std::mutex lock;
    // A deque keeps every mark where it is while the table grows.
    std::deque<HeightReadMark> marks;
};

MarkTable& Marks()
{
    static MarkTable* table = new MarkTable();  // outlives every thread's end
    return *table;
}

// Gives the thread's mark back when the thread ends.
struct MarkRelease {
    HeightReadMark* mark = nullptr;
    ~MarkRelease()
    {
        if (mark) {
            mark->active.store(0, std::memory_order_release);
            mark->taken.store(false, std::memory_order_release);
        }
    }
};
thread_local MarkRelease t_release;

} // namespace

HeightReadMark& HeightReadMarks::Register()
{
    MarkTable& table = Marks();
    std::lock_guard<std::mutex> hold(table.lock);
    HeightReadMark* mark = nullptr;
    for (HeightReadMark& free : table.marks)
        if (!free.taken.load(std::memory_order_acquire)) {
            mark = &free;
            break;
        }
    if (!mark)
        mark = &table.marks.emplace_back();
    mark->taken.store(true, std::memory_order_relaxed);
    t_mark = mark;
    // Using t_release here also makes sure that its destructor runs when this thread ends.
    t_release.mark = mark;
    return *mark;
}

bool HeightReadMarks::AllIdle()
{
    // The barrier must come before the look at the marks: readers store active with relaxed order,
    // so a fresh store could otherwise be missed.
    if (!platform::ProcessWideBarrier())
        return false;
    MarkTable& table = Marks();
    std::lock_guard<std::mutex> hold(table.lock);
    for (const HeightReadMark& mark : table.marks)
        if (mark.active.load(std::memory_order_acquire))
            return false;
    return true;
}

} // namespace Tessaly
