// The OpenGL 4.5 core back end (Mesa, through libepoxy). With a window that has a GL context the
// device draws into SDL's context and presents into the window; otherwise it runs on an EGL
// surfaceless context (no display needed, llvmpipe). The back buffer is a framebuffer object of
// our own (RGBA8 colour, D24S8 depth, the chosen samples); present resolves it into the window
// and swaps, or, without a window, paces to 60 Hz when VSync is on. Clip space is Direct3D's:
// upper-left origin, depth 0..1, so image rows are stored top first.
#pragma once
#include "platform/gpu/RenderDevice.h"

#include <map>

namespace platform::gpu {

class GlContext;

class GlDevice : public RenderDevice {
public:
    GlDevice();
    ~GlDevice() override;

    const char* Name() const override { return "gl"; }
    bool QueryAdapter(AdapterCaps& caps) override;
    bool SupportsSamples(uint32_t samples) override;
    std::vector<DisplayMode> GetDisplayModes() override;
    bool CreateDevice(Window* window, const PresentParameters& parameters) override;
    DeviceStatus TestCooperativeLevel() override;
    bool Reset(const PresentParameters& parameters) override;
    void ReleaseDevice() override;
    bool HasDevice() const override { return context_ != nullptr; }
    SurfaceHandle GetBackBuffer() override;
    SurfaceHandle CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t samples) override;
    void ReleaseSurface(SurfaceHandle surface) override;
    void SetRenderTarget(uint32_t index, SurfaceHandle surface) override;
    void SetDepthStencilSurface(SurfaceHandle surface) override;
    void SetViewport(const Viewport& viewport) override;
    bool BeginScene() override;
    bool EndScene() override;
    void Clear(uint32_t flags, uint32_t argb, float depth, uint32_t stencil) override;
    bool Present() override;
    DeclarationHandle CreateVertexDeclaration(const VertexElement* elements, uint32_t count) override;
    void ReleaseVertexDeclaration(DeclarationHandle declaration) override;
    bool ReadBackBuffer(std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height) override;

    // True when the device draws into a window (SDL's GL context), false on EGL surfaceless.
    bool DrawsIntoWindow() const;
    // The back buffer as the window gets it (scaled into the window's framebuffer the way a
    // present does), B, G, R, A rows from the top; false without a window.
    bool ReadWindow(std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height);

private:
    struct Renderbuffer {
        uint32_t name = 0;
        uint32_t width = 0;
        uint32_t height = 0;
    };

    void ReadSampleCounts();
    bool MakeBackBuffer();
    void FreeBackBuffer();
    // The back buffer's colour as a single-sample framebuffer (resolved when multisampled).
    uint32_t ResolvedFramebuffer();
    void AttachTargets();
    // Resolves the back buffer and draws it into the window's framebuffer.
    void BlitToWindow();

    std::unique_ptr<GlContext> context_;
    PresentParameters parameters_;
    std::vector<uint32_t> sampleCounts_;
    bool sampleCountsRead_ = false;
    uint32_t drawFramebuffer_ = 0;
    uint32_t resolveFramebuffer_ = 0;
    Renderbuffer backColor_;
    Renderbuffer resolveColor_;
    std::map<SurfaceHandle, Renderbuffer> depthSurfaces_;
    SurfaceHandle nextSurface_ = 2;
    SurfaceHandle target0_ = 0;
    SurfaceHandle depthTarget_ = 0;
    Viewport viewport_;
    uint64_t lastPresentMicroseconds_ = 0;
};

} // namespace platform::gpu
