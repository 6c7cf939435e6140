// Headless OpenGL device set-up and pixel reads shared by the device and shader tests.
#pragma once
#include "platform/gpu/GlDevice.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace TestSupport {

// Creates a windowless device of that size drawing position-only vertices (stream 0, float3) into
// the whole back buffer, depth off, culling off, cleared to opaque black. False when no device.
inline bool StartPositionOnlyDevice(platform::gpu::GlDevice& device, uint32_t width, uint32_t height)
{
    using namespace platform::gpu;
    PresentParameters p;
    p.width = width;
    p.height = height;
    p.vsync = false;
    if (!device.CreateDevice(nullptr, p))
        return false;
    const platform::gpu::VertexElement element{0, 0, ElementType::Float3, ElementUsage::Position, 0};
    device.SetVertexDeclaration(device.CreateVertexDeclaration(&element, 1));
    device.SetRenderTarget(0, device.GetBackBuffer());
    Viewport viewport;
    viewport.width = width;
    viewport.height = height;
    device.SetViewport(viewport);
    device.SetRenderState(RenderState::ZEnable, 0);
    device.SetRenderState(RenderState::CullMode, 1);
    device.Clear(CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    return true;
}

// B, G, R, A of one back-buffer pixel, row 0 at the top; zeros when the read fails.
inline std::array<int, 4> BackBufferPixel(platform::gpu::GlDevice& device, uint32_t x, uint32_t y)
{
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    if (!device.ReadBackBuffer(pixels, width, height) || x >= width || y >= height)
        return {0, 0, 0, 0};
    const uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

} // namespace TestSupport
