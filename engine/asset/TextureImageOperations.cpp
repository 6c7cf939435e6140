// TextureImage's pixel operations: building from loaded images, resizing, mip generation,
// sub-images, alpha loading and fills. They work on uncompressed images only.
#include "engine/asset/Image.h"
#include "engine/asset/TextureImage.h"
#include "engine/runtime/app/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Tessaly {
namespace {

// Bounds each source side so that it fits the uint16_t sides Create takes; the casts in the cube
// and volume loads rely on it.
constexpr uint32_t kMaxLoadSide = 8192;

// The format a loaded image has as it stands, or -1 when it cannot be loaded: no pixels, a side of
// 0 or above 8192, channels other than 3 or 4, or channels not of 8 bits.
int NaturalFormat(const Image* image)
{
    // Both sides are checked before a load does arithmetic with them. The loads also treat the
    // source rows as packed, width x channels bytes with no padding between them.
    if (!image || !image->pixels || image->width == 0 || image->height == 0 || image->width > kMaxLoadSide ||
        image->height > kMaxLoadSide || image->bitsPerChannel != 8 || (image->channels != 3 && image->channels != 4))
        return -1;
    return image->channels == 3 ? RGB8 : RGBA8;
}

// A value in 0..1 as a byte, values outside clamped.
uint8_t UnitToByte(float value)
{
    // The conversion truncates instead of rounding: 0.5 gives 127.5 and is stored as 127, and only
    // 1.0 or more reaches 255.
    return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

// A value as a byte, values outside 0..1 becoming 255.
uint8_t UnitToByteOr255(float value)
{
    float scaled = value * 255.0f;
    // A negative value becomes 255 here, not 0: -0.1 and 1.5 both give 255, while 0.5 gives 127.
    // The test has to come before the cast, because converting an out-of-range float to uint8_t is
    // undefined.
    return scaled < 0.0f || scaled > 255.0f ? 255 : uint8_t(scaled);
}

// Stores 3 or 4 channels of a colour in the image format's order.
void StoreColor(const uint8_t* rgba, int format, uint8_t* pixel)
{
    const int bytes = TextureImage::BytesPerPixel(format);
    // The byte count comes from the format, so RGB8 drops the alpha and writes three bytes. A
    // block format would give 0 and write nothing; the fills refuse those before they get here.
    for (int k = 0; k < bytes; ++k)
        pixel[k] = rgba[k];
    if (format == BGRA8)
        std::swap(pixel[0], pixel[2]);
}

// The result is in R, G, B, A order whatever the image format; StoreColor reorders it afterwards.
// The rounding rule is passed in because the cube fill treats out-of-range values differently from
// the 2D and volume fills.
void ColorBytes(const FillColor& color, uint8_t (*toByte)(float), uint8_t* rgba)
{
    rgba[0] = toByte(color.r);
    rgba[1] = toByte(color.g);
    rgba[2] = toByte(color.b);
    rgba[3] = toByte(color.a);
}

} // namespace

// Expects level 0 already filled in the `natural` format. The order of conversion and mip
// generation depends on the target, since GenerateMipmaps refuses block formats: levels for a
// compressed target must exist before Reformat, while for other targets they are rebuilt from the
// converted level 0.
bool TextureImage::FinishLoad(uint8_t natural, uint8_t target, uint8_t mips)
{
    // A request of 0 levels stands for the whole chain here as everywhere else.
    const bool moreLevels = mips != 1;
    if (target == natural || target == KeepFormat)
        return moreLevels ? GenerateMipmaps(mips) : true;
    const bool powerOfTwo = IsPowerOfTwo(width) && IsPowerOfTwo(height);
    if (IsCompressed(target) && powerOfTwo) {
        // Levels are reduced while the pixels are still uncompressed, then Reformat converts the
        // whole chain at once. Swapping these two steps would make GenerateMipmaps fail with
        // "Invalid Format".
        if (moreLevels && !GenerateMipmaps(mips))
            return false;
        return Reformat(target);
    }
    if (!Reformat(target))
        return false;
    // Without power-of-two sides the longest chain is a single level, so there is nothing to
    // generate.
    return moreLevels && powerOfTwo ? GenerateMipmaps(mips) : true;
}

bool TextureImage::LoadFromImage(const Image* image, uint8_t target, uint8_t mips)
{
    const int natural = NaturalFormat(image);
    // Create already reserves the requested levels, capped at the longest chain, so level 0 can be
    // copied to the start of the buffer and GenerateMipmaps can usually fill the rest in place.
    if (natural < 0 || !Create(image->width, image->height, 1, uint8_t(natural), Kind2D, mips))
        return false;
    std::memcpy(pixels, image->pixels, std::size_t(image->width) * image->height * image->channels);
    return FinishLoad(uint8_t(natural), target, mips);
}

bool TextureImage::LoadCubeFromImage(const Image* image, uint8_t target, uint8_t mips)
{
    const int natural = NaturalFormat(image);
    if (natural < 0)
        return false;
    const uint32_t side = image->height;
    // The strip must be exactly six squares wide: a height of 256 needs a width of 1536. With
    // width limited to 8192 and a power-of-two side, the largest face that passes is 1024.
    if (image->width != 6 * side || !IsPowerOfTwo(side))
        return false;
    if (!Create(uint16_t(side), uint16_t(side), 1, uint8_t(natural), KindCube, mips))
        return false;
    const std::size_t bpp = image->channels;
    const std::size_t stripRow = 6 * side * bpp;
    for (int face = 0; face < kCubeFaces; ++face) {
        uint8_t* out = pixels + face * LevelImageSize(0);
        // A face's rows are not adjacent in the strip, so each is copied on its own. For side 256
        // and 3 channels, a strip row is 4608 bytes and face 2 starts 1536 bytes into each row; in
        // the image the rows of one face become contiguous.
        for (uint32_t row = 0; row < side; ++row)
            std::memcpy(out + row * side * bpp, image->pixels + row * stripRow + face * side * bpp, side * bpp);
    }
    return FinishLoad(uint8_t(natural), target, mips);
}

bool TextureImage::LoadVolumeFromImage(const Image* image, int across, int down, uint8_t target, uint8_t mips)
{
    const int natural = NaturalFormat(image);
    if (natural < 0)
        return false;
    // The slice count becomes the 16-bit depth, so it may not exceed 65535. The product is formed
    // in 64 bits so that large arguments cannot overflow before the comparison, and the later int
    // products rely on this check.
    if (across <= 0 || down <= 0 || int64_t(across) * down > 0xFFFF) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::LoadVolumeFromImage(150)", "%s", "Invalid tile count");
        return false;
    }
    // Integer division leaves out any remainder: a source 130 pixels wide with 4 tiles across
    // gives tiles of 32, and the last 2 columns are never read.
    const uint32_t tileWidth = image->width / uint32_t(across);
    const uint32_t tileHeight = image->height / uint32_t(down);
    if (tileWidth == 0 || tileHeight == 0 || (!IsPowerOfTwo(tileWidth) && tileHeight != 1))
        return false;
    const uint8_t levels = natural == target ? mips : 1;
    if (!Create(uint16_t(tileWidth), uint16_t(tileHeight), uint16_t(across * down), uint8_t(natural), Kind3D, levels))
        return false;
    const std::size_t bpp = image->channels;
    const std::size_t imageRow = std::size_t(image->width) * bpp;
    for (int slice = 0; slice < across * down; ++slice) {
        // Slices count along a row of tiles first. With 4 across, slice 6 is column 6 % 4 = 2 and
        // row 6 / 4 = 1, so with 32 x 32 tiles it starts at pixel (64, 32).
        const std::size_t x = std::size_t(slice % across) * tileWidth;
        const std::size_t y = std::size_t(slice / across) * tileHeight;
        uint8_t* out = pixels + slice * LevelImageSize(0);
        for (uint32_t row = 0; row < tileHeight; ++row)
            std::memcpy(out + row * tileWidth * bpp, image->pixels + (y + row) * imageRow + x * bpp, tileWidth * bpp);
    }
    if (target != KeepFormat && !Reformat(target))
        return false;
    // After a conversion to another format `levels` is 1, and GenerateMipmaps returns true for 1
    // before it looks at the format, so a volume converted to blocks is not refused here.
    return GenerateMipmaps(levels);
}

bool TextureImage::LoadAsAlpha(const TextureImage* source)
{
    if (!source || kind != Kind2D || source->kind != Kind2D) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::LoadAsAlpha(230)", "%s", "Invalid type");
        return false;
    }
    if (width != source->width || height != source->height) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::LoadAsAlpha(235)", "%s", "Invalid dimensions");
        return false;
    }
    if (IsCompressed(format) || IsCompressed(source->format) || !pixels || !source->pixels) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::LoadAsAlpha(240)", "%s", "Invalid Format");
        return false;
    }
    // Past this point the image has four bytes per pixel with alpha in byte 3, for RGBA8 and BGRA8
    // alike, which the fixed 4 * i + 3 below depends on.
    if (format == RGB8 && !Reformat(RGBA8))
        return false;
    // Read after the Reformat above, so that the stride is still right if `source` is this same
    // image. The last channel is alpha for four-byte sources and blue for RGB8.
    const int sourceBytes = BytesPerPixel(source->format);
    const std::size_t count = std::size_t(width) * height;
    for (std::size_t i = 0; i < count; ++i)
        pixels[4 * i + 3] = source->pixels[sourceBytes * i + sourceBytes - 1];
    return true;
}

// Builds the new level 0 in a separate image and takes its buffer only at the end, so a refused
// size leaves the old pixels in place. Lower levels are not resized; they are reduced again from
// the new level 0.
bool TextureImage::Resize(uint16_t newWidth, uint16_t newHeight, uint16_t newDepth)
{
    if (IsCompressed(format)) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::Resize(267)", "%s", "Invalid Format");
        return false;
    }
    TextureImage resized;
    if (!pixels || !resized.Create(newWidth, newHeight, newDepth, format, kind, mipCount)) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::Resize(262)", "%s", "Invalid dimensions");
        return false;
    }
    // A newDepth of 0 has already been refused by Create, so the division is defined. Shrinking
    // picks every step-th slice without blending: depth 8 to 4 gives step 2 and slices 0, 2, 4, 6.
    const uint32_t step = kind == Kind3D ? depth / newDepth : 1;
    for (uint32_t index = 0; index < resized.ImagesInLevel(0); ++index) {
        const uint32_t from = kind == Kind3D ? index * step : index;
        ResizeBuffer(format, width, height, newWidth, newHeight, pixels + from * LevelImageSize(0),
                     resized.pixels + index * resized.LevelImageSize(0));
    }
    // Saved before TakeBuffer replaces the header. The new size may allow fewer levels, and
    // GenerateMipmaps caps the request: 5 levels of a 16 x 16 image become 3 at 4 x 4.
    const uint8_t levels = mipCount;
    TakeBuffer(resized);
    return GenerateMipmaps(levels);
}

bool TextureImage::ResizeBuffer(int format, uint32_t oldWidth, uint32_t oldHeight, uint32_t newWidth,
                                uint32_t newHeight, const uint8_t* source, uint8_t* target)
{
    const int bpp = BytesPerPixel(format);
    if (bpp == 0) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::ResizeBuffer(896)", "%s", "Only works on RGB, RGBA & BGRA textures");
        return false;
    }
    if (oldWidth == newWidth && oldHeight == newHeight) {
        std::memcpy(target, source, std::size_t(oldWidth) * oldHeight * bpp);
        return true;
    }
    const double xRatio = double(oldWidth) / newWidth;
    const double yRatio = double(oldHeight) / newHeight;
    for (uint32_t y = 0; y < newHeight; ++y) {
        // Truncation selects the source row: 2 rows to 4 has ratio 0.5 and reads rows 0, 0, 1, 1;
        // 4 to 2 reads rows 0 and 2. The min keeps a rounded-up product inside the source.
        const uint32_t sy = std::min(uint32_t(y * yRatio), oldHeight - 1);
        for (uint32_t x = 0; x < newWidth; ++x) {
            const uint32_t sx = std::min(uint32_t(x * xRatio), oldWidth - 1);
            std::memcpy(target + (std::size_t(y) * newWidth + x) * bpp, source + (std::size_t(sy) * oldWidth + sx) * bpp,
                        bpp);
        }
    }
    return true;
}

// Writes the target as one packed run, so it must hold the whole reduced image. The source pixel
// at the lower right of each 2 x 2 group is never read; the lower left one counts twice instead.
void TextureImage::ReduceBuffer(int bytesPerPixel, uint32_t width, uint32_t height, const uint8_t* source,
                                uint8_t* target)
{
    const uint32_t targetWidth = Shrink(width, 1), targetHeight = Shrink(height, 1);
    const std::size_t row = std::size_t(width) * bytesPerPixel;
    for (uint32_t y = 0; y < targetHeight; ++y) {
        const uint8_t* top = source + std::size_t(2 * y) * row;
        // For a height of 1 the row below would be row 1, which does not exist; the clamp reuses
        // row 0. The column offset b does the same for a width of 1, so chains such as 8 x 1
        // reduce down to 1 x 1.
        const uint8_t* below = source + std::size_t(std::min(2 * y + 1, height - 1)) * row;
        for (uint32_t x = 0; x < targetWidth; ++x) {
            const std::size_t a = std::size_t(2 * x) * bytesPerPixel;
            const std::size_t b = std::size_t(std::min(2 * x + 1, width - 1)) * bytesPerPixel;
            // With top pixels 10 and 20 and 30 below, the result is (10 + 20 + 60) >> 2 = 22. The
            // sum is at most 1020, so the shifted value always fits a byte.
            for (int k = 0; k < bytesPerPixel; ++k)
                *target++ = uint8_t((top[a + k] + top[b + k] + 2 * below[a + k]) >> 2);
        }
    }
}

// The weights add up to 255, not 256, so two bytes of 255 give 65025 >> 8 = 254, and 200 with 100
// gives 38200 >> 8 = 149. Each byte is read before it is written, so `target` may be the same
// buffer as `other`, as GenerateMipmaps passes it. Note that height comes before width in the
// parameters.
bool TextureImage::BlendBuffer(int format, uint32_t height, const uint8_t* temp, uint32_t width, const uint8_t* other,
                               uint8_t* target)
{
    const int bpp = BytesPerPixel(format);
    if (bpp == 0) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::BlendBuffer(991)", "%s", "Only works on RGB, RGBA & BGRA textures");
        return false;
    }
    const std::size_t bytes = std::size_t(width) * height * bpp;
    for (std::size_t i = 0; i < bytes; ++i)
        target[i] = uint8_t((temp[i] * 127 + other[i] * 128) >> 8);
    return true;
}

// Each level is reduced from the one just above it, so levels must be made in ascending order. A
// request for 1 returns at once and leaves existing levels alone; it does not trim the chain.
bool TextureImage::GenerateMipmaps(uint8_t levels)
{
    if (levels == 1)
        return true;
    if (IsCompressed(format)) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::GenerateMipmaps(377)", "%s", "Invalid Format");
        return false;
    }
    if (!pixels)
        return false;
    const int count = std::min(levels == 0 ? 255 : int(levels), MaxMipCount());
    TextureImage grown;
    TextureImage* target = this;
    // Equal byte counts mean the present buffer already has room for exactly this chain, and the
    // levels are written in place. Otherwise a longer or shorter buffer is created and only level
    // 0 is carried over, since the rest is recomputed.
    if (GetDataSize(count) != GetDataSize(mipCount)) {
        if (!grown.Create(width, height, depth, format, kind, uint8_t(count))) {
            mipCount = 1;
            return false;
        }
        std::memcpy(grown.pixels, pixels, std::size_t(GetDataSize(1)));
        target = &grown;
    }
    target->mipCount = uint8_t(count);
    const int bpp = BytesPerPixel(format);
    std::vector<uint8_t> odd;
    for (int level = 1; level < count; ++level) {
        const uint32_t w = LevelWidth(level - 1), h = LevelHeight(level - 1);
        const std::size_t sourceSize = LevelImageSize(level - 1), targetSize = LevelImageSize(level);
        // The offsets come from this image's dimensions but apply to `target` too, because `grown`
        // was created with the same sides, format and kind.
        const uint8_t* source = target->pixels + LevelOffset(level - 1);
        uint8_t* out = target->pixels + LevelOffset(level);
        const uint32_t images = ImagesInLevel(level);
        // A volume halves its slice count as well, so output slice i starts from source slice 2i.
        // Cube faces and 2D images map one to one.
        const std::size_t sourceStep = kind == Kind3D ? 2 * sourceSize : sourceSize;
        for (uint32_t i = 0; i < images; ++i)
            ReduceBuffer(bpp, w, h, source + i * sourceStep, out + i * targetSize);
        // A one-slice level is made from slice 0 alone; the level above it may have no slice 1 to
        // read.
        if (kind != Kind3D || images < 2)
            continue;
        odd.resize(targetSize);
        for (uint32_t i = 0; i < images; ++i) {
            // The first loop has stored the reduced even slices in `out`; now each odd slice is
            // reduced into the scratch buffer and blended over its partner. From 4 slices to 2,
            // output 0 combines slices 0 and 1, and output 1 combines 2 and 3. With at least two
            // output slices, index 2i + 1 stays inside the level above.
            ReduceBuffer(bpp, w, h, source + (2 * i + 1) * sourceSize, odd.data());
            BlendBuffer(format, LevelHeight(level), odd.data(), LevelWidth(level), out + i * targetSize,
                        out + i * targetSize);
        }
    }
    if (target == &grown)
        TakeBuffer(grown);
    return true;
}

bool TextureImage::LoadSubImage(int x, int y, const TextureImage* source)
{
    // A null source is passed on with size 0 so that the refusal and its log line come from
    // LoadSubImageEx.
    return LoadSubImageEx(x, y, source ? source->width : 0, source ? source->height : 0, source);
}

// Writes only to the first image of level 0; lower levels keep their old content until
// GenerateMipmaps is called. A width or height of 0 or less copies nothing and still returns true.
bool TextureImage::LoadSubImageEx(int x, int y, int w, int h, const TextureImage* source)
{
    if (!source || !source->pixels || !pixels || IsCompressed(format) || IsCompressed(source->format)) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::LoadSubImageEx(582)", "%s",
                             "This method doesn't work on compressed images");
        return false;
    }
    static const int straight[4] = {0, 1, 2, 3};
    static const int swapped[4] = {2, 1, 0, 3};
    // Red and blue trade places only when exactly one side is BGRA8; two BGRA8 images copy
    // straight across.
    const int* map = (format == BGRA8) != (source->format == BGRA8) ? swapped : straight;
    const int targetBytes = BytesPerPixel(format), sourceBytes = BytesPerPixel(source->format);
    // Copying from RGB8 to a four-byte format writes three channels, so the target's alpha keeps
    // its value; in the other direction the source alpha is dropped.
    const int channels = std::min(targetBytes, sourceBytes);
    const bool sameSize = w == source->width && h == source->height;
    for (int r = 0; r < h; ++r) {
        if (y + r < 0 || y + r >= height)
            continue;
        // The position inside the requested rectangle is scaled back to the source: a 4-row source
        // drawn 8 rows high reads row 2 for r = 5, as 5 * 4 / 8 = 2.5. Clipped rows still count in
        // r, so clipping does not shift the picture.
        const int sy = sameSize ? r : std::min(int(double(r) * source->height / h), source->height - 1);
        for (int c = 0; c < w; ++c) {
            if (x + c < 0 || x + c >= width)
                continue;
            const int sx = sameSize ? c : std::min(int(double(c) * source->width / w), source->width - 1);
            const uint8_t* from = source->pixels + (std::size_t(sy) * source->width + sx) * sourceBytes;
            uint8_t* to = pixels + (std::size_t(y + r) * width + (x + c)) * targetBytes;
            for (int k = 0; k < channels; ++k)
                to[k] = from[map[k]];
        }
    }
    return true;
}

bool TextureImage::GetSubImage(int x, int y, int w, int h, TextureImage** out) const
{
    return GetSubImageEx(x, y, 0, w, h, out);
}

// `*out` is cleared before the other checks, so it holds an image only when the call returns true.
// The caller then owns that image and frees it with Delete; it is always 2D with one level, even
// when cut from a volume or cube.
bool TextureImage::GetSubImageEx(int x, int y, int index, int w, int h, TextureImage** out) const
{
    if (!out)
        return false;
    *out = nullptr;
    if (IsCompressed(format) || !pixels) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::GetSubImageEx(642)", "%s",
                             "This method doesn't work on compressed images");
        return false;
    }
    const int left = std::max(x, 0), top = std::max(y, 0);
    // The sums are made in 64 bits so that a large x + w cannot overflow before it is clipped. For
    // x = -10 and w = 30 the copied columns are 0 to 19, so the result is 20 wide, not 30.
    const int right = int(std::min<int64_t>(int64_t(x) + w, width));
    const int bottom = int(std::min<int64_t>(int64_t(y) + h, height));
    if (right <= left || bottom <= top) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::GetSubImageEx(646)", "%s", "Rectangle outside the image");
        return false;
    }
    // A 2D image ignores `index`; for volumes and cubes Address picks the slice or face, and null
    // ends the call.
    const uint8_t* source = kind == Kind2D ? pixels : Address(index, 0);
    if (!source)
        return false;
    TextureImage* part = New();
    if (!part->Create(uint16_t(right - left), uint16_t(bottom - top), 1, format, Kind2D, 1)) {
        part->Delete();
        return false;
    }
    const std::size_t bpp = BytesPerPixel(format);
    const std::size_t rowBytes = std::size_t(right - left) * bpp;
    for (int r = top; r < bottom; ++r)
        std::memcpy(part->pixels + (r - top) * rowBytes, source + (std::size_t(r) * width + left) * bpp, rowBytes);
    *out = part;
    return true;
}

bool TextureImage::Fill2D(const FillFunction2D& function)
{
    if (kind != Kind2D) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::Fill2D(690)", "%s", "Invalid texture type");
        return false;
    }
    if (IsCompressed(format) || !pixels) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::Fill2D(692)", "%s", "Doesn't works for compressed textures");
        return false;
    }
    if (format == RGB8)
        return true;  // a 2D fill writes four channels; an RGB8 image is left as it is
    uint8_t rgba[4];
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Coordinates are taken at the pixel's left and top edge, so they start at 0 and never
            // reach 1: a width of 4 gives u = 0, 0.25, 0.5, 0.75.
            ColorBytes(function(float(x) / width, float(y) / height), UnitToByte, rgba);
            StoreColor(rgba, format, pixels + (std::size_t(y) * width + x) * 4);
        }
    return true;
}

bool TextureImage::Fill3D(const FillFunction3D& function)
{
    if (kind != Kind3D) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::Fill3D(736)", "%s", "Invalid texture type");
        return false;
    }
    if (IsCompressed(format) || !pixels) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::Fill3D(738)", "%s", "Doesn't works for compressed textures");
        return false;
    }
    const int bpp = BytesPerPixel(format);
    uint8_t rgba[4];
    // One pointer runs through all of level 0, which works because slices, rows and pixels are
    // packed without gaps in this loop order. Lower levels are not touched and need
    // GenerateMipmaps afterwards.
    uint8_t* out = pixels;
    for (uint32_t slice = 0; slice < depth; ++slice)
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x, out += bpp) {
                ColorBytes(function(float(x) / width, float(y) / height, float(slice) / depth), UnitToByte, rgba);
                StoreColor(rgba, format, out);
            }
    return true;
}

bool TextureImage::FillCUBE(const FillFunctionCube& function)
{
    if (kind != KindCube) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::FillCUBE(806)", "%s", "Invalid texture type");
        return false;
    }
    if (IsCompressed(format) || !pixels) {
        TESSALY_LOG_ERROR_AT("Tessaly::TextureImage::FillCUBE(808)", "%s", "Doesn't works for compressed textures");
        return false;
    }
    const int bpp = BytesPerPixel(format);
    uint8_t rgba[4];
    uint8_t* out = pixels;
    for (int face = 0; face < kCubeFaces; ++face)
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x, out += bpp) {
                // Maps the pixel to -1 up to just below 1: at width 4, x = 0 gives -1 and x = 2
                // gives 0.
                const float a = 2.0f * x / width - 1.0f, b = 2.0f * y / height - 1.0f;
                // The face axis has length 1 at the centre and falls with distance from it,
                // reaching 0 on the unit circle and about -0.41 at the corner a = b = -1. Odd
                // faces are the negative directions and flip the sign.
                const float m = (1.0f - std::sqrt(a * a + b * b)) * (face % 2 == 0 ? 1.0f : -1.0f);
                FillColor color = face < 2 ? function(m, b, a) : face < 4 ? function(b, m, a) : function(a, b, m);
                ColorBytes(color, UnitToByteOr255, rgba);
                StoreColor(rgba, format, out);
            }
    return true;
}

} // namespace Tessaly
