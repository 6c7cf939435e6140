// Sizes of the device texture formats, shared by the back ends: bytes per pixel (per 4 x 4 block
// for DXT1 and DXT5), the side of a level, the rows an upload holds and the longest level chain.
#pragma once
#include "platform/gpu/RenderDevice.h"

#include <algorithm>
#include <cstdint>

namespace platform::gpu {

inline bool IsBlockFormat(TextureFormat format)
{
    return format == TextureFormat::DXT1 || format == TextureFormat::DXT5;
}

inline uint32_t FormatBytes(TextureFormat format)
{
    switch (format) {
    case TextureFormat::DXT1: return 8;
    case TextureFormat::DXT5: return 16;
    case TextureFormat::D16:
    case TextureFormat::R16F: return 2;
    case TextureFormat::G32R32F:
    case TextureFormat::A16B16G16R16F: return 8;
    case TextureFormat::A32B32G32R32F: return 16;
    default: return 4;
    }
}

inline uint32_t LevelSide(uint32_t side, uint32_t level)
{
    return level < 32 ? std::max<uint32_t>(1, side >> level) : 1;
}

// Rows of one image of that height as uploads lay them out: rows of blocks for DXT1 and DXT5.
inline uint32_t UploadRows(TextureFormat format, uint32_t height)
{
    return IsBlockFormat(format) ? (height + 3) / 4 : height;
}

// Bytes of one row (of blocks) of that width, tightly packed.
inline uint32_t PackedRowBytes(TextureFormat format, uint32_t width)
{
    return (IsBlockFormat(format) ? (width + 3) / 4 : width) * FormatBytes(format);
}

// Levels until every side is 1.
inline uint32_t MaxLevels(uint32_t width, uint32_t height, uint32_t depth)
{
    uint32_t side = std::max({width, height, depth});
    uint32_t levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

} // namespace platform::gpu
