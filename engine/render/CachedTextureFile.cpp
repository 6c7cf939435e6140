/*
 * Reads the header of a pre-converted texture held in memory and works out which of its levels to
 * keep. ParseCachedTexture decodes and checks the fields, lets SkippedLevels turn the quality into
 * a number of top levels to drop, and then describes the remaining levels by size, offset and byte
 * count. No pixel data is copied.
 */
#include "engine/render/CachedTextureFile.h"

#include "engine/asset/TextureImage.h"

#include <algorithm>

namespace Tessaly {
namespace {

// Joins single bytes, low one first, so neither alignment nor the host's byte order matters.
uint16_t Read16(const uint8_t* bytes)
{
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

bool IsDefined(const CachedTextureLayout& layout)
{
    if (layout.kind > KindCube || layout.format > DXT5Normal || layout.mips == 0)
        return false;
    if (layout.width == 0 || layout.height == 0 || layout.depth == 0)
        return false;
    if (layout.kind != Kind3D && layout.depth != 1)
        return false;
    return layout.mips <= TextureImage::MaxMipCount(layout.width, layout.height, layout.depth, layout.kind);
}

// Levels to skip at a quality: small sides force a higher quality.
int SkippedLevels(const CachedTextureLayout& layout, int quality)
{
    // A depth of 1 is ignored, or every flat image would count as small.
    const auto below = [&layout](uint16_t limit) {
        return layout.width < limit || layout.height < limit || (layout.depth != 1 && layout.depth < limit);
    };
    if (below(32) && quality <= 1)
        quality = 1;
    if (below(16))
        quality = 2;
    return quality == 0 ? 2 : quality == 1 ? 1 : 0;
}

uint16_t Reduced(uint16_t side, int steps)
{
    return uint16_t(std::max(1, side >> steps));
}

} // namespace

bool ParseCachedTexture(const uint8_t* data, uint64_t size, int quality, bool ignoreQuality,
                        CachedTextureLayout& layout)
{
    if (!data || size < kCachedTextureHeaderBytes)
        return false;
    layout.width = Read16(data + 16);
    layout.height = Read16(data + 18);
    layout.depth = Read16(data + 20);
    layout.kind = data[22];
    layout.format = data[23];
    layout.mips = data[24];
    if (!IsDefined(layout))
        return false;
    uint64_t skip = 0;
    // More than two levels are required so that dropping two still leaves one.
    if (!ignoreQuality && layout.mips > 2) {
        const int steps = SkippedLevels(layout, quality);
        // Must be computed from the full sizes, before they are reduced. For 256x256 with 9 levels
        // at quality 0, it covers levels 0 and 1, and 64x64 with 7 levels remains.
        skip = TextureImage::DataSize(layout.width, layout.height, layout.depth, layout.format, layout.kind, steps);
        layout.width = Reduced(layout.width, steps);
        layout.height = Reduced(layout.height, steps);
        if (layout.depth != 1)
            layout.depth = Reduced(layout.depth, steps);
        layout.mips = uint8_t(layout.mips - steps);
    }
    layout.offset = kCachedTextureHeaderBytes + skip;
    layout.bytes = TextureImage::DataSize(layout.width, layout.height, layout.depth, layout.format, layout.kind,
                                          layout.mips);
    // The layout is already filled in when this fails, so callers must go by the result.
    return layout.offset + layout.bytes <= size;
}

} // namespace Tessaly
