#include "engine/gui/GUIProfiler.h"

#include "engine/gui/GUI.h"
#include "engine/gui/GUIScreen.h"

namespace Tessaly {

GUIProfiler::GUIProfiler(const char* name) : GUIBase(name), samples_(kSamples, 0.0f) {}

GUIProfiler::~GUIProfiler()
{
    HoldNode(watched_, nullptr);
}

void GUIProfiler::SetShown(bool shown)
{
    if (!shown) {
        if (GetParent())
            GetParent()->RemoveChild(this);
        userValue = 0;
        return;
    }
    GUI* gui = GUI::Instance();
    GUIScreen* root = gui ? gui->GetRoot() : nullptr;
    if (!root)
        return;
    root->AddChild(this);
    userValue = 1;
}

void GUIProfiler::SetWatchedNode(PluginNode* node)
{
    HoldNode(watched_, node);
}

void GUIProfiler::AddSample(float milliseconds)
{
    samples_[head_] = milliseconds;
    head_ = (head_ + 1) % samples_.size();
}

} // namespace Tessaly
