// The layout of a pre-converted texture file ("<FileName>.ctx"), little-endian, no padding:
// 16 header bytes (not interpreted), width, height and depth of level 0 (16 bits each), kind,
// TextureImage format and level count (a byte each), then the levels from level 0 exactly as a
// TextureImage holds them. Bytes after the last level are ignored.
#pragma once
#include <cstdint>

namespace Tessaly {

struct CachedTextureLayout {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 0;
    uint8_t kind = 0;
    uint8_t format = 0;
    uint8_t mips = 0;
    // Where the kept levels start in the file, and their size.
    uint64_t offset = 0;
    uint64_t bytes = 0;
};

inline constexpr uint32_t kCachedTextureHeaderBytes = 25;

// Reads the header of `size` bytes at `data` and works out the levels to keep: unless
// `ignoreQuality` or the file has 2 levels or fewer, quality 0 skips two levels and quality 1 one
// (a side below 32 allows at most one skipped level, a side below 16 none). False when the header
// is short or undefined (kind above 2, format above 5, no level, more levels than the size allows,
// a zero side, a depth other than 1 for 2D and cube images) or the file is shorter than the levels.
bool ParseCachedTexture(const uint8_t* data, uint64_t size, int quality, bool ignoreQuality,
                        CachedTextureLayout& layout);

} // namespace Tessaly
