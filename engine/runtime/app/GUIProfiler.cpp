/*
 * Adding a profiler to the root sets its state words and removing it clears them, while the
 * watched node stays referenced until it is replaced or the profiler is destroyed.
 */
#include "engine/runtime/app/GUIProfiler.h"

#include "engine/runtime/plugins/PluginNode.h"

#include <algorithm>

namespace Tessaly {

GUIProfiler::GUIProfiler(const char* name) : name_(name ? name : ""), graph_(kGraphLength, 0.0f) {}

GUIProfiler::~GUIProfiler()
{
    SetWatchedNode(nullptr);
}

void GUIProfiler::OnAdded()
{
    state_[0] = 1;
    state_[1] = 0;
}

void GUIProfiler::OnRemoved()
{
    state_[0] = 0;
    state_[1] = 0;
}

void HoldNode(PluginNode*& held, PluginNode* node)
{
    if (node == held)
        return;
    // The new node is referenced first, since releasing the old one may drop the last other
    // reference to it.
    if (node)
        node->AddRef();
    PluginNode* previous = held;
    held = node;
    if (previous)
        previous->Release();
}

void GUIProfiler::SetWatchedNode(PluginNode* node)
{
    HoldNode(watched_, node);
}

void GUIProfiler::PushFrameTime(float milliseconds)
{
    graph_[graphIndex_] = milliseconds;
    // After slot 127 the index returns to 0, so once the ring is full it marks the oldest sample.
    graphIndex_ = (graphIndex_ + 1) % graph_.size();
}

GUIRoot& GUIRoot::Instance()
{
    static GUIRoot root;
    return root;
}

void GUIRoot::AddChild(GUIProfiler* child)
{
    if (!child || HasChild(child))
        return;
    // The root does not own its children: remove a profiler before destroying it.
    children_.push_back(child);
    child->OnAdded();
}

void GUIRoot::RemoveChild(GUIProfiler* child)
{
    auto found = std::find(children_.begin(), children_.end(), child);
    if (found == children_.end())
        return;
    children_.erase(found);
    child->OnRemoved();
}

bool GUIRoot::HasChild(const GUIProfiler* child) const
{
    return std::find(children_.begin(), children_.end(), child) != children_.end();
}

} // namespace Tessaly
