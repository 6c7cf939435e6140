// The profiler's overlay: a full-screen widget (empty name) the GUI makes for the profiler, which
// owns it. It holds the graph "Performance graph" of the last 600 frame times at the bottom of the
// screen and the panel "Performance details" that shows the profiler's report of the frame under
// the pointer. Its user value is its shown flag (1 while under the GUI's root, 0 out of it); it
// keeps the profiler's watched node (counted). Main thread.
#pragma once
#include "engine/gui/GUIBase.h"
#include "engine/gui/GUILineGraph.h"
#include "engine/gui/GUITextRect.h"
#include "engine/runtime/app/ProfilerOverlay.h"

#include <cstddef>
#include <vector>

namespace Tessaly {

class GUIProfiler : public GUIBase, public IProfilerOverlay {
public:
    static constexpr std::size_t kSamples = 600;

    GUIProfiler();
    // Releases the watched node; leaves the root (the base destructor).
    ~GUIProfiler() override;

    // On top of every screen; the sizes from the client area; the details of the frame under the
    // pointer (k frames back from the newest, 1..600) while the pointer is right of and below the
    // graph's top-left corner, else no details and no marker; then the base layout.
    void Update() override;

    // Under the GUI's root (nothing without a GUI), or out of it.
    void SetShown(bool shown) override;
    bool IsShown() const override { return userValue != 0; }
    void SetWatchedNode(PluginNode* node) override;
    // Into the graph's ring.
    void AddSample(float milliseconds) override;
    // The graph's font (held by the graph) and the details panel's (not held).
    void SetFont(PluginNode* font) override;

    PluginNode* GetWatchedNode() const { return watched_; }
    GUILineGraph* GetGraph() const { return graph_; }
    GUITextRect* GetDetails() const { return details_; }
    const std::vector<float>& GetSamples() const { return graph_->GetSamples(); }
    // The position of the oldest sample, the next to be written.
    std::size_t GetHead() const { return graph_->GetHead(); }

private:
    // Shows the report of the frame under the pointer, or hides the details.
    void FollowPointer();

    PluginNode* watched_ = nullptr;
    // Children, owned through the tree.
    GUILineGraph* graph_ = nullptr;
    GUITextRect* details_ = nullptr;
};

} // namespace Tessaly
