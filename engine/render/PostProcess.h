// The engine's post-process plug-in ("PostProcess", "Post Process Interface"): it owns the
// full-screen quad and draws it. The game's post-process replaces it under the same key and draws
// each of its passes with this quad. Main thread only.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"

namespace Tessaly {

class RenderBuffer;
class RenderTexture;

class PostProcess : public PluginNode {
    TESSALY_CLASS(PostProcess)

public:
    // Six vertices of format 3 (position, colour, second colour, one texture coordinate), two
    // triangles already in clip space, so the quad covers the target whatever the transforms.
    static constexpr uint32_t kQuadVertices = 6;
    static constexpr uint32_t kQuadFormat = 3;

    PostProcess();
    ~PostProcess() override;

    // The post-process of the process (set by the constructor), or null.
    static PostProcess* Instance();

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Post Process Interface"; }
    int GetNodeKind() const override { return KIND_PLUGIN; }
    void onAllPluginsInit() override;
    void Stop() override;

    // Depth test off (function 8), triangle list, format 3, the quad on stream 0, and its draw.
    // The caller sets the target, textures, shaders and their constants first.
    void SetupFullscreenPass();
    SValue Draw_f(int argc, SValue* argv);

    // The game frame's steps, which the game's post-process overrides (here they do nothing): the
    // hook before the main clear, the step after the scene ("Resolve"), the step before the GUI
    // ("Render"), whether the "Bloom" layer is to be drawn after Begin, and the depth pre-pass's
    // colour and depth targets (null when they do not resolve).
    virtual void SetRenderTarget() {}
    virtual void Begin() {}
    virtual void Composite() {}
    virtual bool IsBloomEnabled() const { return false; }
    // Whether an effect that is on reads the depth pre-pass's targets (else the frame may skip it).
    virtual bool ReadsDepthPrePass() const { return false; }
    virtual RenderTexture* GetColorDepthTarget() { return nullptr; }
    virtual RenderTexture* GetDepthTarget() { return nullptr; }
    // Rebuilds the colour correction from the current map's preset (any thread); nothing here.
    virtual void UpdateColorCorrection() {}

    RenderBuffer* QuadBuffer = nullptr;
};

} // namespace Tessaly
