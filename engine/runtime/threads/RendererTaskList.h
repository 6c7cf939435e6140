// The renderer's render tasks: starts each task's thread, wakes every task at the start of a frame
// and joins them before the frame ends; a task it lets go is stopped, joined and then freed.
#pragma once
#include <cstddef>
#include <vector>

namespace Tessaly {

class IRendererTask;

// Used by the main thread only. Owns every listed task.
class RendererTaskList {
public:
    RendererTaskList() = default;
    // Removes every task still listed.
    ~RendererTaskList();
    RendererTaskList(const RendererTaskList&) = delete;
    RendererTaskList& operator=(const RendererTaskList&) = delete;

    // Starts the task's thread and appends the task; the list owns it from now on. False (and
    // nothing done) for a null task or one already listed.
    bool AddRenderTask(IRendererTask* task);
    // Takes a listed task out of the list, stops it, waits for its thread to end (a pass in
    // progress finishes first) and deletes it. False, and the task untouched, when not listed.
    bool RemoveRenderTask(IRendererTask* task);
    // Removes every listed task: all are stopped first, then each is joined and deleted.
    void RemoveAll();

    // Start of the frame: wakes every listed task that is still running, in list order.
    void WakeAll();
    // End of the frame: waits, in list order, for every task woken since the last join to finish
    // its pass. A task stopped by other means is not woken, so the join never waits for it.
    void JoinAll();

    bool Contains(const IRendererTask* task) const;
    std::size_t Count() const { return tasks_.size(); }

private:
    struct Entry {
        IRendererTask* task;
        bool woken;
    };

    std::vector<Entry> tasks_;
};

} // namespace Tessaly
