/*
 * Runs the program's entry point with two recording plug-ins and checks start order, the frame
 * loop, the shutdown and the exit codes. The plug-ins append each lifecycle call to a shared log
 * and call global hooks, through which a test asks to quit, hangs, throws or raises a signal at a
 * chosen moment. Most tests go through RunEntryPoint with the table built here; two assemble the
 * tree by hand to look at RunFrames alone. A hook has to be set before the run reaches its step,
 * and a run ends only once something asks it to quit.
 */
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/EntryPoint.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/RuntimeRegistrations.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "engine/runtime/threads/IThreadJob.h"
#include "engine/runtime/threads/JobManager.h"
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

// Shared by both plug-ins, so the order of its entries is the order of the calls across the whole
// tree.
std::vector<std::string> g_log;
// What the recording plug-in does on each Update pass, by pass number (1 = first Update).
std::function<void(long)> g_onUpdate;
std::function<void()> g_onInit;
std::function<void()> g_onUninit;
std::function<void()> g_onStop;
// Run by the earliest plug-in's Start, before the application starts.
std::function<void()> g_onEarlyStart;

// One template gives two distinct plug-in classes. The priority also decides which hooks a class
// runs: the one below zero runs the early-start hook, the one at zero runs all the others, so a
// hook fires in one plug-in and not in both.
template <const char* Key, int Priority>
class EntryProbe : public PluginNode {
    TESSALY_CLASS_AS(EntryProbe, Key)
public:
    int GetNodeKind() const override { return KIND_PLUGIN; }
    void RegisterPlugins() override { SetPriority(Priority); }
    void Start() override
    {
        PluginNode::Start();
        g_log.push_back(std::string(Key) + ".Start lowmem=" + LowMem());
        if (g_onEarlyStart && Priority < 0)
            g_onEarlyStart();
    }
    void onAllPluginsInit() override
    {
        g_log.push_back(std::string(Key) + ".Init lowmem=" + LowMem());
        if (g_onInit && Priority == 0)
            g_onInit();
    }
    void Update() override
    {
        // Counted before the hook runs, so the hook sees 1 on the first pass.
        ++updates;
        if (g_onUpdate && Priority == 0)
            g_onUpdate(updates);
    }
    void Stop() override
    {
        // Logged before the hook, so the entry exists even when the hook throws or does not
        // return.
        g_log.push_back(std::string(Key) + ".Stop");
        if (g_onStop && Priority == 0)
            g_onStop();
    }
    void Uninit() override
    {
        g_log.push_back(std::string(Key) + ".Uninit");
        // The hook runs before the base class's Uninit, so one that throws leaves that call
        // undone.
        if (g_onUninit && Priority == 0)
            g_onUninit();
        PluginNode::Uninit();
    }
    void onAllPluginsUninit() override { g_log.push_back(std::string(Key) + ".AllUninit"); }
    long updates = 0;

private:
    // Also gives "0" when there is no application instance.
    static std::string LowMem()
    {
        Application* app = Application::Instance();
        return app && app->LowMemoryProfile ? "1" : "0";
    }
};

// Named arrays are needed here because a string literal cannot be a template argument.
constexpr char kEarly[] = "Early";
constexpr char kDriver[] = "Driver";
using Early = EntryProbe<kEarly, -50>;
using Driver = EntryProbe<kDriver, 0>;

// Driver is added ahead of Early, so the Early-first order that the tests expect does not come
// from the order of these calls.
StartupRegistration Table()
{
    StartupRegistration table;
    AddRuntimeRegistrations(table);
    table.Add({RegistrationGroup::Engine, EngineSlot::IXML, nullptr, &RegisterClass<Driver>});
    table.Add({RegistrationGroup::Engine, EngineSlot::FileSystem, nullptr, &RegisterClass<Early>});
    return table;
}

// Needs a living application: it calls through Instance() without a check, so it suits the init
// and update hooks but not a point where the application is gone.
void QuitNow()
{
    Application::Instance()->RequestQuit();
}

// Holds a reference to the counter, which must therefore outlive every queued job.
struct CountingJob : IThreadJob {
    explicit CountingJob(std::atomic<int>& done) : done_(done) {}
    void Execute() override { done_.fetch_add(1); }
    std::atomic<int>& done_;
};

class EntryPointTest : public ::testing::Test {
protected:
    // Each test starts with an empty log and no hooks: those an earlier test set stay otherwise
    // (a death test sets them in this process before its child runs).
    void SetUp() override
    {
        g_log.clear();
        g_onUpdate = nullptr;
        g_onInit = nullptr;
        g_onUninit = nullptr;
        g_onStop = nullptr;
        g_onEarlyStart = nullptr;
    }
};

} // namespace

TEST_F(EntryPointTest, StartsInPriorityOrderAndShutsDownInReverse)
{
    // Quitting during the init pass leaves just start-up and shutdown in the log. Both Start calls
    // come before the first Init, and the shutdown steps run from priority 0 back to -50.
    g_onInit = QuitNow;
    EXPECT_EQ(RunEntryPoint("game", Table()), ExitCode::Normal);
    const std::vector<std::string> expected = {
        "Early.Start lowmem=0", "Driver.Start lowmem=0", "Early.Init lowmem=0", "Driver.Init lowmem=0",
        "Driver.Stop", "Early.Stop", "Driver.Uninit", "Early.Uninit", "Driver.AllUninit", "Early.AllUninit"};
    EXPECT_EQ(g_log, expected);
}

TEST_F(EntryPointTest, StartUpRaisesTheOpenFileLimitToTheHardLimit)
{
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    // Below 2 the halved limit would be 0, and an infinite hard limit gives no number to halve or
    // compare with.
    if (before.rlim_max < 2 || before.rlim_max == RLIM_INFINITY)
        GTEST_SKIP() << "no finite hard limit to raise to";
    // With a hard limit of 4096 the soft limit drops to 2048, and the run must bring it back to
    // 4096. The hard limit stays untouched, since an unprivileged process could not raise it
    // again.
    rlimit lowered = before;
    lowered.rlim_cur = before.rlim_max / 2;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    g_onInit = QuitNow;
    EXPECT_EQ(RunEntryPoint("game", Table()), ExitCode::Normal);
    rlimit after;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    // The limit belongs to the whole process, so the original is put back for the tests that
    // follow.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
}

TEST_F(EntryPointTest, LowMemorySwitchIsAppliedAfterStartAnywhereInTheCommandLine)
{
    g_onInit = QuitNow;
    EXPECT_EQ(RunEntryPoint("game -window -lowmem x", Table()), ExitCode::Normal);
    // Entries 1 and 3 are Driver's Start and Init, each coming after Early's. The same plug-in
    // sees the switch off in the first and on in the second.
    EXPECT_EQ(g_log[1], "Driver.Start lowmem=0");
    EXPECT_EQ(g_log[3], "Driver.Init lowmem=1");
}

TEST_F(EntryPointTest, QuitDuringTheFirstPassRunsNoUpdate)
{
    Plugins* root = new Plugins();
    Application* app = RegisterPlugin<Application>(root);
    Driver* driver = RegisterPlugin<Driver>(root);
    BuildTypeCompatibilityTable();
    root->PreInit();
    root->Start();
    // Set after Start has returned, and still in time: the init pass belongs to RunFrames. The
    // quit is then seen before any Update, which gives a count of 0.
    g_onInit = QuitNow;
    EXPECT_EQ(RunFrames(root, app), 0);
    EXPECT_EQ(driver->updates, 0);
    root->Stop();
    root->Uninit();
    root->Delete();
}

TEST_F(EntryPointTest, QuitWhileASceneLoadsKeepsFramesGoingUntilItEnds)
{
    Plugins* root = new Plugins();
    Application* app = RegisterPlugin<Application>(root);
    RegisterPlugin<Driver>(root);
    BuildTypeCompatibilityTable();
    root->PreInit();
    root->Start();
    // The quit comes in pass 1 while a scene load is open, so the loop may not stop yet. Pass 5
    // ends the load, and the loop returns after that pass with a count of 5.
    g_onUpdate = [root](long pass) {
        if (pass == 1) {
            root->BeginSceneLoad();
            QuitNow();
        }
        if (pass == 5)
            root->EndSceneLoad();
    };
    EXPECT_EQ(RunFrames(root, app), 5);
    root->Stop();
    root->Uninit();
    root->Delete();
}

TEST_F(EntryPointTest, QueuedJobsRunBeforeTheTreeIsDeleted)
{
    // Static storage lets the captureless lambda name the counter and keeps it alive for as long
    // as any job could refer to it.
    static std::atomic<int> done{0};
    // The jobs are added late, during Uninit, when little time is left to run them. A count below
    // 50 would mean that some were dropped with the tree.
    g_onUninit = [] {
        for (int i = 0; i < 50; ++i)
            EXPECT_TRUE(JobManager::Instance()->AddJob(new CountingJob(done)));
    };
    g_onInit = QuitNow;
    EXPECT_EQ(RunEntryPoint("game", Table()), ExitCode::Normal);
    EXPECT_EQ(done.load(), 50);
}

TEST_F(EntryPointTest, WatchdogEndsAShutdownThatHangs)
{
    EntryPointOptions options;
    options.watchdogLimitMs = 200;
    g_onInit = QuitNow;
    // Nothing signals this event, so Uninit does not return and the watchdog alone can end the
    // child, here after 200 ms.
    g_onUninit = [] {
        platform::Event never;
        never.Wait();
    };
    EXPECT_EXIT(RunEntryPoint("game", Table(), options), ::testing::ExitedWithCode(ExitCode::WatchdogForced),
                "Forcing exit");
}

TEST_F(EntryPointTest, WatchdogAlsoCoversStop)
{
    EntryPointOptions options;
    options.watchdogLimitMs = 200;
    g_onInit = QuitNow;
    // Stop comes before Uninit, so the watchdog has to be counting before the first shutdown step
    // begins.
    g_onStop = [] {
        platform::Event never;
        never.Wait();
    };
    EXPECT_EXIT(RunEntryPoint("game", Table(), options), ::testing::ExitedWithCode(ExitCode::WatchdogForced),
                "Forcing exit");
}

// A frame that never comes back (a script stuck in a native call): the watchdog counts from the
// quit request, or from a stop signal that no frame has handed on yet.
TEST_F(EntryPointTest, WatchdogCountsFromTheQuitWhileAFrameNeverComesBack)
{
    EntryPointOptions options;
    options.watchdogLimitMs = 200;
    // The second way to quit raises the signal inside the stuck frame, so no later frame exists
    // that could turn it into a quit request.
    const std::function<void()> quits[] = {QuitNow, [] { std::raise(SIGTERM); }};
    for (const std::function<void()>& quit : quits) {
        g_onUpdate = [quit](long pass) {
            if (pass != 1)
                return;
            quit();
            platform::Event never;
            never.Wait();
        };
        EXPECT_EXIT(RunEntryPoint("game", Table(), options), ::testing::ExitedWithCode(ExitCode::WatchdogForced),
                    "Forcing exit");
    }
}

TEST_F(EntryPointTest, FailingShutdownStepGivesAFailureCode)
{
    g_onInit = QuitNow;
    // The exception must not leave RunEntryPoint; it becomes the exit code instead.
    g_onUninit = [] { throw std::runtime_error("broken"); };
    EXPECT_EQ(RunEntryPoint("game", Table()), ExitCode::ShutdownFailed);
}

TEST_F(EntryPointTest, AStopSignalBeforeTheApplicationStartsTakesTheNormalQuit)
{
    // No other hook asks to quit here, so the signal has to be remembered until the application
    // can act on it. If it were lost, the run would not return.
    g_onEarlyStart = [] { std::raise(SIGINT); };
    EXPECT_EQ(RunEntryPoint("game", Table()), ExitCode::Normal);
    g_onEarlyStart = nullptr;
}

TEST_F(EntryPointTest, AStopSignalAfterTheApplicationIsGoneLetsTheShutdownFinish)
{
    g_onInit = QuitNow;
    // The default action of SIGTERM would end the process at once. Getting a normal exit code back
    // shows that the signal was still handled this late and did not disturb the shutdown.
    g_onUninit = [] { std::raise(SIGTERM); };
    EXPECT_EQ(RunEntryPoint("game", Table()), ExitCode::Normal);
    g_onUninit = nullptr;
    g_onInit = nullptr;
}
