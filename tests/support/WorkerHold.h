// Holding the job manager's workers still in tests: Hold queues one waiting job per worker and
// returns once every worker runs one, so every job queued earlier has been taken and finished and
// jobs queued from now on wait; Release lets them go. Each holding job gives up after the wait bound
// so that a broken test fails instead of leaving a worker stuck.
#pragma once
#include "engine/runtime/threads/IThreadJob.h"
#include "engine/runtime/threads/JobManager.h"
#include "tests/support/WaitUntil.h"

#include <atomic>
#include <memory>

namespace TestSupport {

class WorkerHold {
public:
    ~WorkerHold() { Release(); }

    // True once every worker runs a holding job; false when the manager refused one or the workers
    // did not all arrive within the bound.
    bool Hold()
    {
        Release();
        state_ = std::make_shared<State>();
        auto* jobs = Tessaly::JobManager::Instance();
        if (!jobs)
            return false;
        for (int i = 0; i < Tessaly::JobManager::kWorkerCount; ++i)
            if (!jobs->AddJob(new HoldingJob(state_)))
                return false;
        const std::shared_ptr<State> state = state_;
        return WaitUntil([&] { return state->arrived.load() == Tessaly::JobManager::kWorkerCount; });
    }

    void Release()
    {
        if (state_)
            state_->released.store(true);
        state_.reset();
    }

private:
    struct State {
        std::atomic<int> arrived{0};
        std::atomic<bool> released{false};
    };

    class HoldingJob : public Tessaly::IThreadJob {
    public:
        explicit HoldingJob(std::shared_ptr<State> state) : state_(std::move(state)) {}
        void Execute() override
        {
            state_->arrived.fetch_add(1);
            WaitUntil([&] { return state_->released.load(); });
        }

    private:
        std::shared_ptr<State> state_;
    };

    std::shared_ptr<State> state_;
};

} // namespace TestSupport
