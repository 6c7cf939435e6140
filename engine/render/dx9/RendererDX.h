// The renderer's device back end ("RendererDX9", registered under "Renderer" in place of the base):
// the adapter query into the capability record, device creation, the present parameters and the
// multisample choice, the frame cycle (lost-device test, present, reset, begin and end of the
// scene), the reset protocol over the registered device resources, the clears with the target
// and viewport steps before them, the vertex declarations, and the device's release. It draws
// through the device layer in platform/gpu (OpenGL, or the recording device in tests).
//
// TESSALY_SCREENSHOT=<file.png>: after frame TESSALY_SCREENSHOT_FRAME (default 10) the back buffer
// is written there and the application is asked to quit.
#pragma once
#include "engine/render/Renderer.h"
#include "engine/render/dx9/InternalRenderTextureDX.h"
#include "engine/render/dx9/VertexFormatsDX.h"
#include "platform/gpu/RenderDevice.h"

#include <memory>
#include <string>

namespace Tessaly::DX9 {

class RendererDX : public Renderer {
    TESSALY_CLASS_AS(RendererDX, "Renderer")

public:
    RendererDX();
    ~RendererDX() override;

    void RegisterPlugins() override;
    void onAllPluginsInit() override;
    void Update() override;
    void Uninit() override;
    const char* GetTypeName() const override { return "RendererDX9"; }

    void CheckResolution() override;
    void CreateDevice() override;
    void ReleaseDevice() override;
    void PresentFrame() override;
    void ResetStateCache(bool full) override;
    void RegisterVertexFormat(uint32_t id) override;
    void ClearTarget(uint32_t index) override;
    void ClearDepthStencil(bool depth, bool stencil) override;

    // Fills the capability record from the device layer; leaves it unchanged when no adapter answers.
    virtual void QueryAdapter();
    // Unbinds everything and lets go of the back buffer's surfaces before a reset.
    virtual void ReleaseSwapChain();

    // The multisample count for an anti-aliasing level: 0 below 2, the highest supported level
    // up to it, 1 (no mask) above 16.
    uint32_t ChooseMultisample(uint32_t level);
    platform::gpu::PresentParameters BuildPresentParameters();

    platform::gpu::RenderDevice* GetDevice() const { return device_.get(); }
    VertexFormatsDX* GetVertexFormats() const { return formats_.get(); }
    bool IsDeviceLost() const { return deviceLost_; }
    bool StatesValid() const { return statesValid_; }
    uint32_t GetFramesDrawn() const { return framesDrawn_; }
    uint32_t GetResetCount() const { return resets_; }

protected:
    std::vector<std::pair<uint16_t, uint16_t>> ListDisplayModes() override;
    // The target and viewport steps of the pre-draw state send.
    void ApplyTargets();

private:
    void AcquireBackBuffers();
    void TakeScreenshotWhenDue();
    void ReportUnsupportedDevice();
    static void BuildFormatHook(uint32_t id);

    std::unique_ptr<platform::gpu::RenderDevice> device_;
    std::unique_ptr<VertexFormatsDX> formats_;
    std::unique_ptr<InternalRenderTextureDX> colorTarget_;
    std::unique_ptr<InternalRenderTextureDX> depthTarget_;
    platform::gpu::SurfaceHandle backBuffer_ = 0;
    platform::gpu::SurfaceHandle depthSurface_ = 0;
    // What the device was last told.
    platform::gpu::SurfaceHandle sentTargets_[kTargets] = {};
    platform::gpu::SurfaceHandle sentDepth_ = 0;
    bool statesValid_ = true;
    bool deviceLost_ = false;
    bool lastVSync_ = true;
    // Multisample levels 2-16 tested and supported, one bit per level.
    uint32_t samplesTested_ = 0;
    uint32_t samplesSupported_ = 0;
    uint32_t framesDrawn_ = 0;
    uint32_t resets_ = 0;
    std::string screenshotPath_;
    uint32_t screenshotFrame_ = 10;
};

} // namespace Tessaly::DX9
