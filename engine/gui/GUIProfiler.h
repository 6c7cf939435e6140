// The profiler's overlay ("Profiler"): a widget the GUI makes for the profiler, which owns it.
// Its user value is its shown flag (1 while under the GUI's root, 0 out of it); it keeps the
// profiler's watched node (counted) and a ring of the last 600 frame times. It draws nothing yet.
#pragma once
#include "engine/gui/GUIBase.h"
#include "engine/runtime/app/ProfilerOverlay.h"

#include <cstddef>
#include <vector>

namespace Tessaly {

class GUIProfiler : public GUIBase, public IProfilerOverlay {
public:
    static constexpr std::size_t kSamples = 600;

    explicit GUIProfiler(const char* name);
    // Releases the watched node; leaves the root (the base destructor).
    ~GUIProfiler() override;

    // Under the GUI's root (nothing without a GUI), or out of it.
    void SetShown(bool shown) override;
    bool IsShown() const override { return userValue != 0; }
    void SetWatchedNode(PluginNode* node) override;
    // Writes the value at the head and advances it, wrapping at the end.
    void AddSample(float milliseconds) override;

    PluginNode* GetWatchedNode() const { return watched_; }
    const std::vector<float>& GetSamples() const { return samples_; }
    // The position of the oldest sample, the next to be written.
    std::size_t GetHead() const { return head_; }

private:
    PluginNode* watched_ = nullptr;
    std::vector<float> samples_;
    std::size_t head_ = 0;
};

} // namespace Tessaly
