#include "engine/runtime/app/Profiler.h"

#include "engine/runtime/app/ProfilerOverlay.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "engine/runtime/plugins/ProcessLocks.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace Tessaly {
namespace {

// Contexts and names live until the process ends: sampling threads may outlive the plug-in.
struct ProfilerState {
    std::vector<Profiler::Analyzer*> contexts;
    std::vector<std::string> names;
    std::unordered_map<std::string, int32_t> indexByName;
    // The counter and CLOCK_MONOTONIC read together when the first context was made.
    uint64_t counterStart = 0;
    uint64_t nanosecondsStart = 0;
};

ProfilerState& State()
{
    static ProfilerState* state = new ProfilerState();
    return *state;
}

thread_local Profiler::Analyzer* t_context = nullptr;
std::atomic<Profiler::Clock> g_clock{nullptr};
std::atomic<const Profiler::KeyState*> g_keys{nullptr};
ProcessInstance<Profiler> g_profiler;

// The hot keys as Input saw them at its last Update: held, and pressed since the Update before.
uint8_t InputKeyState(int key)
{
    Input* input = Input::Instance();
    return input ? input->GetKeyState(uint32_t(key)) : 0;
}
const Profiler::KeyState kInputKeys{[](int key) { return (InputKeyState(key) & 0x04) != 0; },
                                    [](int key) { return (InputKeyState(key) & 0x01) != 0; }};

uint64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * Profiler::kTicksPerSecond + uint64_t(now.tv_nsec);
}

// The processor's time-stamp counter where there is one (a few times cheaper to read than
// CLOCK_MONOTONIC), else CLOCK_MONOTONIC itself.
#if defined(__x86_64__) || defined(__i386__)
constexpr bool kCounterIsTimeStamp = true;
uint64_t ProcessorCounter()
{
    return __rdtsc();
}
#else
constexpr bool kCounterIsTimeStamp = false;
uint64_t ProcessorCounter()
{
    return MonotonicNanoseconds();
}
#endif

uint64_t Now()
{
    Profiler::Clock clock = g_clock.load(std::memory_order_relaxed);
    return clock ? clock() : ProcessorCounter();
}

// The counter and CLOCK_MONOTONIC at one moment: of a few tries the one whose counter reads
// around the clock's lie closest (a thread switched out between them would skew the rate).
void ReadCounterAndClock(uint64_t& counter, uint64_t& nanoseconds)
{
    uint64_t window = UINT64_MAX;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint64_t before = ProcessorCounter();
        const uint64_t clock = MonotonicNanoseconds();
        const uint64_t after = ProcessorCounter();
        if (after - before < window) {
            window = after - before;
            counter = before + window / 2;
            nanoseconds = clock;
        }
    }
}

// Nanoseconds per stamp tick: 1 for a driven clock or CLOCK_MONOTONIC, else the counter's rate
// measured against CLOCK_MONOTONIC since the first context; the caller holds the profiler lock.
double NanosecondsPerTick()
{
    const ProfilerState& state = State();
    if (g_clock.load() || !kCounterIsTimeStamp)
        return 1.0;
    uint64_t counter = 0, nanoseconds = 0;
    ReadCounterAndClock(counter, nanoseconds);
    counter -= state.counterStart;
    nanoseconds -= state.nanosecondsStart;
    return counter > 0 && nanoseconds > 0 ? double(nanoseconds) / double(counter) : 1.0;
}

int64_t InNanoseconds(int64_t ticks, double nanosecondsPerTick)
{
    return nanosecondsPerTick == 1.0 ? ticks : std::llround(double(ticks) * nanosecondsPerTick);
}

uint64_t PairKey(int32_t name, int32_t second)
{
    return uint64_t(uint32_t(name)) << 32 | uint32_t(second);
}

ICriticalSection& Lock()
{
    return GetProcessLock(ProcessLock::Profiler);
}

// The caller holds the lock.
int32_t NameIndexLocked(const char* text)
{
    ProfilerState& state = State();
    const std::string name = text ? text : "";
    auto found = state.indexByName.find(name);
    if (found != state.indexByName.end())
        return found->second;
    const int32_t index = int32_t(state.names.size());
    state.names.push_back(name);
    state.indexByName.emplace(name, index);
    return index;
}

// The handshake between a context's owning thread and the frame close, so that a sample pays for
// no interlocked operation (one costs more than the rest of a sample, and it waits for every load
// before it). The owner sets `appending`, then reads `cutting`: set, it steps back and waits; clear,
// it appends and clears `appending`. The close sets `cutting` on every context, then runs a
// process-wide barrier, then waits for each `appending` to clear before it cuts. The barrier
// orders each owner's store before its load, so either the owner sees `cutting` or the close sees
// `appending`. Without that barrier the owner's store is a sequentially consistent one instead.
std::atomic<bool> g_noProcessBarrier{true};

void BeginAppend(Profiler::Analyzer* context)
{
    const bool noBarrier = g_noProcessBarrier.load(std::memory_order_relaxed);
    for (;;) {
        if (noBarrier) {
            context->appending.store(true, std::memory_order_seq_cst);
        } else {
            context->appending.store(true, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
        }
        if (!context->cutting.load(std::memory_order_seq_cst))
            return;
        context->appending.store(false, std::memory_order_release);
        while (context->cutting.load(std::memory_order_acquire))
            platform::SwitchToOtherThread();
    }
}

void EndAppend(Profiler::Analyzer* context)
{
    context->appending.store(false, std::memory_order_release);
}

// The close's side; the caller holds the profiler lock, so no context is added meanwhile.
void BeginCuts(const std::vector<Profiler::Analyzer*>& contexts)
{
    for (Profiler::Analyzer* context : contexts)
        context->cutting.store(true, std::memory_order_seq_cst);
    if (!g_noProcessBarrier.load(std::memory_order_relaxed))
        platform::ProcessWideBarrier();  // registered, so it does not fail
}

void WaitForAppend(Profiler::Analyzer* context)
{
    while (context->appending.load(std::memory_order_seq_cst))
        platform::SwitchToOtherThread();
}

void EndCut(Profiler::Analyzer* context)
{
    context->cutting.store(false, std::memory_order_release);
}

// The caller is inside an append or a cut; reading the time there keeps a context's records in
// time order.
void AppendSample(Profiler::Analyzer* context, int32_t name, int32_t second, int32_t kind)
{
    context->records.push_back({name, second, Now(), kind});
}

// A sample of the open frame, dropped once only the frame's end still fits in kMaxRecords.
void AppendBounded(Profiler::Analyzer* context, int32_t name, int32_t second, int32_t kind)
{
    BeginAppend(context);
    if (context->records.size() + 1 < Profiler::kMaxRecords)
        AppendSample(context, name, second, kind);
    EndAppend(context);
}

// Pairs each end with the nearest earlier begin of the same indices into the context's
// statistics in nanoseconds, then empties the records; the caller holds the profiler lock.
void Analyse(Profiler::Analyzer* context, std::vector<Profiler::Sample>& records, double nanosecondsPerTick)
{
    context->statistics.clear();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Profiler::Sample& end = records[i];
        if (end.kind != Profiler::END)
            continue;
        for (std::size_t j = i; j-- > 0;) {
            const Profiler::Sample& begin = records[j];
            if (begin.kind != Profiler::BEGIN || begin.name != end.name || begin.second != end.second)
                continue;
            if (begin.stamp != 0) {
                const int64_t d = InNanoseconds(int64_t(end.stamp - begin.stamp), nanosecondsPerTick);
                auto [entry, added] = context->statistics.try_emplace(PairKey(end.name, end.second),
                                                                      Profiler::Statistics{d, d, 0, 0});
                Profiler::Statistics& s = entry->second;
                s.count += 1;
                s.total += d;
                s.minimum = std::min(s.minimum, d);
                s.maximum = std::max(s.maximum, d);
            }
            break;
        }
    }
    records.clear();
}

// Closes one context's frame; the caller holds the profiler lock and has begun the cuts. Once no
// append is under way, the frame's end and the next frame's begin are appended and a shown frame's
// records copied out; the analysis runs after the cut, so the owning thread goes on sampling
// meanwhile.
void CloseFrame(Profiler::Analyzer* context, bool shown, double nanosecondsPerTick)
{
    WaitForAppend(context);
    AppendSample(context, context->frameName, context->analyzerName, Profiler::END);
    if (shown)
        context->closing.assign(context->records.begin(), context->records.end());
    context->records.clear();
    AppendSample(context, context->frameName, context->analyzerName, Profiler::BEGIN);
    EndCut(context);
    if (shown) {
        Analyse(context, context->closing, nanosecondsPerTick);
        context->history[context->head] = context->statistics;
        context->head = (context->head + 1) % Profiler::kHistoryFrames;
    }
}

uint32_t Lowered(uint32_t framesBack)
{
    return std::min<uint32_t>(framesBack, uint32_t(Profiler::kHistoryFrames - 1));
}

// The totals and counts of one context's frame n back; the caller holds the lock.
void AddFrame(const Profiler::Analyzer* context, uint32_t framesBack, Profiler::Table& into)
{
    const std::size_t n = Profiler::kHistoryFrames;
    const Profiler::Table& frame = context->history[(context->head + n - framesBack - 1) % n];
    for (const auto& [key, s] : frame) {
        Profiler::Statistics& sum = into.try_emplace(key, Profiler::Statistics{0, 0, 0, 0}).first->second;
        sum.total += s.total;
        sum.count += s.count;
    }
}

} // namespace

Profiler::Analyzer::~Analyzer()
{
    if (t_context == this)
        t_context = nullptr;
}

void Profiler::SetClock(Clock clock)
{
    g_clock.store(clock);
}

void Profiler::SetKeyState(const KeyState* keys)
{
    g_keys.store(keys);
}

Profiler::Profiler()
{
    g_profiler.Set(this);
}

Profiler::~Profiler()
{
    Stop();
    g_profiler.Clear(this);
}

Profiler* Profiler::Instance()
{
    return g_profiler.Get();
}

void Profiler::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    DeclareMethod(key, "Show", "(INT,INT)", "VOID", 2, &Profiler::Show_f);
}

void Profiler::onAllPluginsInit()
{
    IProfilerOverlayMaker* maker = GetProfilerOverlayMaker();
    if (!overlay_ && maker)
        overlay_ = maker->MakeOverlay();
    show_ = false;
    // The threads' contexts outlive a profiler: the profiler of a new tree shows none of the
    // frames the last one analysed.
    ScopedLock lock(Lock());
    for (Analyzer* context : State().contexts) {
        context->statistics.clear();
        for (Table& frame : context->history)
            frame.clear();
        context->head = 0;
    }
}

void Profiler::Start()
{
    PluginNode::Start();
    g_profiler.Set(this);
}

void Profiler::Stop()
{
    SetWatchedNode(nullptr);
    SetFont(nullptr);
    show_ = false;
    delete overlay_;
    overlay_ = nullptr;
}

void Profiler::SetFont(PluginNode* font)
{
    HoldNode(font_, font);
}

void Profiler::ToggleOverlay()
{
    if (overlay_)
        overlay_->SetShown(!overlay_->IsShown());
}

void Profiler::Update()
{
    const KeyState* keys = g_keys.load();
    if (!keys)
        keys = &kInputKeys;
    if (keys->isDown(kKeyControl)) {
        if (keys->wasPressed(kKeyF9))
            show_ = !show_;
        if (keys->wasPressed(kKeyF11))
            ToggleOverlay();
    }
    Analyzer* own = GetThreadContext();
    float frameMilliseconds = 0.0f;
    {
        ScopedLock lock(Lock());
        const double nanosecondsPerTick = show_ ? NanosecondsPerTick() : 1.0;
        BeginCuts(State().contexts);
        for (Analyzer* context : State().contexts)
            CloseFrame(context, show_, nanosecondsPerTick);
        if (show_) {
            auto frame = own->statistics.find(PairKey(own->frameName, own->analyzerName));
            if (frame != own->statistics.end())
                frameMilliseconds = float(double(frame->second.total) / (double(kTicksPerSecond) * 0.001));
        }
    }
    if (show_ && overlay_) {
        overlay_->SetWatchedNode(watched_);
        overlay_->SetFont(font_);
        overlay_->AddSample(frameMilliseconds);
    }
}

Profiler::Analyzer* Profiler::GetThreadContext()
{
    if (t_context)
        return t_context;
    ScopedLock lock(Lock());
    auto* context = new Analyzer();
    context->records.reserve(1024);
    ProfilerState& state = State();
    if (state.contexts.empty()) {
        ReadCounterAndClock(state.counterStart, state.nanosecondsStart);
        g_noProcessBarrier.store(!platform::ProcessWideBarrierAvailable(), std::memory_order_relaxed);
    }
    context->index = int32_t(state.contexts.size());
    state.contexts.push_back(context);
    context->frameName = NameIndexLocked("Frame");
    context->analyzerName = NameIndexLocked("ANALYZER");
    AppendBounded(context, context->frameName, context->analyzerName, BEGIN);
    t_context = context;
    return context;
}

int32_t Profiler::RegisterSampleName(const char* text)
{
    ScopedLock lock(Lock());
    return NameIndexLocked(text);
}

std::string Profiler::SampleName(int32_t index)
{
    ScopedLock lock(Lock());
    const std::vector<std::string>& names = State().names;
    return index >= 0 && std::size_t(index) < names.size() ? names[std::size_t(index)] : std::string();
}

void Profiler::BeginSample(Analyzer* context, int32_t name, int32_t second)
{
    AppendBounded(context, name, second, BEGIN);
}

void Profiler::EndSample(Analyzer* context, int32_t name, int32_t second)
{
    AppendBounded(context, name, second, END);
}

std::size_t Profiler::ContextCount()
{
    ScopedLock lock(Lock());
    return State().contexts.size();
}

std::vector<Profiler::Table> Profiler::Snapshot(uint32_t framesBack)
{
    return Range(framesBack, framesBack);
}

std::vector<Profiler::Table> Profiler::Range(uint32_t from, uint32_t to)
{
    from = Lowered(from);
    to = Lowered(to);
    ScopedLock lock(Lock());
    std::vector<Table> tables(State().contexts.size());
    for (std::size_t c = 0; c < tables.size(); ++c)
        for (uint32_t n = from; n <= to; ++n)
            AddFrame(State().contexts[c], n, tables[c]);
    return tables;
}

std::string Profiler::ReportTable(const Table& table)
{
    if (table.size() <= 1)
        return std::string();
    std::vector<std::pair<uint64_t, Statistics>> entries(table.begin(), table.end());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second.total != b.second.total ? a.second.total > b.second.total : a.first < b.first;
    });
    if (entries.size() > kReportedNames)
        entries.resize(kReportedNames);
    std::string report;
    char line[512];
    for (const auto& [key, s] : entries) {
        const std::string name = SampleName(int32_t(key >> 32));
        std::snprintf(line, sizeof(line), "-%s: %.2f (%i)\n", name.c_str(),
                      double(s.total) / (double(kTicksPerSecond) * 0.001), s.count);
        report += line;
    }
    return report;
}

std::string Profiler::ReportList(const std::vector<Table>& tables)
{
    std::string report;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const std::string part = ReportTable(tables[i]);
        if (part.empty())
            continue;
        report += "--- Thread " + std::to_string(i) + " ---\n";
        report += part;
    }
    return report;
}

std::string Profiler::GetThreadReport(uint32_t framesBack)
{
    return ReportList(Snapshot(framesBack));
}

std::string Profiler::ShowReport(int argc, int first, int second)
{
    const int from = argc >= 1 ? first : -1;
    const int other = argc >= 2 ? second : 0;
    const int last = std::max(from, other);
    if (from == last)
        return ReportList(Snapshot(uint32_t(from)));
    if (from == -1)
        return ReportList(Range(uint32_t(-1), uint32_t(last))) + ReportList(Range(0, uint32_t(-1)));
    return ReportList(Range(uint32_t(from), uint32_t(last)));
}

void Profiler::Show(int argc, int first, int second)
{
    if (!LogEnabled(LogLevel::Info))
        return;
    std::string report = ShowReport(argc, first, second);
    if (report.size() >= kReportBufferSize)
        report.resize(kReportBufferSize - 1);
    std::size_t start = 0;
    while (start < report.size()) {
        std::size_t end = report.find('\n', start);
        if (end == std::string::npos)
            end = report.size();
        const std::string line = "Info: " + report.substr(start, end - start);
        Log(LogLevel::Info, line.c_str(), LogColour::Info);
        start = end + 1;
    }
}

SValue Profiler::Show_f(int argc, SValue* argv)
{
    Show(argc, argc >= 1 ? argv[0].ToInt() : -1, argc >= 2 ? argv[1].ToInt() : 0);
    return SValue();
}

void Profiler::SetWatchedNode(PluginNode* node)
{
    HoldNode(watched_, node);
}

ProfileScope::ProfileScope(int32_t name, int32_t second)
    : context_(t_context ? t_context : Profiler::GetThreadContext()), name_(name), second_(second)
{
    Profiler::BeginSample(context_, name_, second_);
}

ProfileScope::~ProfileScope()
{
    Profiler::EndSample(context_, name_, second_);
}

} // namespace Tessaly
