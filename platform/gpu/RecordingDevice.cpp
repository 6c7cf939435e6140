#include "platform/gpu/RecordingDevice.h"

#include <algorithm>

namespace platform::gpu {

namespace {
constexpr SurfaceHandle kBackBuffer = 1;
}

RecordingDevice::RecordingDevice()
{
    caps.textureUnits = 16;
    caps.maxTextureSize = 4096;
    caps.renderTargets = 4;
    caps.shaderModel = 3;
}

void RecordingDevice::Record(const char* call)
{
    calls_.emplace_back(call);
    ++counts_[call];
}

int RecordingDevice::Count(const std::string& call) const
{
    auto it = counts_.find(call);
    return it == counts_.end() ? 0 : it->second;
}

void RecordingDevice::ClearLog()
{
    calls_.clear();
    counts_.clear();
}

bool RecordingDevice::QueryAdapter(AdapterCaps& out)
{
    Record("QueryAdapter");
    if (failQuery)
        return false;
    out = caps;
    return true;
}

bool RecordingDevice::SupportsSamples(uint32_t samples)
{
    Record("SupportsSamples");
    return std::find(sampleLevels.begin(), sampleLevels.end(), samples) != sampleLevels.end();
}

std::vector<DisplayMode> RecordingDevice::GetDisplayModes()
{
    Record("GetDisplayModes");
    return displayModes;
}

bool RecordingDevice::CreateDevice(Window*, const PresentParameters& p)
{
    Record("CreateDevice");
    if (failCreates > 0) {
        --failCreates;
        return false;
    }
    created_ = true;
    parameters = p;
    return true;
}

DeviceStatus RecordingDevice::TestCooperativeLevel()
{
    Record("TestCooperativeLevel");
    if (!created_)
        return DeviceStatus::Lost;
    return simulatedLost_ ? DeviceStatus::Lost : status;
}

bool RecordingDevice::Reset(const PresentParameters& p)
{
    Record("Reset");
    if (!created_ || !PassResetHooks())
        return false;
    parameters = p;
    return true;
}

void RecordingDevice::ReleaseDevice()
{
    Record("ReleaseDevice");
    created_ = false;
}

SurfaceHandle RecordingDevice::GetBackBuffer()
{
    Record("GetBackBuffer");
    return created_ ? kBackBuffer : 0;
}

SurfaceHandle RecordingDevice::CreateDepthStencilSurface(uint32_t, uint32_t, uint32_t)
{
    Record("CreateDepthStencilSurface");
    if (!created_)
        return 0;
    ++liveSurfaces;
    return nextSurface_++;
}

void RecordingDevice::ReleaseSurface(SurfaceHandle surface)
{
    Record("ReleaseSurface");
    if (surface > kBackBuffer && liveSurfaces > 0)
        --liveSurfaces;
}

void RecordingDevice::SetRenderTarget(uint32_t index, SurfaceHandle surface)
{
    Record("SetRenderTarget");
    if (index < 8)
        targets[index] = surface;
}

void RecordingDevice::SetDepthStencilSurface(SurfaceHandle surface)
{
    Record("SetDepthStencilSurface");
    depthSurface = surface;
}

void RecordingDevice::SetViewport(const Viewport& viewport)
{
    Record("SetViewport");
    lastViewport = viewport;
}

bool RecordingDevice::BeginScene()
{
    Record("BeginScene");
    return created_;
}

bool RecordingDevice::EndScene()
{
    Record("EndScene");
    return created_;
}

void RecordingDevice::Clear(uint32_t flags, uint32_t argb, float, uint32_t)
{
    Record("Clear");
    lastClearFlags = flags;
    if (flags & CLEAR_TARGET)
        lastClearColor = argb;
}

bool RecordingDevice::Present()
{
    Record("Present");
    return created_ && !simulatedLost_;
}

DeclarationHandle RecordingDevice::CreateVertexDeclaration(const VertexElement* elements, uint32_t count)
{
    Record("CreateVertexDeclaration");
    declarations.emplace_back(elements, elements + count);
    ++liveDeclarations;
    return DeclarationHandle(declarations.size());
}

void RecordingDevice::ReleaseVertexDeclaration(DeclarationHandle declaration)
{
    Record("ReleaseVertexDeclaration");
    if (declaration != 0 && liveDeclarations > 0)
        --liveDeclarations;
}

bool RecordingDevice::ReadBackBuffer(std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height)
{
    Record("ReadBackBuffer");
    if (!created_)
        return false;
    width = parameters.width;
    height = parameters.height;
    bgra.resize(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        bgra[i] = uint8_t(lastClearColor);
        bgra[i + 1] = uint8_t(lastClearColor >> 8);
        bgra[i + 2] = uint8_t(lastClearColor >> 16);
        bgra[i + 3] = uint8_t(lastClearColor >> 24);
    }
    return true;
}

} // namespace platform::gpu
