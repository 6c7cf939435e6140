#include "engine/runtime/threads/IRendererTask.h"
#include "engine/runtime/threads/RendererTaskList.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Thread.h"

#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

using namespace Tessaly;

namespace {

// Long enough never to run out on a loaded machine; a wait that does fails the test.
constexpr uint32_t kTaskBoundMs = TestSupport::kWaitBoundMs;

// The main thread's side of the frames: whether a frame is between wake and join, and how many
// frames have finished drawing.
struct Frames {
    std::atomic<bool> inFrame{false};
    std::atomic<int> passesOutsideAFrame{0};
    std::mutex mutex;
    std::condition_variable cv;
    int drawn = 0;

    void Drawn()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++drawn;
        cv.notify_all();
    }
    bool WaitDrawn(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(kTaskBoundMs), [&] { return drawn >= count; });
    }
};

// Counts its passes, checks that each runs inside a frame, runs an optional body and reports
// its deletion.
class CountingTask : public IRendererTask {
public:
    CountingTask(Frames& frames, std::atomic<bool>& deleted, std::function<void(CountingTask&)> body = {})
        : frames_(frames), deleted_(deleted), body_(std::move(body))
    {
    }
    ~CountingTask() override { deleted_ = true; }

    void Run() override
    {
        if (!frames_.inFrame.load())
            frames_.passesOutsideAFrame++;
        if (body_)
            body_(*this);
        passes++;
    }

    std::atomic<int> passes{0};

private:
    Frames& frames_;
    std::atomic<bool>& deleted_;
    std::function<void(CountingTask&)> body_;
};

using TestSupport::WaitUntil;

} // namespace

// Two tasks over five frames: each runs exactly one pass per frame, only between the wake and
// the join, in parallel with the main thread's drawing (each pass waits until the main thread
// has drawn that frame), and the join returns only after both passes have finished.
TEST(RendererTask, RunsOncePerFrameBetweenWakeAndJoin)
{
    Frames frames;
    std::atomic<bool> deletedA{false};
    std::atomic<bool> deletedB{false};
    std::atomic<int> sawTheDrawing{0};
    auto overlap = [&](CountingTask& task) {
        if (frames.WaitDrawn(task.passes.load() + 1))
            sawTheDrawing++;
    };
    {
        RendererTaskList list;
        auto* a = new CountingTask(frames, deletedA, overlap);
        auto* b = new CountingTask(frames, deletedB, overlap);
        EXPECT_TRUE(a->IsRunning());
        EXPECT_EQ(a->GetUserWord(), 0);
        EXPECT_FALSE(a->HasThread());
        ASSERT_TRUE(list.AddRenderTask(a));
        ASSERT_TRUE(list.AddRenderTask(b));
        EXPECT_TRUE(a->HasThread());
        EXPECT_FALSE(list.AddRenderTask(a)) << "a listed task gets no second thread";
        EXPECT_FALSE(list.AddRenderTask(nullptr));
        EXPECT_EQ(list.Count(), 2u);

        for (int frame = 1; frame <= 5; ++frame) {
            frames.inFrame = true;
            list.WakeAll();
            frames.Drawn();
            list.JoinAll();
            frames.inFrame = false;
            EXPECT_EQ(a->passes.load(), frame);
            EXPECT_EQ(b->passes.load(), frame);
        }
    }
    EXPECT_TRUE(deletedA);
    EXPECT_TRUE(deletedB);
    EXPECT_EQ(sawTheDrawing.load(), 10);
    EXPECT_EQ(frames.passesOutsideAFrame.load(), 0);
}

TEST(RendererTask, RemovedBeforeAnyFrameEndsWithoutRunningAndIsFreed)
{
    Frames frames;
    std::atomic<bool> deleted{false};
    RendererTaskList list;
    auto* task = new CountingTask(frames, deleted);
    ASSERT_TRUE(list.AddRenderTask(task));
    EXPECT_TRUE(list.RemoveRenderTask(task));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(list.Contains(task));
    EXPECT_FALSE(list.RemoveRenderTask(task)) << "a task no longer listed is ignored";

    // A task that was never listed is left to its owner.
    std::atomic<bool> otherDeleted{false};
    auto* other = new CountingTask(frames, otherDeleted);
    EXPECT_FALSE(list.RemoveRenderTask(other));
    EXPECT_FALSE(otherDeleted);
    delete other;

    list.WakeAll();
    list.JoinAll();
    EXPECT_EQ(frames.passesOutsideAFrame.load(), 0);
}

// Removing a task while its pass runs: the task leaves the list, the pass finishes and the thread
// ends before the task is freed.
TEST(RendererTask, RemoveDuringAPassWaitsForItBeforeFreeing)
{
    Frames frames;
    std::atomic<bool> deleted{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> finishedAtDeletion{false};
    std::atomic<bool> sawTheStop{false};
    platform::Event started(true, false);

    struct ReportingTask : CountingTask {
        using CountingTask::CountingTask;
        std::atomic<bool>* finished = nullptr;
        std::atomic<bool>* finishedAtDeletion = nullptr;
        ~ReportingTask() override { *finishedAtDeletion = finished->load(); }
    };
    RendererTaskList list;
    auto* task = new ReportingTask(frames, deleted, [&](CountingTask& self) {
        started.Set();
        sawTheStop = WaitUntil([&] { return !self.IsRunning(); });
        finished = true;
    });
    task->finished = &finished;
    task->finishedAtDeletion = &finishedAtDeletion;
    ASSERT_TRUE(list.AddRenderTask(task));

    frames.inFrame = true;
    list.WakeAll();
    ASSERT_TRUE(started.WaitFor(kTaskBoundMs));
    EXPECT_TRUE(list.RemoveRenderTask(task));
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(sawTheStop);
    EXPECT_TRUE(finishedAtDeletion);
    EXPECT_EQ(list.Count(), 0u);
    list.JoinAll();
    frames.inFrame = false;
}

// A task stopped by other means while it is still listed is woken no more and never waited for,
// whether it was stopped before or after the frame's wake.
TEST(RendererTask, TaskStoppedWhileListedIsNotWaitedFor)
{
    for (bool stopAfterTheWake : {false, true}) {
        SCOPED_TRACE(stopAfterTheWake);
        Frames frames;
        std::atomic<bool> deletedA{false};
        std::atomic<bool> deletedB{false};
        RendererTaskList list;
        auto* a = new CountingTask(frames, deletedA);
        auto* b = new CountingTask(frames, deletedB);
        ASSERT_TRUE(list.AddRenderTask(a));
        ASSERT_TRUE(list.AddRenderTask(b));

        for (int frame = 1; frame <= 3; ++frame) {
            frames.inFrame = true;
            if (frame == 1 && !stopAfterTheWake)
                a->Stop();
            list.WakeAll();
            if (frame == 1 && stopAfterTheWake)
                a->Stop();
            list.JoinAll();
            frames.inFrame = false;
        }
        EXPECT_FALSE(a->IsRunning());
        EXPECT_TRUE(list.Contains(a));
        EXPECT_LE(a->passes.load(), stopAfterTheWake ? 1 : 0);
        EXPECT_EQ(b->passes.load(), 3);
        list.RemoveAll();
        EXPECT_TRUE(deletedA);
        EXPECT_TRUE(deletedB);
        EXPECT_EQ(list.Count(), 0u);
        EXPECT_EQ(frames.passesOutsideAFrame.load(), 0);
    }
}
