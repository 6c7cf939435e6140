// A unit of per-frame work on a thread of its own: the renderer wakes the task at the start of a
// frame and waits for the pass to finish before the frame ends.
#pragma once
#include "engine/runtime/threads/Threads.h"
#include "platform/Event.h"

#include <atomic>
#include <cstdint>

namespace Tessaly {

class IRendererTask {
public:
    IRendererTask() = default;
    // Stops and joins the task's thread when it still has one. A task list stops and joins the
    // thread before it deletes the task; a task is never deleted on its own thread.
    virtual ~IRendererTask();
    IRendererTask(const IRendererTask&) = delete;
    IRendererTask& operator=(const IRendererTask&) = delete;

    // One pass of the task's work, on the task's thread, once per wake.
    virtual void Run() = 0;

    // Keeps the handle of the thread that runs ThreadMain for this task.
    void SetThread(ThreadHandle thread);
    bool HasThread() const { return thread_ != nullptr; }
    // Lets the thread run one pass.
    void Wake();
    // Waits, without a time limit, until the thread has finished a pass; takes that signal.
    void WaitDone();
    // Ends the thread's loop: it leaves its wait, skips Run, signals done and ends.
    void Stop();
    // Waits until the task's thread has ended (nothing when it has no thread).
    void Join();

    bool IsRunning() const { return running_.load(); }
    int32_t GetUserWord() const { return userWord_; }
    void SetUserWord(int32_t word) { userWord_ = word; }

    // The task thread's routine; the parameter is the task. Waits for a wake, calls Run when the
    // task still runs, signals done; ends after signalling done for a wake that found it stopped.
    static void ThreadMain(void* parameter);

private:
    platform::Event start_{false, false};
    platform::Event done_{false, false};
    ThreadHandle thread_;
    int32_t userWord_ = 0;
    std::atomic<bool> running_{true};
};

} // namespace Tessaly
