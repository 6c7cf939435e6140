/*
 * Builds the root widget and its input handler once the plug-ins are up, then installs this object
 * in the input, render and profiler seams. Each frame Update lays the tree out and Render draws it
 * between two groups of renderer state calls. Uninit and the destructor both end in TearDown,
 * which may run twice because each step tests what it undoes.
 */
#include "engine/gui/GUI.h"

#include "engine/font/Font.h"
#include "engine/font/FontManager.h"
#include "engine/gui/GUIInputHandler.h"
#include "engine/gui/GUIProfiler.h"
#include "engine/gui/GUIScreen.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/plugins/ProcessInstance.h"

namespace Tessaly {

namespace {

ProcessInstance<GUI> g_gui;

// Depth comparison codes and the world transform's kind.
constexpr int32_t kDepthAlways = 8;
constexpr int32_t kDepthLessEqual = 4;
constexpr int32_t kWorldTransform = 0;

} // namespace

GUI::GUI() = default;

GUI::~GUI()
{
    TearDown();
    g_gui.Clear(this);
}

GUI* GUI::Instance()
{
    return g_gui.Get();
}

void GUI::Start()
{
    g_gui.Set(this);
    PluginNode::Start();
}

void GUI::onAllPluginsInit()
{
    // A repeated call keeps the existing tree; TearDown nulls root_, so a call after it builds a
    // new one.
    if (root_)
        return;
    root_ = new GUIScreen("");
    handler_ = std::make_unique<GUIInputHandler>(root_);
    if (Input* input = Input::Instance())
        input->AddInputHandler(handler_.get(), 0);
    if (FontManager* fonts = FontManager::Instance())
        HoldFont(dynamic_cast<Font*>(fonts->FindResource("internal/font14")));
    SetGuiRootInput(this);
    SetGuiRenderPass(this);
    SetProfilerOverlayMaker(this);
}

void GUI::Update()
{
    if (root_)
        root_->Update();
}

void GUI::Render()
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer || !root_)
        return;
    renderer->SetDepthWrite(true);
    // With the depth test always passing, the order of drawing alone decides which widget covers
    // another.
    renderer->SetDepthFunc(kDepthAlways);
    renderer->SetBlendMode(1);
    renderer->SetTransform(kWorldTransform, Matrix4::Identity);
    renderer->SetCullMode(0);
    renderer->SetScreenSpace(true);
    renderer->SetMultisample(false);
    root_->Draw();
    renderer->SetMultisample(true);
    renderer->SetScreenSpace(false);
    renderer->SetDepthFunc(kDepthLessEqual);
}

int GUI::HandleInput(int kind, uint32_t a, uint32_t b)
{
    return root_ ? int(root_->HandleInput(uint32_t(kind), a, b)) : 0;
}

IProfilerOverlay* GUI::MakeOverlay()
{
    return new GUIProfiler();
}

void GUI::Uninit()
{
    TearDown();
    PluginNode::Uninit();
}

void GUI::TearDown()
{
    // Each seam is cleared only while it still points here, so another object installed since then
    // stays in place.
    if (GetGuiRootInput() == this)
        SetGuiRootInput(nullptr);
    if (GetGuiRenderPass() == this)
        SetGuiRenderPass(nullptr);
    if (GetProfilerOverlayMaker() == this)
        SetProfilerOverlayMaker(nullptr);
    if (handler_) {
        // The handler has to leave Input's list before reset frees it, since Input was given the
        // bare pointer.
        if (Input* input = Input::Instance())
            input->RemoveInputHandler(handler_.get());
        handler_.reset();
    }
    if (root_) {
        // The profiler owns its overlay: it leaves the tree instead of going with it.
        for (GUIBase* child : std::vector<GUIBase*>(root_->GetChildren()))
            if (auto* overlay = dynamic_cast<GUIProfiler*>(child))
                overlay->SetShown(false);
        // Deletes the children still attached as well, which is why the overlays had to go first.
        delete root_;
        root_ = nullptr;
    }
    HoldFont(nullptr);
}

void GUI::HoldFont(Font* font)
{
    // Taking the new reference before dropping the old one keeps the count above zero when the
    // same font is passed again.
    if (font)
        font->AddRef();
    if (font_)
        font_->Release();
    font_ = font;
}

} // namespace Tessaly
