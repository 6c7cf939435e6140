// A default target of the device back end: the back buffer's colour surface or the depth surface
// made for it, wrapped so that the renderer's bindings can hold it. Stand-in for the internal
// render textures until render textures exist.
#pragma once
#include "engine/render/RenderTarget.h"

namespace Tessaly::DX9 {

class InternalRenderTextureDX : public RenderTarget {
public:
    InternalRenderTextureDX(uint32_t surface, uint32_t width, uint32_t height)
        : surface_(surface), width_(width), height_(height)
    {
    }
    bool IsReady() const override { return surface_ != 0; }
    uint32_t GetWidth() const override { return width_; }
    uint32_t GetHeight() const override { return height_; }
    // One surface; slice 255 means none.
    uint32_t GetSurface(uint8_t slice) const override { return slice == 255 ? 0 : surface_; }

private:
    uint32_t surface_;
    uint32_t width_;
    uint32_t height_;
};

} // namespace Tessaly::DX9
