/*
 * Owns the pixel buffer of a 2D, cube or volume texture with its mip levels, and converts it
 * between formats. Create sizes and allocates the buffer, Address finds one image in it for the
 * typed getters, and Reformat builds a converted copy that TakeBuffer then moves in.
 * ReformatBuffer picks the routine for one image from a table indexed by source and target format.
 * The buffer comes from malloc and is released by FreeBuffer, so the two must stay paired.
 */
#include "engine/asset/TextureImage.h"

#include "engine/asset/DxtEncoder.h"
#include "engine/asset/NewFromPrototype.h"
#include "engine/runtime/app/Log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Tessaly {
namespace {

// Both the side of the conversion table and the upper bound for valid format values; a new format
// needs a new row and column as well.
constexpr int kFormatCount = 6;

// The conversion routines of the format table: one image of width x height pixels.
using Conversion = bool (*)(int from, int to, uint32_t width, uint32_t height, const uint8_t* source,
                            uint8_t* target);

// Reorders the channels of every pixel: target channel k takes source channel map[k] (a value of
// 4 writes 255), for `outBytes` channels.
void Shuffle(const uint8_t* source, int inBytes, uint8_t* target, int outBytes, const int* map, std::size_t count)
{
    // With the map 2, 1, 0, 4 and four output channels, the RGB pixel 10, 20, 30 becomes 30, 20,
    // 10, 255.
    for (std::size_t i = 0; i < count; ++i, source += inBytes, target += outBytes)
        for (int k = 0; k < outBytes; ++k)
            target[k] = map[k] < 4 ? source[map[k]] : 255;
}

bool ConvertUncompressed(int from, int to, uint32_t width, uint32_t height, const uint8_t* source, uint8_t* target)
{
    static const int keep[4] = {0, 1, 2, 4};
    static const int swap[4] = {2, 1, 0, 4};
    static const int keepAlpha[4] = {0, 1, 2, 3};
    static const int swapAlpha[4] = {2, 1, 0, 3};
    // Red and blue trade places only when exactly one side is BGRA8.
    const bool swapped = (from == BGRA8) != (to == BGRA8);
    // An RGB8 source has no fourth channel, so its maps write 255 there. For a three-byte target
    // the fourth entry is not read, which drops the alpha.
    const int* map = from == RGB8 ? (swapped ? swap : keep) : (swapped ? swapAlpha : keepAlpha);
    Shuffle(source, TextureImage::BytesPerPixel(from), target, TextureImage::BytesPerPixel(to), map,
            std::size_t(width) * height);
    return true;
}

// Encodes through a BGRA8 copy of the source unless it is BGRA8 already.
bool Encode(int from, int to, uint32_t width, uint32_t height, const uint8_t* source, uint8_t* target)
{
    const uint8_t* bgra = source;
    std::vector<uint8_t> temporary;
    if (from != BGRA8) {
        // Running out of memory here becomes a plain false, like other failed conversions.
        try {
            temporary.resize(std::size_t(width) * height * 4);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // This goes back through the table but no deeper: BGRA8 is an uncompressed target, so the
        // entry found is ConvertUncompressed.
        if (!TextureImage::ReformatBuffer(from, BGRA8, width, height, source, temporary.data()))
            return false;
        bgra = temporary.data();
    }
    if (to == DXT1)
        EncodeDxt1(bgra, width, height, target);
    else
        EncodeDxt5(bgra, width, height, target);
    return true;
}

// Rows: source format; columns: target format. Equal pairs copy before the table is asked.
const Conversion (&ConversionTable())[kFormatCount][kFormatCount]
{
    // The three empty rows hold null pointers, so a compressed source can only be copied to its
    // own format; ReformatBuffer refuses the rest.
    static const Conversion table[kFormatCount][kFormatCount] = {
        {nullptr, ConvertUncompressed, ConvertUncompressed, Encode, Encode, Encode},
        {ConvertUncompressed, nullptr, ConvertUncompressed, Encode, Encode, Encode},
        {ConvertUncompressed, ConvertUncompressed, nullptr, Encode, Encode, Encode},
        {},
        {},
        {},
    };
    return table;
}

} // namespace

TextureImage::~TextureImage()
{
    FreeBuffer();
}

TextureImage* TextureImage::New()
{
    return NewFromPrototype<TextureImage>();
}

int TextureImage::BytesPerPixel(int format)
{
    switch (format) {
    case RGB8: return 3;
    case RGBA8:
    case BGRA8: return 4;
    default: return 0;
    }
}

std::size_t TextureImage::ImageSize(int format, uint32_t width, uint32_t height)
{
    if (IsCompressed(format)) {
        // Blocks cover 4 x 4 pixels and partial ones count in full: 5 x 5 pixels take 2 x 2 = 4
        // blocks, and a 1 x 1 level still takes one.
        std::size_t blocks = std::size_t((width + 3) / 4) * ((height + 3) / 4);
        return blocks * (format == DXT1 ? kDxt1BlockBytes : kDxt5BlockBytes);
    }
    return std::size_t(width) * height * BytesPerPixel(format);
}

uint64_t TextureImage::DataSize(uint32_t width, uint32_t height, uint32_t depth, int format, int kind, int levels)
{
    uint64_t total = 0;
    for (int level = 0; level < levels; ++level) {
        // A volume has fewer slices in smaller levels, while a cube keeps its six faces in each.
        // One level of a 4 x 4 RGBA8 cube is 6 x 64 = 384 bytes.
        uint64_t images = kind == Kind3D ? Shrink(depth, level) : kind == KindCube ? kCubeFaces : 1;
        total += images * ImageSize(format, Shrink(width, level), Shrink(height, level));
    }
    return total;
}

int TextureImage::MaxMipCount(uint32_t width, uint32_t height, uint32_t depth, int kind)
{
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height))
        return 1;
    uint32_t d = kind == Kind3D ? std::max<uint32_t>(depth, 1) : 1;
    int count = 1;
    // The chain ends once either side reaches 1, not both, and a volume must also be down to depth
    // 1. So 8 x 2 gives 2 levels (8 x 2, 4 x 1), and 4 x 4 with depth 16 gives 5.
    while (!((width == 1 || height == 1) && d == 1)) {
        width = width > 1 ? width >> 1 : 1;
        height = height > 1 ? height >> 1 : 1;
        d = d > 1 ? d >> 1 : 1;
        ++count;
    }
    return count;
}

uint32_t TextureImage::ImagesInLevel(int level) const
{
    return kind == Kind3D ? Shrink(depth, level) : kind == KindCube ? kCubeFaces : 1;
}

void TextureImage::FreeBuffer()
{
    std::free(pixels);
    // The null lets this run again harmlessly, and tells Address, Clone and Reformat that there
    // are no pixels.
    pixels = nullptr;
}

bool TextureImage::Create(uint16_t newWidth, uint16_t newHeight, uint16_t newDepth, uint8_t newFormat,
                          uint8_t newKind, uint8_t requested)
{
    FreeBuffer();
    width = newWidth;
    height = newHeight;
    depth = newDepth;
    format = newFormat;
    kind = newKind;
    if (newWidth == 0 || newHeight == 0 || newDepth == 0 || newFormat >= kFormatCount || newKind > KindCube) {
        mipCount = 0;
        return false;
    }
    // Zero asks for the full chain. The limit of 255 keeps the count within the eight bits of
    // mipCount.
    int wanted = requested == 0 ? 255 : requested;
    mipCount = uint8_t(std::min(MaxMipCount(), wanted));
    // The size follows the requested count even where mipCount was cut down, so the buffer is
    // never smaller than mipCount levels need. A 4 x 4 image asked for 10 levels has a mipCount of
    // 3 but room for 10.
    std::size_t size = std::size_t(GetDataSize(requested == 0 ? mipCount : requested));
    pixels = static_cast<uint8_t*>(std::malloc(size));
    if (!pixels)
        return false;
    std::memset(pixels, 0xFF, size);
    return true;
}

// Moves the buffer and its description from the other image, which is left without pixels so that
// its destructor frees nothing. The other image must not be this one, because the first step frees
// this buffer.
void TextureImage::TakeBuffer(TextureImage& other)
{
    FreeBuffer();
    pixels = other.pixels;
    other.pixels = nullptr;
    width = other.width;
    height = other.height;
    depth = other.depth;
    kind = other.kind;
    format = other.format;
    mipCount = other.mipCount;
}

bool TextureImage::ReformatBuffer(int from, int to, uint32_t width, uint32_t height, const uint8_t* source,
                                  uint8_t* target)
{
    // Equal formats are handled before the lookup because the table's diagonal is null; this is
    // also how compressed data gets copied. The buffers must not overlap.
    if (from == to && from < kFormatCount) {
        std::memcpy(target, source, ImageSize(from, width, height));
        return true;
    }
    Conversion conversion = nullptr;
    if (from >= 0 && from < kFormatCount && to >= 0 && to < kFormatCount)
        conversion = ConversionTable()[from][to];
    if (!conversion) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::ReformatBuffer(960)", "%s", "Conversion not supported");
        return false;
    }
    return conversion(from, to, width, height, source, target);
}

bool TextureImage::Reformat(uint8_t target)
{
    // This comes before the checks below, so asking for the present format succeeds even for a
    // compressed image or one without pixels.
    if (target == format || target == KeepFormat)
        return true;
    if (IsCompressed(format) || target >= kFormatCount || !pixels) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::Reformat(308)", "%s", "Invalid Format");
        return false;
    }
    // The work goes into a separate image, so a failure before TakeBuffer leaves this one as it
    // was.
    TextureImage converted;
    if (!converted.Create(width, height, depth, target, kind, mipCount))
        return false;
    // A compressed target has each level encoded from the existing one. For an uncompressed target
    // only level 0 is converted, and GenerateMipmaps makes the others.
    const int levels = IsCompressed(target) ? mipCount : 1;
    for (int level = 0; level < levels; ++level) {
        const uint32_t w = LevelWidth(level), h = LevelHeight(level);
        for (uint32_t index = 0; index < ImagesInLevel(level); ++index) {
            // Offsets are worked out separately for each image because they depend on the format:
            // level 1 of an 8 x 8 texture starts at byte 256 in RGBA8 but at byte 32 in DXT1.
            const uint8_t* from = pixels + LevelOffset(level) + index * LevelImageSize(level);
            uint8_t* to = converted.pixels + converted.LevelOffset(level) + index * converted.LevelImageSize(level);
            if (!ReformatBuffer(format, target, w, h, from, to))
                return false;
        }
    }
    // The new buffer must be in place before GenerateMipmaps, which works on this object; if that
    // step fails, the image already has the new format.
    TakeBuffer(converted);
    return IsCompressed(target) ? true : GenerateMipmaps(mipCount);
}

const uint8_t* TextureImage::Address(int index, int level) const
{
    if (!pixels || level < 0 || level >= mipCount || index < 0 || uint32_t(index) >= ImagesInLevel(level)) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::Address(440)", "%s", "Invalid level or index");
        return nullptr;
    }
    // All faces or slices of a level lie together, one level after another: face 2 in level 0 of a
    // 4 x 4 RGBA8 cube starts at byte 2 x 64 = 128.
    return pixels + LevelOffset(level) + std::size_t(index) * LevelImageSize(level);
}

const uint8_t* TextureImage::GetImage(int level) const
{
    if (kind != Kind2D) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::GetImage(475)", "%s", "Invalid type");
        return nullptr;
    }
    return Address(0, level);
}

uint8_t* TextureImage::GetImage(int level)
{
    if (kind != Kind2D) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::GetImage(457)", "%s", "Invalid type");
        return nullptr;
    }
    // Casting const away is sound here because this overload runs only on a non-const image; the
    // other writable getters rely on the same.
    return const_cast<uint8_t*>(Address(0, level));
}

const uint8_t* TextureImage::GetCubeFace(int face, int level) const
{
    if (kind != KindCube) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::GetCubeFace(514)", "%s", "Invalid type");
        return nullptr;
    }
    return Address(face, level);
}

uint8_t* TextureImage::GetCubeFace(int face, int level)
{
    if (kind != KindCube) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::GetCubeFace(493)", "%s", "Invalid type");
        return nullptr;
    }
    return const_cast<uint8_t*>(Address(face, level));
}

const uint8_t* TextureImage::GetSlice(int slice, int level) const
{
    if (kind != Kind3D) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::GetSlice(556)", "%s", "Invalid type");
        return nullptr;
    }
    return Address(slice, level);
}

uint8_t* TextureImage::GetSlice(int slice, int level)
{
    if (kind != Kind3D) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::GetSlice(535)", "%s", "Invalid type");
        return nullptr;
    }
    return const_cast<uint8_t*>(Address(slice, level));
}

TextureImage* TextureImage::Clone() const
{
    if (!pixels)
        return nullptr;
    TextureImage* copy = New();
    if (!copy->Create(width, height, depth, format, kind, mipCount)) {
        copy->Delete();
        return nullptr;
    }
    // Only the levels counted by mipCount are copied; any extra room that Create reserved in the
    // source is left out.
    std::memcpy(copy->pixels, pixels, std::size_t(GetDataSize(mipCount)));
    return copy;
}

} // namespace Tessaly
