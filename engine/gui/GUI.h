// The GUI plug-in ("GUI", "GUIBase", priority 0): owns the root of the widget tree (a GUIScreen
// with an empty name) from onAllPluginsInit to Uninit, routes the input plug-in's events to it
// through its input handler (priority 0), lays the tree out every Update and draws it in screen
// space when the renderer's frame calls Render. While it runs it is installed in the seams of the
// subsystems below it: Input's per-frame root input, the default frame's GUI pass and the
// profiler's overlay maker. Main thread.
#pragma once
#include "engine/render/Renderer.h"
#include "engine/runtime/app/ProfilerOverlay.h"
#include "engine/runtime/input/InputServices.h"
#include "engine/runtime/plugins/PluginNode.h"

#include <memory>

namespace Tessaly {

class Font;
class GUIInputHandler;
class GUIScreen;

class GUI : public PluginNode, public IGuiRootInput, public IGuiRenderPass, public IProfilerOverlayMaker {
    TESSALY_CLASS(GUI)

public:
    GUI();
    ~GUI() override;

    // The GUI of the process (set by Start), or null.
    static GUI* Instance();

    const char* GetTypeName() const override { return "GUIBase"; }
    int GetNodeKind() const override { return KIND_PLUGIN; }
    void Start() override;
    // The root, the input handler, the font "internal/font14" and the seams.
    void onAllPluginsInit() override;
    // Lays the tree out.
    void Update() override;
    // Screen-space state, the root's Draw, the state restored.
    void Render() override;
    // Leaves the seams, removes the handler, destroys the tree (an overlay the profiler owns is
    // taken out first).
    void Uninit() override;

    // Input's per-frame mouse move.
    int HandleInput(int kind, uint32_t a, uint32_t b) override;
    // A new profiler overlay (not shown, no font).
    IProfilerOverlay* MakeOverlay() override;

    // Null before onAllPluginsInit and after Uninit.
    GUIScreen* GetRoot() const { return root_; }
    GUIInputHandler* GetInputHandler() const { return handler_.get(); }
    // "internal/font14", held; null when the font manager has none.
    Font* GetFont() const { return font_; }

private:
    void TearDown();
    // Holds a reference to the font, releasing the one held before.
    void HoldFont(Font* font);

    std::unique_ptr<GUIInputHandler> handler_;
    GUIScreen* root_ = nullptr;
    Font* font_ = nullptr;
};

} // namespace Tessaly
