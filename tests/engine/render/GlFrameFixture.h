// The renderer booted on OpenGL, headless at 800 x 600, with a frame's state reset and clear, and
// the back buffer read back (and written to a PNG when named) with its pixels as B, G, R, A.
#pragma once
#include "RendererFixture.h"
#include "platform/gpu/PngFile.h"

#include <array>
#include <cstdint>
#include <vector>

namespace TestSupport {

using Bgra = std::array<int, 4>;

class GlFrameFixture : public RendererFixture {
protected:
    // Boots with `more` registered too, VSync off, one frame drawn and its notifications run.
    void Start(void (*more)(Tessaly::PluginNode*))
    {
        registerMore = more;
        Boot(false);
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(false), renderer, "VSync", 0);
        Frames(1);
        renderer->ProcessNotifications(true);
    }
    // A frame's state reset and a clear of the back buffer.
    void NewFrame()
    {
        renderer->ResetStateCache(false);
        renderer->SetRenderTarget(Tessaly::Renderer::DefaultTarget(), 0, 0);
        renderer->SetDepthTarget(Tessaly::Renderer::DefaultTarget(), 0);
        renderer->ClearTarget(0);
        renderer->ClearDepthStencil(true, true);
    }
    void ReadBack(const char* png = nullptr)
    {
        ASSERT_TRUE(renderer->GetDevice()->ReadBackBuffer(pixels, width, height));
        ASSERT_EQ(width, 800u);
        ASSERT_EQ(height, 600u);
        if (png) {
            EXPECT_TRUE(platform::gpu::WritePngBgra(png, width, height, pixels));
        }
    }
    Bgra Pixel(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};

} // namespace TestSupport
