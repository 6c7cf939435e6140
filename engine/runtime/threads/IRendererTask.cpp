#include "engine/runtime/threads/IRendererTask.h"

#include "platform/Thread.h"

#include <utility>

namespace Tessaly {

IRendererTask::~IRendererTask()
{
    if (thread_) {
        Stop();
        thread_->Join();
    }
}

void IRendererTask::SetThread(ThreadHandle thread)
{
    thread_ = std::move(thread);
}

void IRendererTask::Wake()
{
    start_.Set();
}

void IRendererTask::WaitDone()
{
    // The done event resets itself when this wait takes it.
    done_.Wait();
}

void IRendererTask::Stop()
{
    running_.store(false);
    start_.Set();
}

void IRendererTask::Join()
{
    if (thread_)
        thread_->Join();
}

void IRendererTask::ThreadMain(void* parameter)
{
    IRendererTask& task = *static_cast<IRendererTask*>(parameter);
    // Every wake the thread takes is answered by a done signal, and the thread leaves only after
    // a wake in which it found the task stopped (Stop always wakes it). So a wake that races with
    // a Stop still gets its done signal and the join that waits for it always ends. The task list
    // that stopped the task joins this thread and then deletes the task.
    for (;;) {
        task.start_.Wait();
        const bool running = task.IsRunning();
        if (running)
            task.Run();
        task.done_.Set();
        if (!running)
            return;
    }
}

} // namespace Tessaly
