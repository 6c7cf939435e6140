// What the renderer reads of a bound texture when it sends a texture unit: its filter, its
// addressing, its mip-level count, its size and its device texture. A stand-in holding only that
// until the texture manager's textures exist.
#pragma once
#include <cstdint>

namespace Tessaly {

class BaseTexture {
public:
    // Filter values: 0 point, 1 linear, 4 anisotropic (the value is the anisotropy).
    // Addressing: 0 "Warp", 1 "Clamp", 2 "WarpClamp", 3 "ClampWarp".
    virtual ~BaseTexture() = default;
    virtual uint32_t GetFilter() const { return Filter; }
    virtual uint32_t GetAddressing() const { return Addressing; }
    virtual uint32_t GetLevelCount() const { return Levels; }
    virtual uint32_t GetWidth() const { return Width; }
    virtual uint32_t GetHeight() const { return Height; }
    // The device texture; 0 while there is none.
    virtual uint32_t GetDeviceTexture() const { return DeviceTexture; }

    uint32_t Filter = 1;
    uint32_t Addressing = 0;
    uint32_t Levels = 1;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t DeviceTexture = 0;
};

} // namespace Tessaly
