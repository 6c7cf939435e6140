// Where render tasks run. The registered renderer hosts them when there is one; while no renderer
// is registered the application keeps its own task list and wakes and joins it once per frame.
// Main thread only.
#pragma once

namespace Tessaly {

class IRendererTask;

class IRenderTaskHost {
public:
    virtual ~IRenderTaskHost() = default;
    // Starts the task's thread and lists it; the host owns the task from now on. False (nothing
    // done) for a null task or one already listed.
    virtual bool AddRenderTask(IRendererTask* task) = 0;
    // Stops a listed task, waits for its thread and deletes it. False when it is not listed.
    virtual bool RemoveRenderTask(IRendererTask* task) = 0;
};

// The plug-in under "Renderer" when one is registered (null when it hosts no tasks), else the
// application of the process (null when there is none).
IRenderTaskHost* FindRenderTaskHost();

} // namespace Tessaly
