#include "engine/runtime/threads/RendererTaskList.h"

#include "engine/runtime/threads/IRendererTask.h"
#include "platform/Thread.h"

#include <algorithm>

namespace Tessaly {

RendererTaskList::~RendererTaskList()
{
    RemoveAll();
}

bool RendererTaskList::AddRenderTask(IRendererTask* task)
{
    if (!task || Contains(task))
        return false;
    task->SetThread(StartThread(&IRendererTask::ThreadMain, task));
    tasks_.push_back({task, false});
    return true;
}

bool RendererTaskList::RemoveRenderTask(IRendererTask* task)
{
    auto it = std::find_if(tasks_.begin(), tasks_.end(), [task](const Entry& e) { return e.task == task; });
    if (it == tasks_.end())
        return false;
    tasks_.erase(it);
    task->Stop();
    task->Join();
    delete task;
    return true;
}

void RendererTaskList::RemoveAll()
{
    std::vector<Entry> leaving;
    leaving.swap(tasks_);
    // Stop them all before joining any, so that their passes end in parallel.
    for (Entry& entry : leaving)
        entry.task->Stop();
    for (Entry& entry : leaving) {
        entry.task->Join();
        delete entry.task;
    }
}

void RendererTaskList::WakeAll()
{
    for (Entry& entry : tasks_) {
        if (!entry.task->IsRunning())
            continue;
        entry.task->Wake();
        entry.woken = true;
    }
}

void RendererTaskList::JoinAll()
{
    // A woken task signals done at least once more even when it is stopped before its thread
    // takes the wake, so these waits always end.
    for (Entry& entry : tasks_) {
        if (!entry.woken)
            continue;
        entry.task->WaitDone();
        entry.woken = false;
    }
}

bool RendererTaskList::Contains(const IRendererTask* task) const
{
    return std::any_of(tasks_.begin(), tasks_.end(), [task](const Entry& e) { return e.task == task; });
}

} // namespace Tessaly
