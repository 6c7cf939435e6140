#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/threads/IThreadJob.h"
#include "engine/runtime/threads/JobManager.h"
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
#include <set>
#include <thread>
#include <vector>

using namespace Tessaly;

namespace {

// Long enough never to run out on a loaded machine; a wait that does fails the test.
constexpr uint32_t kBoundMs = TestSupport::kWaitBoundMs;

// What the jobs of one test did, read once the manager is shut down.
struct Tally {
    std::atomic<int> executed{0};
    std::atomic<int> deleted{0};
    std::atomic<int> deletedUnrun{0};
    std::mutex mutex;
    std::set<uint32_t> threads;
};

class TestJob : public IThreadJob {
public:
    explicit TestJob(Tally& tally, std::function<void()> body = {}) : tally_(tally), body_(std::move(body)) {}
    ~TestJob() override
    {
        tally_.deleted++;
        if (!ran_)
            tally_.deletedUnrun++;
    }
    void Execute() override
    {
        {
            std::lock_guard<std::mutex> lock(tally_.mutex);
            tally_.threads.insert(platform::CurrentThreadId());
        }
        if (body_)
            body_();
        ran_ = true;
        tally_.executed++;
    }

private:
    Tally& tally_;
    std::function<void()> body_;
    bool ran_ = false;
};

// Counts arrivals; waiters block until enough have arrived or the bound runs out.
class Latch {
public:
    void Arrive()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        cv_.notify_all();
    }
    bool WaitFor(int count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(kBoundMs), [&] { return count_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
};

using TestSupport::WaitUntil;

// A root with the job manager registered under it.
struct JobTree {
    Plugins* root = new Plugins();
    JobManager* jobs = RegisterPlugin<JobManager>(root);

    ~JobTree() { DeleteTree(); }
    void DeleteTree()
    {
        if (root)
            root->Delete();
        root = nullptr;
    }
};

// Queues four jobs that occupy every worker: each arrives at `busy`, then runs `hold`.
void OccupyWorkers(JobManager& jobs, Tally& tally, Latch& busy, std::function<void()> hold)
{
    for (int i = 0; i < JobManager::kWorkerCount; ++i)
        ASSERT_TRUE(jobs.AddJob(new TestJob(tally, [&busy, hold] {
            busy.Arrive();
            hold();
        })));
    ASSERT_TRUE(busy.WaitFor(JobManager::kWorkerCount)) << "the workers did not all start a job";
}

} // namespace

TEST(JobManager, IsThePluginSingletonFoundByType)
{
    JobTree tree;
    ASSERT_NE(tree.jobs, nullptr);
    EXPECT_EQ(GetPlugin<JobManager>(), tree.jobs);
    EXPECT_EQ(JobManager::Instance(), tree.jobs);
    EXPECT_EQ(tree.jobs->GetNodeKind(), KIND_PLUGIN);
    EXPECT_STREQ(tree.jobs->GetTypeName(), "JobManager");
    EXPECT_STREQ(tree.jobs->GetTypeKey(), "JobManager");
    tree.DeleteTree();
    EXPECT_EQ(JobManager::Instance(), nullptr);
}

TEST(JobManager, RunsJobsOnExactlyFourWorkers)
{
    JobTree tree;
    Tally tally;
    Latch allRunning;
    std::atomic<int> metTheOthers{0};
    // Each of these finishes only once all four run at the same time.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(tree.jobs->AddJob(new TestJob(tally, [&] {
            allRunning.Arrive();
            if (allRunning.WaitFor(4))
                metTheOthers++;
        })));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(tree.jobs->AddJob(new TestJob(tally)));
    tree.jobs->Shutdown();

    EXPECT_EQ(metTheOthers.load(), 4);
    EXPECT_EQ(tally.executed.load(), 44);
    EXPECT_EQ(tally.deleted.load(), 44);
    EXPECT_EQ(tally.threads.size(), 4u) << "every job ran on one of the four workers";
    EXPECT_EQ(tally.threads.count(platform::CurrentThreadId()), 0u);
}

TEST(JobManager, BackToBackJobsBothRunAndAreDeletedAfterExecuteReturns)
{
    JobTree tree;
    Tally tally;
    ASSERT_TRUE(tree.jobs->AddJob(new TestJob(tally)));
    ASSERT_TRUE(tree.jobs->AddJob(new TestJob(tally)));
    tree.jobs->Shutdown();
    EXPECT_EQ(tally.executed.load(), 2);
    EXPECT_EQ(tally.deleted.load(), 2);
    EXPECT_EQ(tally.deletedUnrun.load(), 0);
    EXPECT_EQ(tree.jobs->GroupCounter(0), 0);
    EXPECT_EQ(tree.jobs->QueuedJobs(), 0u);
}

// With every worker busy and one job queued (group 0): a wait on group 0 or on a group number
// outside 0-254 ends once that job is taken, while it still runs; a wait on another counted group
// ends at once, since every job is filed under group 0.
TEST(JobManager, WaitGroupEndsWhenQueuedJobsAreTakenNotWhenTheyFinish)
{
    struct Case {
        int32_t group;
        bool waitsForTheQueue;
    };
    const Case cases[] = {{0, true}, {300, true}, {-1, true}, {1, false}, {2, false}, {254, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        JobTree tree;
        Tally tally;
        Latch busy;
        platform::Event workersFree(true, false);
        platform::Event lastJobFree(true, false);
        OccupyWorkers(*tree.jobs, tally, busy, [&] { workersFree.WaitFor(kBoundMs); });
        ASSERT_TRUE(tree.jobs->AddJob(new TestJob(tally, [&] { lastJobFree.WaitFor(kBoundMs); })));
        EXPECT_EQ(tree.jobs->GroupCounter(0), 1);
        EXPECT_EQ(tree.jobs->GroupCounter(c.group), c.waitsForTheQueue ? 1 : 0);

        platform::Event returned(true, false);
        bool workersWereFree = false;
        std::size_t queuedAtReturn = 99;
        std::thread waiter([&] {
            tree.jobs->WaitGroup(c.group);
            workersWereFree = workersFree.IsSet();
            queuedAtReturn = tree.jobs->QueuedJobs();
            returned.Set();
        });
        if (c.waitsForTheQueue)
            workersFree.Set();
        EXPECT_TRUE(returned.WaitFor(kBoundMs)) << "the wait did not end while the last job ran";
        EXPECT_EQ(workersWereFree, c.waitsForTheQueue);
        EXPECT_EQ(queuedAtReturn, c.waitsForTheQueue ? 0u : 1u);

        workersFree.Set();
        lastJobFree.Set();
        tree.jobs->Shutdown();
        waiter.join();
        EXPECT_EQ(tally.executed.load(), 5);
    }
}

// Ten jobs wait behind four busy workers when shutdown begins: all ten run before Shutdown
// returns, and the jobs they try to add on the way are refused and freed without running.
TEST(JobManager, ShutdownRunsQueuedJobsAndRefusesAndFreesNewOnes)
{
    JobTree tree;
    JobManager& jobs = *tree.jobs;
    Tally tally;
    Tally refused;
    std::atomic<int> refusals{0};
    Latch busy;
    OccupyWorkers(jobs, tally, busy, [&] { EXPECT_TRUE(WaitUntil([&] { return jobs.IsShuttingDown(); })); });
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(jobs.AddJob(new TestJob(tally, [&] {
            if (!jobs.AddJob(new TestJob(refused)))
                refusals++;
        })));
    EXPECT_EQ(jobs.QueuedJobs(), 10u);
    EXPECT_EQ(jobs.GroupCounter(0), 10);

    jobs.Shutdown();
    EXPECT_EQ(tally.executed.load(), 14);
    EXPECT_EQ(tally.deleted.load(), 14);
    EXPECT_EQ(refusals.load(), 10);
    EXPECT_EQ(refused.executed.load(), 0);
    EXPECT_EQ(refused.deletedUnrun.load(), 10);
    EXPECT_EQ(jobs.QueuedJobs(), 0u);
    EXPECT_EQ(jobs.GroupCounter(0), 0);

    // After shutdown a job is freed at once and never run; so is a second Shutdown harmless.
    EXPECT_FALSE(jobs.AddJob(new TestJob(refused)));
    EXPECT_EQ(refused.deletedUnrun.load(), 11);
    EXPECT_FALSE(jobs.AddJob(nullptr));
    jobs.Shutdown();
    EXPECT_EQ(refused.executed.load(), 0);
}

// Deleting the tree without a Shutdown first still runs the queue dry and joins the workers:
// every job has finished and been freed when the deletion returns.
TEST(JobManager, DeletingTheTreeWithoutShutdownDrainsAndJoins)
{
    JobTree tree;
    JobManager& jobs = *tree.jobs;
    Tally tally;
    Latch busy;
    OccupyWorkers(jobs, tally, busy, [&] { EXPECT_TRUE(WaitUntil([&] { return jobs.IsShuttingDown(); })); });
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(jobs.AddJob(new TestJob(tally)));
    tree.DeleteTree();
    EXPECT_EQ(tally.executed.load(), 14);
    EXPECT_EQ(tally.deleted.load(), 14);
    EXPECT_EQ(tally.deletedUnrun.load(), 0);
}
