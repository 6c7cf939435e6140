/*
 * A panel that joins a line graph of samples with a text box holding the thread report for the
 * sample under the pointer. Update sizes both children from the client area, then FollowPointer
 * picks the sample and shows or hides the text, and GUIBase::Update runs last. AddSample feeds the
 * graph whether or not the panel is shown. SetShown attaches the panel to the GUI root or takes it
 * off.
 */
#include "engine/gui/GUIProfiler.h"

#include "engine/font/Font.h"
#include "engine/gui/GUI.h"
#include "engine/gui/GUIScreen.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/input/Input.h"

#include <algorithm>
#include <cmath>

namespace Tessaly {

namespace {

constexpr float kGraphHeight = 200.0f;
constexpr float kPanelWidthShare = 0.9f;
constexpr float kDetailsHeightShare = 0.5f;

} // namespace

GUIProfiler::GUIProfiler() : GUIBase("")
{
    graph_ = new GUILineGraph("Performance graph");
    graph_->position = {0.0f, -40.0f};
    graph_->anchor = 0x42;
    graph_->pivot = {0.5f, 1.0f};
    // The ring length must stay kSamples, since FollowPointer converts pointer positions with the
    // same constant.
    graph_->ResizeSamples(kSamples);
    AddChild(graph_);
    details_ = new GUITextRect("Performance details");
    details_->position = {0.0f, 40.0f};
    details_->anchor = 0x12;
    details_->pivot = {0.5f, 0.0f};
    details_->textColor = {0.0f, 0.0f, 0.0f, 1.0f};
    details_->color = {1.0f, 1.0f, 1.0f, 0.75f};
    details_->style = GUIStyle::Border | GUIStyle::Clip;
    AddChild(details_);
    details_->SetEnabled(false);
}

GUIProfiler::~GUIProfiler()
{
    HoldNode(watched_, nullptr);
}

void GUIProfiler::Update()
{
    // Repeated on each update, because other widgets raise themselves too, as a button does when
    // pressed.
    if (GetParent())
        BringToFront(this);
    // Stay 0 without an application, which gives the panel no size.
    int32_t width = 0;
    int32_t height = 0;
    if (Application* application = Application::Instance())
        application->GetClientSize(width, height);
    size = {float(width), float(height)};
    graph_->size = {float(width) * kPanelWidthShare, kGraphHeight};
    details_->size = {float(width) * kPanelWidthShare, float(height) * kDetailsHeightShare};
    FollowPointer();
    GUIBase::Update();
}

void GUIProfiler::FollowPointer()
{
    const Input* input = Input::Instance();
    const float dx = (input ? input->MouseX : 0.0f) - graph_->contentRect.x;
    const float dy = (input ? input->MouseY : 0.0f) - graph_->contentRect.y;
    if (0.0f < dx && dx < absoluteSize.x && 0.0f < dy && dy < absoluteSize.y) {
        // Clamped as a float: a graph not laid out yet (width 0) gives -infinity, so 1.
        const float back = float(kSamples) - std::trunc(dx / graph_->contentRect.width * float(kSamples));
        // The left edge stands for the oldest sample: a pointer halfway across gives about half of
        // kSamples, and one just inside the right edge gives 1, the newest. Positions further
        // right fall below 1 and are clamped to it.
        const int64_t k = int64_t(std::clamp(back, 1.0f, float(kSamples)));
        details_->visible = true;
        // k counts from 1 and the report index from 0, hence the subtraction; the clamp above
        // keeps it from going below 0.
        details_->text = "\n" + Profiler::GetThreadReport(uint32_t(k - 1));
        details_->userValue = k;
        graph_->cursor = uint32_t(k);
        return;
    }
    details_->visible = false;
    // Removes the marker along with the text, so neither stays on the last sample pointed at.
    graph_->cursor = GUILineGraph::kNoCursor;
}

void GUIProfiler::SetShown(bool shown)
{
    if (!shown) {
        // Without a parent there is nothing to remove, so hiding twice does no harm.
        if (GetParent())
            GetParent()->RemoveChild(this);
        userValue = 0;
        return;
    }
    GUI* gui = GUI::Instance();
    GUIScreen* root = gui ? gui->GetRoot() : nullptr;
    // userValue stays as it was here, since the panel was not attached.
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
    graph_->AddSample(milliseconds);
}

void GUIProfiler::SetFont(PluginNode* font)
{
    // Null for a node that is not a Font, which clears the font in both children and so removes
    // the graph's labels.
    auto* typed = dynamic_cast<Font*>(font);
    graph_->SetFont(typed);
    details_->font = typed;
}

} // namespace Tessaly
