// An instrumenting profiler. Code marks scopes with begin and end samples (two name indices and a
// time stamp) on the calling thread's context; once a frame the profiler plug-in closes every
// context's frame on the main thread: while shown it pairs the samples into per-name statistics
// kept for 600 frames, while hidden it drops them. Reports list the most expensive names per
// thread in milliseconds; the script method "Show" logs one. Ctrl+F9 shows or hides profiling,
// Ctrl+F11 adds or removes the overlay.
//
// Samples are stamped with the processor's time-stamp counter (CLOCK_MONOTONIC where there is
// none); a shown frame's durations are turned into nanoseconds (10^9 ticks per second) by the
// counter's rate measured against CLOCK_MONOTONIC since the first context, so statistics, history
// and reports are in nanoseconds. Tests may drive the clock: its stamps are nanoseconds as they
// are. Sample names live in one process-wide table, so an index means the same name on every
// thread. A sample takes no lock: it marks its context busy with plain stores, and the frame
// close, which cuts every context's frame once a frame, waits for that mark to clear; the context
// list, names, statistics and history stay under the profiler lock.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tessaly {

class IProfilerOverlay;

class Profiler : public PluginNode {
    TESSALY_CLASS(Profiler)

public:
    static constexpr uint64_t kTicksPerSecond = 1000000000ull;
    static constexpr std::size_t kHistoryFrames = 600;
    // Samples kept for the open frame; later ones are dropped until the frame closes (a long load
    // with profiling on closes no frame), so a context's memory stays bounded like its history.
    static constexpr std::size_t kMaxRecords = 65536;
    static constexpr std::size_t kReportedNames = 25;
    static constexpr std::size_t kReportBufferSize = 524280;
    // Virtual key codes of the hot keys.
    static constexpr int kKeyControl = 17, kKeyF9 = 120, kKeyF11 = 122;

    enum SampleKind : int32_t { BEGIN = 0, END = 1 };
    struct Sample {
        int32_t name;
        int32_t second;
        uint64_t stamp;
        int32_t kind;
    };
    struct Statistics {
        int64_t maximum;
        int64_t minimum;
        int64_t total;
        int32_t count;
    };
    // Statistics by name-index pair (first index in the high half).
    using Table = std::unordered_map<uint64_t, Statistics>;

    // One thread's context: this frame's samples (at most kMaxRecords, its end included), the last analysed frame and its history.
    class Analyzer {
    public:
        virtual ~Analyzer();
        // The handshake that keeps an append and the frame's cut apart (see Profiler.cpp): set by
        // the owning thread around each append, and by the frame close around its cut.
        std::atomic<bool> appending{false};
        std::atomic<bool> cutting{false};
        std::vector<Sample> records;
        // The closed frame's samples, analysed after the cut (profiler lock held).
        std::vector<Sample> closing;
        std::array<Table, kHistoryFrames> history;
        std::size_t head = 0;
        Table statistics;
        int32_t frameName = -1;
        int32_t analyzerName = -1;
        int32_t index = 0;
    };

    // The source of time stamps; a test may drive it. Null restores CLOCK_MONOTONIC.
    using Clock = uint64_t (*)();
    static void SetClock(Clock clock);

    // The hot keys' source; null (the default) reads Input's key states as of its last Update.
    struct KeyState {
        bool (*isDown)(int virtualKey);
        bool (*wasPressed)(int virtualKey);  // pressed this frame
    };
    static void SetKeyState(const KeyState* keys);

    Profiler();
    ~Profiler() override;

    const char* GetTypeName() const override { return "ProfilerBase"; }
    int GetNodeKind() const override { return KIND_PLUGIN; }
    void RegisterMembers(const char* key) override;
    // Has the GUI make the overlay (not shown), when a GUI is there.
    void onAllPluginsInit() override;
    void Start() override;
    // Hot keys, then closes every context's frame (analysed while shown) and feeds the overlay.
    void Update() override;
    // Releases the watched node and the font, hides profiling, removes and deletes the overlay.
    void Stop() override;

    // The running profiler; null when there is none.
    static Profiler* Instance();

    // The calling thread's context, created on first use; it opens its first frame.
    static Analyzer* GetThreadContext();
    // The index of a sample name in the process-wide table, added on first use.
    static int32_t RegisterSampleName(const char* text);
    static std::string SampleName(int32_t index);
    static void BeginSample(Analyzer* context, int32_t name, int32_t second);
    static void EndSample(Analyzer* context, int32_t name, int32_t second);
    // The report of the frame n frames back (0: the last closed frame), one part per thread.
    static std::string GetThreadReport(uint32_t framesBack);
    // The totals of frames from..to back, one table per context; bounds above 599 are lowered to
    // it; from above to gives empty tables.
    static std::vector<Table> Range(uint32_t from, uint32_t to);
    static std::vector<Table> Snapshot(uint32_t framesBack);
    // One table's report: up to 25 lines "-name: ms (count)", largest totals first; empty for a
    // table holding only the frame.
    static std::string ReportTable(const Table& table);
    static std::string ReportList(const std::vector<Table>& tables);
    // Number of contexts created in this process.
    static std::size_t ContextCount();

    // Logs a report as "Info: " lines: without arguments the totals over the whole history, with
    // one the frame that many back, with a second above the first the frames first..second back.
    void Show(int argc, int first, int second);
    SValue Show_f(int argc, SValue* argv);
    // The report Show logs.
    static std::string ShowReport(int argc, int first, int second);

    void SetWatchedNode(PluginNode* node);
    PluginNode* GetWatchedNode() const { return watched_; }
    bool IsShown() const { return show_; }
    void SetShown(bool show) { show_ = show; }
    // The overlay the GUI made at onAllPluginsInit; null without a GUI.
    IProfilerOverlay* GetOverlay() const { return overlay_; }
    // Shows the overlay under the GUI's root, or takes it out when it is shown.
    void ToggleOverlay();
    // The font the overlay writes with (a Font resource; the game's screens give their system
    // font), held by the profiler and handed to the overlay once a frame while profiling.
    void SetFont(PluginNode* font);
    PluginNode* GetFont() const { return font_; }

private:
    IProfilerOverlay* overlay_ = nullptr;
    PluginNode* watched_ = nullptr;
    PluginNode* font_ = nullptr;
    bool show_ = false;
};

// Samples the scope it lives in on the calling thread's context.
class ProfileScope {
public:
    ProfileScope(int32_t name, int32_t second);
    ~ProfileScope();
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    Profiler::Analyzer* context_;
    int32_t name_;
    int32_t second_;
};

} // namespace Tessaly

// Samples the enclosing scope under `name`; the site resolves its indices once.
#define TESSALY_PROFILE_SCOPE(name)                                                                  \
    static const int32_t tessalyProfileName_ = ::Tessaly::Profiler::RegisterSampleName(name);       \
    static const int32_t tessalyProfileEmpty_ = ::Tessaly::Profiler::RegisterSampleName("");        \
    ::Tessaly::ProfileScope tessalyProfileScope_(tessalyProfileName_, tessalyProfileEmpty_)
