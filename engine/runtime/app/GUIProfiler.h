// Stand-in for the user-interface framework's profiler overlay and GUI root, until the framework
// exists: the overlay keeps its state words, the watched node and the frame-time ring; the root
// only keeps the list of its children. Nothing is drawn. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tessaly {

class PluginNode;

// Makes `held` hold a reference to `node` (which may be null), releasing the node it held.
void HoldNode(PluginNode*& held, PluginNode* node);

class GUIProfiler {
public:
    static constexpr std::size_t kGraphLength = 128;

    explicit GUIProfiler(const char* name);
    ~GUIProfiler();
    GUIProfiler(const GUIProfiler&) = delete;
    GUIProfiler& operator=(const GUIProfiler&) = delete;

    const std::string& GetName() const { return name_; }
    // The two state words: 0 and 0 while hidden, 1 and 0 while in the GUI root.
    uint32_t StateWord(int index) const { return state_[index & 1]; }
    void OnAdded();
    void OnRemoved();
    // Keeps a reference to the node, releasing the previous one.
    void SetWatchedNode(PluginNode* node);
    PluginNode* GetWatchedNode() const { return watched_; }
    // Writes one frame time (milliseconds) into the graph's ring; the index wraps at its end.
    void PushFrameTime(float milliseconds);
    const std::vector<float>& GetGraph() const { return graph_; }
    std::size_t GetGraphIndex() const { return graphIndex_; }

private:
    std::string name_;
    uint32_t state_[2] = {0, 0};
    PluginNode* watched_ = nullptr;
    std::vector<float> graph_;
    std::size_t graphIndex_ = 0;
};

// The GUI root widget as far as the profiler uses it.
class GUIRoot {
public:
    // The process's root widget.
    static GUIRoot& Instance();

    void AddChild(GUIProfiler* child);
    void RemoveChild(GUIProfiler* child);
    bool HasChild(const GUIProfiler* child) const;
    std::size_t ChildCount() const { return children_.size(); }

private:
    std::vector<GUIProfiler*> children_;
};

} // namespace Tessaly
