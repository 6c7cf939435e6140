// The engine's CPU-side texture: one pixel buffer holding a 2D image, a volume or a cube map with
// its mip levels, in one of six pixel formats. Loaders make it, the texture code converts, shrinks,
// compresses and uploads it. Operations run on the calling thread; an image is used by one thread
// at a time.
//
// Layout: levels follow each other from level 0; level L measures max(1, side >> L) on each side
// (depth too for volumes); a volume level holds its slices one after the other, a cube level its
// six faces in the order +X, -X, +Y, -Y, +Z, -Z. One image (slice or face) is rows of pixels, top
// row first, or rows of 4 x 4 blocks (8 bytes for DXT1, 16 for DXT5) for the block formats.
//
// Refusals are one ERROR line naming the operation; the operation then returns false or null and
// leaves the image as it was.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Tessaly {

class Image;

enum TextureImageFormat : uint8_t {
    RGB8 = 0,       // bytes R, G, B
    RGBA8 = 1,      // bytes R, G, B, A
    BGRA8 = 2,      // bytes B, G, R, A (the renderer's native layout)
    DXT1 = 3,       // 8-byte BC1 blocks
    DXT5 = 4,       // 16-byte BC3 blocks
    DXT5Normal = 5, // the same blocks as DXT5, asked for normal maps
    // Passed by callers to mean "keep the source's format"; never stored in an image.
    KeepFormat = 6,
};

enum TextureImageKind : uint8_t { Kind2D = 0, Kind3D = 1, KindCube = 2 };

// A colour in 0..1 per channel, as the fill functions answer it.
struct FillColor {
    float r = 0, g = 0, b = 0, a = 0;
};
using FillFunction2D = std::function<FillColor(float u, float v)>;
using FillFunction3D = std::function<FillColor(float u, float v, float w)>;
using FillFunctionCube = std::function<FillColor(float x, float y, float z)>;

class TextureImage : public PluginNode {
    TESSALY_CLASS(TextureImage)
public:
    static constexpr int kCubeFaces = 6;

    TextureImage() = default;
    ~TextureImage() override;
    const char* GetTypeName() const override { return "Texture image"; }

    // A new, empty image from the registered prototype (a plain one when none is registered).
    // Free it with Delete.
    static TextureImage* New();

    static bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }
    static bool IsCompressed(int format) { return format == DXT1 || format == DXT5 || format == DXT5Normal; }
    // 3 for RGB8, 4 for RGBA8 and BGRA8; 0 for the block formats.
    static int BytesPerPixel(int format);
    // Bytes of one image (slice or face) of w x h pixels.
    static std::size_t ImageSize(int format, uint32_t width, uint32_t height);
    // Bytes of the first `levels` levels of an image with these dimensions, in 64 bits.
    static uint64_t DataSize(uint32_t width, uint32_t height, uint32_t depth, int format, int kind, int levels);
    // The longest mip chain of these dimensions: 1 unless both sides are powers of two.
    static int MaxMipCount(uint32_t width, uint32_t height, uint32_t depth, int kind);

    int MaxMipCount() const { return MaxMipCount(width, height, depth, kind); }
    // Bytes of the first `levels` levels of this image.
    uint64_t GetDataSize(int levels) const { return DataSize(width, height, depth, format, kind, levels); }
    uint32_t LevelWidth(int level) const { return Shrink(width, level); }
    uint32_t LevelHeight(int level) const { return Shrink(height, level); }
    // Slices of a volume level, 6 faces of a cube level, 1 otherwise.
    uint32_t ImagesInLevel(int level) const;
    std::size_t LevelImageSize(int level) const { return ImageSize(format, LevelWidth(level), LevelHeight(level)); }

    // The prototype's Create (a new, empty image) stays reachable beside the buffer's.
    using PluginNode::Create;
    // Replaces the buffer with one of `requested` levels (0: the full chain), capped at the longest
    // chain, every byte 0xFF. False (no buffer) when a side is 0, the format or kind is unknown or
    // the memory cannot be had.
    virtual bool Create(uint16_t width, uint16_t height, uint16_t depth, uint8_t format, uint8_t kind,
                        uint8_t requested);
    // 2D image from a loaded image (3 or 4 channels of 8 bits, sides 1..8192), converted to
    // `target` (KeepFormat: its own), with `mips` levels (0: full chain). False when refused.
    virtual bool LoadFromImage(const Image* image, uint8_t target, uint8_t mips);
    // Volume from a grid of across x down tiles, slices row by row from the top left.
    virtual bool LoadVolumeFromImage(const Image* image, int across, int down, uint8_t target, uint8_t mips);
    // Cube from a horizontal strip of six square faces in face order.
    virtual bool LoadCubeFromImage(const Image* image, uint8_t target, uint8_t mips);
    // Puts the source's last channel into this image's alpha (level 0); an RGB8 image becomes RGBA8.
    virtual bool LoadAsAlpha(const TextureImage* source);
    // Nearest-pixel resize of every level-0 image, then the lower levels again.
    virtual bool Resize(uint16_t width, uint16_t height, uint16_t depth);
    // Converts the whole image; a block-compressed image stays as it is. On failure the image keeps
    // its old buffer and format.
    virtual bool Reformat(uint8_t target);
    // Rebuilds levels 1 and up from level 0 for `levels` levels (0: the full chain).
    virtual bool GenerateMipmaps(uint8_t levels);

    // Addresses of one image of a level; null (and a log line) for another kind, a level beyond
    // the chain or an index beyond the slices or faces.
    virtual uint8_t* GetImage(int level);
    virtual const uint8_t* GetImage(int level) const;
    virtual uint8_t* GetCubeFace(int face, int level);
    virtual const uint8_t* GetCubeFace(int face, int level) const;
    virtual uint8_t* GetSlice(int slice, int level);
    virtual const uint8_t* GetSlice(int slice, int level) const;

    // Copies the source (its own size) to (x, y) of level 0, clipped to this image.
    virtual bool LoadSubImage(int x, int y, const TextureImage* source);
    // Copies the source scaled to width x height (nearest pixel) to (x, y), clipped to this image.
    virtual bool LoadSubImageEx(int x, int y, int width, int height, const TextureImage* source);
    // A new image holding a rectangle of level 0 (slice or face 0), clipped to this image; *out is
    // null when the rectangle lies outside.
    virtual bool GetSubImage(int x, int y, int width, int height, TextureImage** out) const;
    virtual bool GetSubImageEx(int x, int y, int index, int width, int height, TextureImage** out) const;
    // A new image with the same header and a copy of the whole buffer (null without a buffer).
    virtual TextureImage* Clone() const;

    // Fill level 0 from a function of the normalised coordinates; values are clamped to 0..1.
    virtual bool Fill2D(const FillFunction2D& function);
    virtual bool Fill3D(const FillFunction3D& function);
    // Each face pixel gets the function of its (unnormalised) direction; results outside 0..1
    // become 255.
    virtual bool FillCUBE(const FillFunctionCube& function);

    // Converts one image (one level, slice or face) between formats; false, with the target
    // untouched, for a pair the table does not hold.
    static bool ReformatBuffer(int from, int to, uint32_t width, uint32_t height, const uint8_t* source,
                               uint8_t* target);
    // Nearest-pixel resize of one uncompressed image.
    static bool ResizeBuffer(int format, uint32_t oldWidth, uint32_t oldHeight, uint32_t newWidth,
                             uint32_t newHeight, const uint8_t* source, uint8_t* target);
    // target = (temp x 127 + other x 128) >> 8 for every byte of one uncompressed image.
    static bool BlendBuffer(int format, uint32_t height, const uint8_t* temp, uint32_t width, const uint8_t* other,
                            uint8_t* target);
    // One reduction step: w x h to max(1, w / 2) x max(1, h / 2), each pixel from three of its
    // four sources (A + B + 2 C) / 4, positions past the edge clamped to it.
    static void ReduceBuffer(int bytesPerPixel, uint32_t width, uint32_t height, const uint8_t* source,
                             uint8_t* target);

    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 0;
    uint8_t kind = 0;
    uint8_t format = 0;
    uint8_t mipCount = 0;
    // Owned; null for an empty image.
    uint8_t* pixels = nullptr;

private:
    static uint32_t Shrink(uint32_t side, int level) { return level < 32 && side >> level ? side >> level : 1; }
    // Offset of level L.
    std::size_t LevelOffset(int level) const { return std::size_t(GetDataSize(level)); }
    const uint8_t* Address(int index, int level) const;
    // Takes `other`'s buffer and header, and frees this image's old buffer; `other` is left empty.
    void TakeBuffer(TextureImage& other);
    void FreeBuffer();
    // The conversion and mip steps shared by the three loads from an Image.
    bool FinishLoad(uint8_t natural, uint8_t target, uint8_t mips);
};

} // namespace Tessaly
