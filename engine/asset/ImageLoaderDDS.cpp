/*
 * Validates a DDS header held in memory and copies the stored mip levels, still compressed where
 * the format is, into a new TextureImage. The header words are read by byte offset, mapped to one
 * of the supported formats and checked for size and level count before anything is allocated. When
 * less than full quality is asked for, the largest levels are passed over by moving the start of
 * the copy and shrinking the sides to match. Each check relies on the ones before it, so their
 * order matters.
 */
#include "engine/asset/ImageLoaderDDS.h"

#include "engine/asset/Image.h"
#include "engine/asset/TextureImage.h"
#include "engine/asset/TextureQuality.h"
#include "engine/runtime/app/Log.h"

#include <algorithm>
#include <cstring>

namespace Tessaly {
namespace {

constexpr uint32_t kMagic = 0x20534444;  // "DDS "
constexpr uint32_t kFourCCDX10 = 0x30315844;
// These codes are character codes as Word reads them, first character in the lowest byte:
// 0x31545844 holds 44, 58, 54, 31, which is D, X, T, 1.
constexpr uint32_t kFourCCDXT1 = 0x31545844;
constexpr uint32_t kFourCCDXT5 = 0x35545844;
// 4 bytes of magic and the 124-byte header; the DX10 form adds 20 more, giving 148.
constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kDX10HeaderBytes = 148;

constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kFlagMipCount = 0x20000;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRGB = 0x40;
constexpr uint32_t kCaps2Volume = 0x200000;
constexpr uint32_t kCaps2Cube = 0x200;

// Assembles a little-endian word from single bytes, so neither alignment nor the host's byte order
// matters. The caller must have checked that offset + 3 lies inside the data.
uint32_t Word(const uint8_t* data, std::size_t offset)
{
    return uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 | uint32_t(data[offset + 2]) << 16 |
           uint32_t(data[offset + 3]) << 24;
}

// The image format of the header's pixel format, or -1.
// The DX10 form's word at 128 is read only once the caller has checked that the file holds it.
int PixelFormat(const uint8_t* data)
{
    const uint32_t pixelFlags = Word(data, 80), fourCC = Word(data, 84);
    if (pixelFlags & kPixelFourCC) {
        if (fourCC == kFourCCDX10) {
            switch (Word(data, 128)) {
            case 28: return RGBA8;
            case 71: return DXT1;
            case 77: return DXT5;
            case 87: return BGRA8;
            default: return -1;
            }
        }
        return fourCC == kFourCCDXT1 ? DXT1 : fourCC == kFourCCDXT5 ? DXT5 : -1;
    }
    // Uncompressed pixels are accepted only with exactly these masks, red highest; the B, G, R
    // swap at the end of LoadTexture depends on that.
    if ((pixelFlags & kPixelRGB) && Word(data, 88) == 24 && Word(data, 92) == 0x00FF0000 &&
        Word(data, 96) == 0x0000FF00 && Word(data, 100) == 0x000000FF)
        return RGB8;
    return -1;
}

// Levels of a chain that halves the largest side down to 1.
uint32_t LongestChain(uint32_t width, uint32_t height, uint32_t depth)
{
    // A 256 by 64 image gives 9 levels: 256, 128, 64, 32, 16, 8, 4, 2, 1.
    uint32_t side = std::max({width, height, depth});
    uint32_t levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

// Levels to skip for the texture quality; small images keep more.
uint32_t LevelsToSkip(uint32_t width, uint32_t height, uint32_t depth)
{
    // The low-memory profile reads every texture at the lowest quality, whatever the settings say.
    int quality = LowMemoryProfile() ? 0 : GetTextureQuality();
    // A depth of 1 is a flat image and does not count as a small side. At quality 0 a 64 by 64
    // image skips 2 levels, while a 24 by 24 one is raised to quality 1 and skips 1.
    if ((width < 32 || height < 32 || (depth != 1 && depth < 32)) && quality <= 1)
        quality = 1;
    // Comes second so that it overrides the rule above: with a side below 16 nothing is skipped.
    if (width < 16 || height < 16 || (depth != 1 && depth < 16))
        quality = 2;
    return uint32_t(2 - quality);
}

} // namespace

Image* ImageLoaderDDS::Load(const uint8_t*, std::size_t) const
{
    return nullptr;
}

TextureImage* ImageLoaderDDS::LoadTexture(const uint8_t* data, std::size_t size, bool fullQuality) const
{
    // Every fixed header word read below ends within these 128 bytes, so this test has to come
    // first.
    if (!data || size < kHeaderBytes) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderDDS::LoadTexture(117)", "%s", "File too short");
        return nullptr;
    }
    if (Word(data, 0) != kMagic) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderDDS::LoadTexture(121)", "%s", "Invalid dds file");
        return nullptr;
    }
    if (Word(data, 4) != 124) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderDDS::LoadTexture(128)", "%s", "Invalid dds file");
        return nullptr;
    }
    const uint32_t flags = Word(data, 8);
    uint32_t height = Word(data, 12), width = Word(data, 16);
    uint32_t depth = (flags & kFlagDepth) ? Word(data, 24) : 1;
    // A stored count of 0 is taken as one level.
    uint32_t mips = (flags & kFlagMipCount) ? std::max(Word(data, 28), 1u) : 1;
    const uint32_t caps2 = Word(data, 112);
    const bool dx10 = (Word(data, 80) & kPixelFourCC) && Word(data, 84) == kFourCCDX10;
    // PixelFormat reads the word at 128 for this form, so the longer header must be known to be
    // present before it is called.
    if (dx10 && size < kDX10HeaderBytes) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderDDS::LoadTexture(135)", "%s", "File too short");
        return nullptr;
    }
    const std::size_t headerBytes = dx10 ? kDX10HeaderBytes : kHeaderBytes;
    const int format = PixelFormat(data);
    if (format < 0) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderDDS::LoadTexture(198)", "%s", "Invalid dds format");
        return nullptr;
    }
    const uint8_t kind = (caps2 & kCaps2Volume) ? Kind3D : (caps2 & kCaps2Cube) ? KindCube : Kind2D;
    if (width == 0 || height == 0 || depth == 0 || width > kMaxImageSide || height > kMaxImageSide ||
        depth > kMaxImageSide) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderDDS::LoadTexture(205)", "%s", "Invalid dds size");
        return nullptr;
    }
    // Depth lengthens the chain only for volumes, since the other kinds do not shrink along it.
    if (mips > LongestChain(width, height, kind == Kind3D ? depth : 1)) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderDDS::LoadTexture(210)", "%s", "Invalid mip count");
        return nullptr;
    }

    uint64_t skipped = 0;
    // At quality 0 two levels are skipped, so starting from three or more leaves at least one.
    if (!fullQuality && mips >= 3) {
        const uint32_t skip = LevelsToSkip(width, height, depth);
        // The bytes to pass over are those of the first levels at the full size, so this must be
        // computed before the sides are shifted.
        skipped = TextureImage::DataSize(width, height, depth, format, kind, int(skip));
        width = std::max(width >> skip, 1u);
        height = std::max(height >> skip, 1u);
        if (kind == Kind3D)
            depth = std::max(depth >> skip, 1u);
        mips -= skip;
    }
    const uint64_t needed = TextureImage::DataSize(width, height, depth, format, kind, int(mips));
    // Bytes after the last level are tolerated; only a file that is too short is refused.
    if (headerBytes + skipped + needed > size) {
        TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderDDS::LoadTexture(257)", "%s", "Invalid dds file");
        return nullptr;
    }
    TextureImage* image = TextureImage::New();
    // Create receives the reduced sides and level count, the same values that gave the byte count
    // copied below.
    if (!image->Create(uint16_t(width), uint16_t(height), uint16_t(depth), uint8_t(format), kind, uint8_t(mips))) {
        image->Delete();
        return nullptr;
    }
    std::memcpy(image->pixels, data + headerBytes + skipped, std::size_t(needed));
    // The file stores 24-bit pixels as B, G, R (red in the high byte of each little-endian pixel).
    if (format == RGB8)
        for (std::size_t i = 0; i + 2 < needed; i += 3)
            std::swap(image->pixels[i], image->pixels[i + 2]);
    return image;
}

bool ImageLoaderDDS::Save(const char*, const Image*) const
{
    TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderDDS::Save(273)", "%s", "Not implemented");
    return false;
}

} // namespace Tessaly
