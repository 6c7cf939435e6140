#include "engine/render/QueuedNotice.h"

#include "engine/render/Renderer.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/threads/CriticalSection.h"

namespace Tessaly {

bool QueuedNotice::Queue(PluginNode& owner, INotify& target)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer)
        return false;
    std::lock_guard<std::mutex> hold(lock_);
    if (queued_.load())
        return false;
    queued_.store(1);
    owner.AddRef();
    renderer->QueueNotification(&target);
    return true;
}

bool QueuedNotice::TakeRun()
{
    std::lock_guard<std::mutex> hold(lock_);
    return queued_.exchange(0) != 0;
}

bool QueuedNotice::Requeue(INotify& target)
{
    Renderer* renderer = Renderer::Instance();
    std::lock_guard<std::mutex> hold(lock_);
    if (!renderer || !queued_.load())
        return false;
    renderer->QueueNotification(&target);
    return true;
}

bool QueuedNotice::Drop(PluginNode& owner, INotify& target)
{
    Renderer* renderer = Renderer::Instance();
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!queued_.exchange(0))
            return false;
        // Only the list's lock: callers may hold the resource loader's queue lock.
        if (renderer)
            renderer->Notifications().RemoveOnRunningThread(&target);
    }
    // A run on the main thread may have taken the entry off the queue just before: it finds the
    // flag clear and leaves the object alone; elsewhere the reference goes once that run is over.
    const Application* application = Application::Instance();
    if (renderer && application && !application->IsMainThread()) {
        ScopedLock wait(renderer->Notifications().Lock());
    }
    owner.Release();
    return true;
}

} // namespace Tessaly
