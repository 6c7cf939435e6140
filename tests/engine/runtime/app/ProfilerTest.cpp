// The profiler on a driven clock: pairing of nested samples, the report's 25 largest totals, Show
// over the history and single frames, the hot keys and the overlay, and contexts kept per thread.
#include "tests/support/WaitUntil.h"

#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/LogSink.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/plugins/Plugins.h"
#include "platform/WindowMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Tessaly;

namespace {

constexpr uint64_t kMs = Profiler::kTicksPerSecond / 1000;

std::atomic<uint64_t> g_profilerNow{1000};
uint64_t DrivenClock()
{
    return g_profilerNow.load();
}

std::set<int> g_down;
std::set<int> g_pressed;
const Profiler::KeyState kKeys{[](int key) { return g_down.count(key) != 0; },
                               [](int key) { return g_pressed.count(key) != 0; }};

class CaptureSink : public ILogSink {
public:
    void Print(const char* text, int colour) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        lines.push_back(text);
        colours.push_back(colour);
    }
    std::vector<std::string> lines;
    std::vector<int> colours;

private:
    std::mutex lock_;
};

class ProfilerTest : public testing::Test {
protected:
    void SetUp() override
    {
        Profiler::SetClock(&DrivenClock);
        Profiler::SetKeyState(&kKeys);
        SetLogSink(&sink);
        SetLogThreshold(LogLevel::Info);
        root = new Plugins();
        profiler = RegisterPlugin<Profiler>(root);
        profiler->onAllPluginsInit();
        context = Profiler::GetThreadContext();
        work = Profiler::RegisterSampleName("work");
        empty = Profiler::RegisterSampleName("");
    }
    void TearDown() override
    {
        root->Stop();
        root->Delete();
        SetLogSink(nullptr);
        SetLogThreshold(LogLevel::Error);
        Profiler::SetKeyState(nullptr);
        Profiler::SetClock(nullptr);
    }
    // One sample of `name` lasting `ticks`, then the frame is closed.
    void Frame(int32_t name, uint64_t ticks)
    {
        Profiler::BeginSample(context, name, empty);
        g_profilerNow += ticks;
        Profiler::EndSample(context, name, empty);
        profiler->Update();
    }
    void Press(std::initializer_list<int> keys)
    {
        g_down = {Profiler::kKeyControl};
        g_pressed = keys;
        profiler->Update();
        g_pressed.clear();
        g_down.clear();
    }
    std::vector<std::string> ShowLines(int argc, int first = 0, int second = 0)
    {
        sink.lines.clear();
        profiler->Show(argc, first, second);
        return sink.lines;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& line)
    {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }

    CaptureSink sink;
    Plugins* root = nullptr;
    Profiler* profiler = nullptr;
    Profiler::Analyzer* context = nullptr;
    int32_t work = 0;
    int32_t empty = 0;
};

uint64_t Key(int32_t name, int32_t second)
{
    return uint64_t(uint32_t(name)) << 32 | uint32_t(second);
}

} // namespace

TEST_F(ProfilerTest, EachEndPairsWithTheNearestEarlierBeginOfTheSameIndices)
{
    profiler->SetShown(true);
    Profiler::BeginSample(context, work, empty);  // at 1000
    g_profilerNow += 10;
    Profiler::BeginSample(context, work, empty);  // at 1010
    g_profilerNow += 20;
    Profiler::EndSample(context, work, empty);  // at 1030: pairs with 1010
    g_profilerNow += 70;
    Profiler::EndSample(context, work, empty);  // at 1100: the nearest earlier begin is 1010 too
    const int32_t lone = Profiler::RegisterSampleName("lone");
    Profiler::EndSample(context, lone, empty);  // no begin: nothing
    profiler->Update();
    const Profiler::Statistics& s = context->statistics.at(Key(work, empty));
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(s.total, 110);
    EXPECT_EQ(s.minimum, 20);
    EXPECT_EQ(s.maximum, 90);
    EXPECT_EQ(context->statistics.count(Key(lone, empty)), 0u);
    EXPECT_EQ(Profiler::Snapshot(0).at(0).at(Key(work, empty)).total, 110);
}

uint64_t MonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * Profiler::kTicksPerSecond + uint64_t(now.tv_nsec);
}

TEST_F(ProfilerTest, OnTheProcessorsOwnClockASampleIsReportedInNanoseconds)
{
    Profiler::SetClock(nullptr);
    profiler->SetShown(true);
    profiler->Update();
    // A sample spanning at least 2 ms of CLOCK_MONOTONIC: its reported length lies between the
    // clock's reads just inside and just outside it, within the measured rate's error.
    const uint64_t outerStart = MonotonicNow();
    Profiler::BeginSample(context, work, empty);
    const uint64_t innerStart = MonotonicNow();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return MonotonicNow() - innerStart >= 2 * kMs; }));
    const uint64_t innerEnd = MonotonicNow();
    Profiler::EndSample(context, work, empty);
    const uint64_t outerEnd = MonotonicNow();
    profiler->Update();
    const Profiler::Statistics& s = context->statistics.at(Key(work, empty));
    EXPECT_EQ(s.count, 1);
    EXPECT_GE(double(s.total), 0.95 * double(innerEnd - innerStart));
    EXPECT_LE(double(s.total), 1.05 * double(outerEnd - outerStart));
}

TEST_F(ProfilerTest, AMillionSamplesWithoutAFrameEndKeepTheRecordsBounded)
{
    profiler->SetShown(true);
    profiler->Update();  // the open frame holds its begin alone
    for (int i = 0; i < 500000; ++i) {
        Profiler::BeginSample(context, work, empty);
        g_profilerNow += 1;
        Profiler::EndSample(context, work, empty);
    }
    EXPECT_LE(context->records.size(), Profiler::kMaxRecords);
    EXPECT_LE(context->records.capacity(), Profiler::kMaxRecords);
    profiler->Update();  // the frame still closes: its end is kept beyond the dropped samples
    EXPECT_EQ(context->statistics.at(Key(context->frameName, context->analyzerName)).count, 1);
    EXPECT_EQ(context->statistics.at(Key(work, empty)).count, int32_t(Profiler::kMaxRecords / 2 - 1));
    EXPECT_LE(context->records.capacity(), Profiler::kMaxRecords);
    for (std::size_t i = 0; i < Profiler::kHistoryFrames; ++i)
        profiler->Update();  // the thread's history, which outlives the test, keeps no work
}

TEST_F(ProfilerTest, AReportListsTheTwentyFiveLargestTotals)
{
    Profiler::Table table;
    for (int i = 1; i <= 30; ++i)
        table[Key(Profiler::RegisterSampleName(("name" + std::to_string(i)).c_str()), empty)] = {0, 0, i * int64_t(kMs), 1};
    const std::string report = Profiler::ReportTable(table);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = report.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(report.substr(start, end - start));
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines.front(), "-name30: 30.00 (1)");
    EXPECT_EQ(lines.back(), "-name6: 6.00 (1)");

    Profiler::Table onlyFrame{{Key(work, empty), {1, 1, 1, 1}}};
    EXPECT_EQ(Profiler::ReportTable(onlyFrame), "");
}

TEST_F(ProfilerTest, ShowLogsTheHistoryTotalsOrOneFrameAsInfoLines)
{
    profiler->SetShown(true);
    for (uint64_t ms : {1, 1, 3, 1, 1})  // the frame of 3 ms is 2 frames before the last
        Frame(work, ms * kMs);
    profiler->Update();  // one more frame without work: the 3 ms frame is now 3 back

    std::vector<std::string> all = ShowLines(0);
    EXPECT_TRUE(Has(all, "Info: --- Thread 0 ---"));
    EXPECT_TRUE(Has(all, "Info: -work: 7.00 (5)"));
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].rfind("Info: ", 0), 0u) << all[i];
        EXPECT_EQ(sink.colours[i], LogColour::Info);
    }
    EXPECT_TRUE(Has(ShowLines(1, 3), "Info: -work: 3.00 (1)"));
    EXPECT_TRUE(Has(ShowLines(2, 1, 3), "Info: -work: 5.00 (3)"));  // frames 1..3 back
    EXPECT_TRUE(ShowLines(1, 900).empty());  // lowered to the oldest kept frame, which saw nothing

    SetLogThreshold(LogLevel::Error);
    EXPECT_TRUE(ShowLines(0).empty());
    EXPECT_TRUE(ShowLines(1, 3).empty());
}

// A program that deletes its tree and builds another: the thread contexts stay, the statistics
// and history of the last profiler's frames do not.
TEST_F(ProfilerTest, TheProfilerOfANewTreeShowsNoneOfTheLastOnesFrames)
{
    Press({Profiler::kKeyF9});
    Frame(work, kMs);
    ASSERT_EQ(context->statistics.count(Key(work, empty)), 1u);
    root->Stop();
    root->Delete();
    root = new Plugins();
    profiler = RegisterPlugin<Profiler>(root);
    profiler->onAllPluginsInit();
    EXPECT_EQ(Profiler::GetThreadContext(), context);
    EXPECT_TRUE(context->statistics.empty());
    for (const Profiler::Table& frame : context->history)
        EXPECT_TRUE(frame.empty());
}

TEST_F(ProfilerTest, CtrlF9SwitchesAnalysisAndCtrlF11DoesNothingWithoutAGui)
{
    Frame(work, kMs);  // hidden: dropped
    EXPECT_TRUE(context->statistics.empty());

    Press({Profiler::kKeyF9});
    EXPECT_TRUE(profiler->IsShown());
    Frame(work, kMs);
    EXPECT_EQ(context->statistics.count(Key(work, empty)), 1u);

    g_pressed = {Profiler::kKeyF9};  // without Control nothing happens
    profiler->Update();
    g_pressed.clear();
    EXPECT_TRUE(profiler->IsShown());

    Press({Profiler::kKeyF9});
    EXPECT_FALSE(profiler->IsShown());
    Profiler::BeginSample(context, work, empty);
    const std::size_t head = context->head;
    profiler->Update();
    EXPECT_EQ(context->head, head);       // nothing analysed
    EXPECT_EQ(context->records.size(), 1u);  // only the new frame's begin

    // Without a GUI there is no overlay, and Ctrl+F11 does nothing.
    EXPECT_EQ(profiler->GetOverlay(), nullptr);
    Press({Profiler::kKeyF11});
    EXPECT_EQ(profiler->GetOverlay(), nullptr);
}

TEST_F(ProfilerTest, ThreadsSamplingAtOnceKeepSeparateContexts)
{
    constexpr int kThreads = 8;
    constexpr int kSamples = 200;
    std::vector<Profiler::Analyzer*> contexts(kThreads);
    std::vector<int32_t> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            names[t] = Profiler::RegisterSampleName(("thread" + std::to_string(t)).c_str());
            for (int i = 0; i < kSamples; ++i)
                ProfileScope scope(names[t], empty);
            contexts[t] = Profiler::GetThreadContext();
        });
    for (std::thread& thread : threads)
        thread.join();
    profiler->SetShown(true);
    profiler->Update();
    EXPECT_EQ(Profiler::ContextCount(), std::size_t(kThreads + 1));
    std::set<Profiler::Analyzer*> distinct(contexts.begin(), contexts.end());
    EXPECT_EQ(distinct.size(), std::size_t(kThreads));
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(contexts[t]->statistics.size(), 2u) << t;  // its own name and the frame
        EXPECT_EQ(contexts[t]->statistics.at(Key(names[t], empty)).count, kSamples) << t;
    }
}

// Each thread's own clock: a worker's samples last exactly kSampleTicks, whatever the others do.
thread_local uint64_t t_workerNow = 0;
thread_local bool t_ownClock = false;
constexpr int64_t kSampleTicks = 3;
uint64_t PerThreadClock()
{
    return t_ownClock ? t_workerNow : g_profilerNow.load();
}

TEST_F(ProfilerTest, TwoThreadsSamplingWhileFramesCloseReportEachSampleOnce)
{
    constexpr int kWorkers = 2;
    constexpr int kCloses = 40;
    constexpr int kPerClose = 1000;
    Profiler::SetClock(&PerThreadClock);
    profiler->SetShown(true);
    std::atomic<int> closes{0};
    std::atomic<int> made[kWorkers] = {};
    // The close count each worker last sampled under.
    std::atomic<int> sampledAt[kWorkers] = {-1, -1};
    std::vector<Profiler::Analyzer*> contexts(kWorkers, nullptr);
    std::vector<int32_t> names(kWorkers);
    for (int t = 0; t < kWorkers; ++t)
        names[t] = Profiler::RegisterSampleName(("worker" + std::to_string(t)).c_str());
    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t)
        workers.emplace_back([&, t] {
            t_ownClock = true;
            contexts[t] = Profiler::GetThreadContext();
            // At most kPerClose samples between two closes seen, far below the records' bound.
            int seenCloses = 0, sinceClose = 0;
            for (int now; (now = closes.load()) < kCloses;) {
                if (now != seenCloses) {
                    seenCloses = now;
                    sinceClose = 0;
                }
                if (sinceClose == kPerClose) {
                    std::this_thread::yield();
                    continue;
                }
                ++sinceClose;
                Profiler::BeginSample(contexts[t], names[t], empty);
                t_workerNow += kSampleTicks;
                Profiler::EndSample(contexts[t], names[t], empty);
                made[t].fetch_add(1);
                sampledAt[t].store(now);
            }
        });
    // Every close falls while both workers sample: each has sampled since the close before.
    std::vector<Profiler::Statistics> seen(kWorkers, Profiler::Statistics{0, 0, 0, 0});
    auto addFrame = [&] {
        for (int t = 0; t < kWorkers; ++t) {
            if (!contexts[t])
                continue;
            for (const auto& [key, s] : contexts[t]->statistics) {
                if (key == Key(contexts[t]->frameName, contexts[t]->analyzerName))
                    continue;
                ASSERT_EQ(key, Key(names[t], empty)) << t;  // only its own samples
                EXPECT_EQ(s.minimum, kSampleTicks) << t;
                EXPECT_EQ(s.maximum, kSampleTicks) << t;
                seen[t].count += s.count;
                seen[t].total += s.total;
            }
        }
    };
    for (int c = 0; c < kCloses; ++c) {
        const bool sampled = TestSupport::WaitUntil([&] {
            for (int t = 0; t < kWorkers; ++t)
                if (sampledAt[t].load() < c)
                    return false;
            return true;
        });
        EXPECT_TRUE(sampled) << c;
        if (!sampled)
            break;
        profiler->Update();
        addFrame();
        closes.fetch_add(1);
    }
    closes.store(kCloses);
    for (std::thread& worker : workers)
        worker.join();
    profiler->Update();
    addFrame();
    for (int t = 0; t < kWorkers; ++t) {
        // A sample cut by a close pairs with nothing; every other one counts once.
        EXPECT_LE(seen[t].count, made[t].load()) << t;
        EXPECT_GE(seen[t].count, made[t].load() - kCloses) << t;
        EXPECT_EQ(seen[t].total, seen[t].count * kSampleTicks) << t;
    }
}

TEST_F(ProfilerTest, WithoutAKeySourceTheHotKeysAreReadFromInput)
{
    Profiler::SetKeyState(nullptr);
    Input* input = RegisterPlugin<Input>(root);
    ASSERT_NE(input, nullptr);
    auto key = [&](uint32_t code, bool down) {
        platform::WindowMessage m;
        m.type = down ? platform::WindowMessageType::KeyDown : platform::WindowMessageType::KeyUp;
        m.key = code;
        input->HandleMessage(nullptr, m);
    };
    key(Profiler::kKeyControl, true);
    key(Profiler::kKeyF9, true);
    profiler->Update();  // before Input's Update the press is not yet a state of the frame
    EXPECT_FALSE(profiler->IsShown());
    input->Update();
    profiler->Update();
    EXPECT_TRUE(profiler->IsShown());
    input->Update();  // still held, no longer pressed
    profiler->Update();
    EXPECT_TRUE(profiler->IsShown());
    key(Profiler::kKeyF9, false);
    key(Profiler::kKeyControl, false);
}
