// The recording back end: draws nothing, counts every call and keeps the arguments tests look at.
// Tests set what the adapter reports (caps, sample counts, display modes) and which calls fail.
#pragma once
#include "platform/gpu/RenderDevice.h"

#include <map>
#include <string>

namespace platform::gpu {

class RecordingDevice : public RenderDevice {
public:
    RecordingDevice();

    const char* Name() const override { return "recording"; }
    bool QueryAdapter(AdapterCaps& caps) override;
    bool SupportsSamples(uint32_t samples) override;
    std::vector<DisplayMode> GetDisplayModes() override;
    bool CreateDevice(Window* window, const PresentParameters& parameters) override;
    DeviceStatus TestCooperativeLevel() override;
    bool Reset(const PresentParameters& parameters) override;
    void ReleaseDevice() override;
    bool HasDevice() const override { return created_; }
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
    // The back buffer filled with the last colour cleared (0 before any clear).
    bool ReadBackBuffer(std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height) override;

    // How often each call was made, by its name ("Clear", "Present", ...).
    int Count(const std::string& call) const;
    // Every call's name, in order.
    const std::vector<std::string>& Calls() const { return calls_; }
    void ClearLog();

    // Set by tests before the query.
    AdapterCaps caps;
    std::vector<uint32_t> sampleLevels;
    std::vector<DisplayMode> displayModes;
    bool failQuery = false;
    int failCreates = 0;
    DeviceStatus status = DeviceStatus::Ok;

    // Kept from the calls.
    PresentParameters parameters;
    uint32_t lastClearFlags = 0;
    uint32_t lastClearColor = 0;
    Viewport lastViewport;
    SurfaceHandle targets[8] = {};
    SurfaceHandle depthSurface = 0;
    std::vector<std::vector<VertexElement>> declarations;
    uint32_t liveSurfaces = 0;
    uint32_t liveDeclarations = 0;

private:
    void Record(const char* call);

    bool created_ = false;
    SurfaceHandle nextSurface_ = 2;
    std::vector<std::string> calls_;
    std::map<std::string, int> counts_;
};

} // namespace platform::gpu
