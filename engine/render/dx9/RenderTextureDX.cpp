/*
 * Turns a render texture's format and size settings into device objects, and reads colour targets
 * back to memory. onLoad only queues the work; Notify later calls CreateDeviceObjects, which picks
 * size and format, fills surfaces_ and joins the renderer's resource list. A non-zero texture_ or
 * ownedDepth_ means that the objects exist, and the load, the notification and the reset test both
 * before creating. Unloading first drops a queued creation, then leaves the list and releases the
 * handles.
 */
#include "engine/render/dx9/RenderTextureDX.h"

#include "engine/asset/TextureImage.h"
#include "engine/render/dx9/RendererDX.h"
#include "engine/render/dx9/TextureUpload.h"
#include "engine/runtime/app/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Tessaly::DX9 {

using namespace platform::gpu;

namespace {

// Limits the height in ComputeSize; the width is limited by the adapter's MaxTextureSize instead.
constexpr uint32_t kMaxRenderTextureHeight = 2048;
constexpr uint32_t kMaxPowerOfTwoSide = 4096;

bool IsCubeFormat(int32_t format)
{
    return format == RenderTexture::FORMAT_COLOR_CUBEMAP || format == RenderTexture::FORMAT_SHADOW_CUBEMAP;
}

bool IsDepthStencilFormat(int32_t format)
{
    return format == RenderTexture::FORMAT_DEPTH_STENCIL || format == RenderTexture::FORMAT_DEPTH_STENCIL_CUBE;
}

// The largest power of two not above `side`, within 1 to 4096.
uint32_t PowerOfTwoBelow(uint32_t side)
{
    uint32_t power = 1;
    // 1500 stops at 1024, because 2048 would exceed it; 5000 stops at 4096, and 0 gives 1.
    while (power * 2 <= side && power < kMaxPowerOfTwoSide)
        power *= 2;
    return power;
}

// A size value truncated to an integer, within 1 to `limit`.
uint32_t SideOf(double value, uint32_t limit)
{
    // Written as a negated comparison so that a NaN gives 1 as well, as do zero and negative
    // sizes.
    if (!(value >= 1.0))
        return 1;
    return uint32_t(std::min(std::trunc(value), double(std::max(limit, 1u))));
}

} // namespace

uint8_t RenderTextureDX::GetNativeFormat() const
{
    return BGRA8;
}

// False only for a shadow map on an adapter without depth textures. Without float targets the
// float formats fall back to A8R8G8B8, so callers must not infer the stored precision from
// FormatIndex.
bool RenderTextureDX::TargetFormatOf(int32_t format, const RendererCaps& caps, TextureFormat& out)
{
    const bool floats = caps.FloatTargets != 0;
    switch (format) {
    case FORMAT_DEPTH_STENCIL:
    case FORMAT_DEPTH_STENCIL_CUBE: out = TextureFormat::D24S8; return true;
    case FORMAT_SHADOW_MAP:
        out = TextureFormat::D16;
        return caps.DepthTextures != 0;
    case FORMAT_SHADOW_CUBEMAP:
    case FORMAT_FLOAT_32: out = floats ? TextureFormat::R32F : TextureFormat::A8R8G8B8; return true;
    case FORMAT_HDR_64: out = floats ? TextureFormat::A16B16G16R16F : TextureFormat::A8R8G8B8; return true;
    case FORMAT_HDR_128: out = floats ? TextureFormat::A32B32G32R32F : TextureFormat::A8R8G8B8; return true;
    case FORMAT_FLOAT_16: out = floats ? TextureFormat::R16F : TextureFormat::A8R8G8B8; return true;
    case FORMAT_FLOAT2_16: out = floats ? TextureFormat::G16R16F : TextureFormat::A8R8G8B8; return true;
    case FORMAT_FLOAT2_32: out = floats ? TextureFormat::G32R32F : TextureFormat::A8R8G8B8; return true;
    default: out = TextureFormat::A8R8G8B8; return true;
    }
}

// SizeType 0 takes Width and Height as pixels, other values as factors of the back buffer. A
// factor of 0.5 on 1366 by 768 gives 683 by 384, which a shadow map or cube format lowers to 512
// by 256.
void RenderTextureDX::ComputeSize(uint32_t backWidth, uint32_t backHeight, const RendererCaps& caps,
                                  uint32_t& width, uint32_t& height) const
{
    const double w = SizeType == 0 ? double(Width) : double(backWidth) * double(Width);
    const double h = SizeType == 0 ? double(Height) : double(backHeight) * double(Height);
    width = SideOf(w, caps.MaxTextureSize);
    height = SideOf(h, kMaxRenderTextureHeight);
    if (FormatIndex == FORMAT_SHADOW_MAP || IsCubeFormat(FormatIndex)) {
        width = PowerOfTwoBelow(width);
        height = PowerOfTwoBelow(height);
    }
}

bool RenderTextureDX::onLoad()
{
    Renderer* renderer = Renderer::Instance();
    const RendererCaps* caps = renderer ? renderer->GetCaps() : nullptr;
    // Objects left from an earlier load are kept, and no second creation is queued.
    const bool made = texture_.load() != 0 || ownedDepth_.load() != 0;
    if (!made && caps) {
        const bool cubeOk = !IsCubeFormat(FormatIndex) || caps->MaxCubeSize != 0;
        const bool depthOk = !IsShadow() || caps->DepthTextures != 0;
        // A format the adapter cannot make leaves a loaded texture without device objects.
        if (cubeOk && depthOk) {
            creation_.Queue(*this, *this);
        }
    }
    return RenderTexture::onLoad();
}

// Device objects alone keep the texture from being idle, even with nothing queued.
bool RenderTextureDX::IsIdle() const
{
    return texture_.load() == 0 && ownedDepth_.load() == 0 && !creation_.IsQueued() && RenderTexture::IsIdle();
}

void RenderTextureDX::Notify(uint32_t)
{
    // onLoad queues this before its load is marked done, and a busy loader thread can be overtaken
    // here: the creation waits for the next run, keeping its reference, rather than being dropped
    // (the texture would stay without device objects for good).
    if (GetLoadingState() == LS_LOADING && creation_.Requeue(*this))
        return;
    // A creation dropped meanwhile took the reference back already.
    if (!creation_.TakeRun())
        return;
    // Tested again because a device reset may have made the objects since this was queued, or the
    // texture may no longer be loaded.
    if (texture_.load() == 0 && ownedDepth_.load() == 0 && GetLoadingState() == LS_LOADED)
        CreateDeviceObjects();
    // The reference goes back whether or not anything was created.
    Release();
}

void RenderTextureDX::CreateDeviceObjects()
{
    Renderer* renderer = Renderer::Instance();
    RenderDevice* device = RendererDevice();
    if (!renderer || !device || !renderer->GetCaps())
        return;
    const RendererCaps& caps = *renderer->GetCaps();
    uint16_t backWidth = 0;
    uint16_t backHeight = 0;
    renderer->GetBackBufferSize(backWidth, backHeight);
    uint32_t width = 0;
    uint32_t height = 0;
    ComputeSize(backWidth, backHeight, caps, width, height);
    m_mipCount = 1;
    m_samples = 1;
    TextureFormat format = TextureFormat::A8R8G8B8;
    if (!TargetFormatOf(FormatIndex, caps, format)) {
        TESSALY_LOG_ERROR_AT("Tessaly::DX9::RenderTextureDX::Notify(225)", "%s", "Unsupported format");
        return;
    }
    surfaces_ = RenderSurfaces{};
    // Depth-stencil formats get a bare surface that ownedDepth_ holds. The other formats get a
    // texture, and their surfaces come from it.
    if (IsDepthStencilFormat(FormatIndex)) {
        const SurfaceHandle depth = device->CreateDepthStencilSurface(width, height, 0);
        ownedDepth_.store(depth);
        surfaces_.depth[0] = depth;
        surfaces_.depthCount = depth ? 1 : 0;
    } else {
        TextureDescription description;
        description.format = format;
        description.width = width;
        // Cube faces are square, so the computed height is replaced by the width.
        description.height = IsCubeFormat(FormatIndex) ? width : height;
        description.kind = IsCubeFormat(FormatIndex) ? TextureKind::Cube : TextureKind::Plain;
        description.usage = FormatIndex == FORMAT_SHADOW_MAP ? TextureUsage::DepthStencil : TextureUsage::RenderTarget;
        const TextureHandle texture = device->CreateTexture(description);
        texture_.store(texture);
        surfaces_.texture = texture;
        // A shadow map is rendered as depth, so its surface goes into the depth slot and the
        // colour count stays 0.
        if (texture && FormatIndex == FORMAT_SHADOW_MAP) {
            surfaces_.depth[0] = device->GetTextureSurface(texture, 0);
            surfaces_.depthCount = 1;
        } else if (texture) {
            // A cube has one colour surface for each of its six faces, a plain texture just one.
            surfaces_.colorCount = description.kind == TextureKind::Cube ? 6 : 1;
            for (uint32_t face = 0; face < surfaces_.colorCount; ++face)
                surfaces_.color[face] = device->GetTextureSurface(texture, face);
        }
        if (FormatIndex == FORMAT_SHADOW_CUBEMAP)
            m_samplerFilter = 0;
        m_kind = description.kind == TextureKind::Cube ? KindCube : Kind2D;
        height = description.height;
    }
    m_width = uint16_t(width);
    m_height = uint16_t(height);
    m_depth = 1;
    m_deviceReady.store(1);
    // ReleaseDeviceObjects does not leave this list, so a texture without device objects can still
    // be told of a reset; onUnload leaves it.
    renderer->AddRendererResource(this);
}

void RenderTextureDX::ReleaseDeviceObjects()
{
    m_deviceReady.store(0);
    RenderDevice* device = RendererDevice();
    // The exchange empties each member as it is read, so a second call finds 0 and releases
    // nothing twice. Surfaces taken from the texture are only forgotten, not released one by one.
    const TextureHandle texture = texture_.exchange(0);
    const SurfaceHandle depth = ownedDepth_.exchange(0);
    if (device && texture)
        device->ReleaseTexture(texture);
    if (device && depth)
        device->ReleaseSurface(depth);
    surfaces_ = RenderSurfaces{};
}

void RenderTextureDX::OnDeviceReset()
{
    if (texture_.load() == 0 && ownedDepth_.load() == 0)
        CreateDeviceObjects();
}

void RenderTextureDX::OnSettingsChanged()
{
    Renderer* renderer = Renderer::Instance();
    // Only sizes relative to the back buffer can change with the settings.
    if (SizeType != 1 || !renderer || !renderer->GetCaps())
        return;
    uint16_t backWidth = 0;
    uint16_t backHeight = 0;
    renderer->GetBackBufferSize(backWidth, backHeight);
    uint32_t width = 0;
    uint32_t height = 0;
    ComputeSize(backWidth, backHeight, *renderer->GetCaps(), width, height);
    // Matches the stored size of a cube. A factor of 1 on 1280 by 720 computes 1024 by 512 where
    // the texture width limit allows it, but 1024 by 1024 is stored; without this line each
    // settings change would rebuild the texture.
    if (IsCubeFormat(FormatIndex))
        height = width;
    if (width == m_width && height == m_height)
        return;
    ReleaseDeviceObjects();
    CreateDeviceObjects();
}

void RenderTextureDX::Unload()
{
    // IsIdle is false while a creation waits, so it is dropped before the base class unloads.
    creation_.Drop(*this, *this);
    RenderTexture::Unload();
}

bool RenderTextureDX::onUnload()
{
    // A creation still queued holds a reference, which a quit (no frame runs the queue again)
    // would never give back.
    creation_.Drop(*this, *this);
    m_deviceReady.store(0);
    if (Renderer* renderer = Renderer::Instance())
        renderer->RemoveRendererResource(this);
    ReleaseDeviceObjects();
    return RenderTexture::onUnload();
}

// Main thread only, for single-sample FORMAT_COLOR textures. `destination` must hold width *
// height * 4 bytes, as rows are written without padding. The device reads the whole surface even
// for a small rectangle.
int32_t RenderTextureDX::ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* destination)
{
    auto* renderer = dynamic_cast<RendererDX*>(Renderer::Instance());
    if (!IsDeviceReady() || FormatIndex != FORMAT_COLOR || !renderer || !renderer->IsMainThread() ||
        m_samples != 1 || !destination)
        return kFailed;
    // The sums use 64 bits so that a large x plus width cannot overflow and pass. A zero width or
    // height passes and copies no pixels.
    if (x < 0 || y < 0 || width < 0 || height < 0 || int64_t(x) + width > int64_t(GetWidth()) ||
        int64_t(y) + height > int64_t(GetHeight())) {
        TESSALY_LOG_ERROR_AT("Tessaly::DX9::RenderTextureDX::ReadPixels(434)", "%s", "Read out of bounds");
        return kFailed;
    }
    RenderDevice* device = renderer->GetDevice();
    std::vector<uint8_t> pixels;
    uint32_t surfaceWidth = 0;
    uint32_t surfaceHeight = 0;
    const SurfaceHandle surface = surfaces_.colorCount ? surfaces_.color[0] : 0;
    // The rectangle is checked again against the size the device reports, since the copy below
    // indexes by that size.
    if (!device || surface == 0 || !device->ReadSurface(surface, pixels, surfaceWidth, surfaceHeight) ||
        uint64_t(x) + uint64_t(width) > surfaceWidth || uint64_t(y) + uint64_t(height) > surfaceHeight)
        return kFailed;
    const std::size_t pitch = std::size_t(surfaceWidth) * 4;
    const std::size_t rowBytes = std::size_t(width) * 4;
    // On a surface 256 wide the pitch is 1024, so a read at x 10, y 5 starts at byte 5 * 1024 + 40
    // = 5160; with width 4 each row copies 16 bytes.
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(destination + std::size_t(row) * rowBytes, pixels.data() + std::size_t(y + row) * pitch + std::size_t(x) * 4,
                    rowBytes);
    return kDone;
}

} // namespace Tessaly::DX9
