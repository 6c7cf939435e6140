// A decoded picture as the loaders produce it: width, height, channels of 8 bits and rows of
// pixels, top row first. The texture code turns it into a TextureImage.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"

#include <cstddef>
#include <cstdint>

namespace Tessaly {

// Largest side and pixel-buffer size a decoder accepts; the fields are 16-bit and a picture larger
// than this is refused before anything is allocated.
constexpr uint32_t kMaxImageSide = 16384;
constexpr uint64_t kMaxImageBytes = uint64_t(256) << 20;

// Whether a picture of these dimensions fits both limits.
bool ImageSizeAllowed(uint64_t width, uint64_t height, uint64_t bytesPerPixel);

class Image : public PluginNode {
    TESSALY_CLASS(Image)
public:
    Image() = default;
    ~Image() override;
    const char* GetTypeName() const override { return "ImageBase"; }

    // A new, empty image from the registered prototype (a plain one when none is registered).
    // Free it with Delete.
    static Image* New();
    // A new image that takes over `buffer` (from malloc) of width x height x channels bytes.
    static Image* Adopt(uint16_t width, uint16_t height, uint16_t channels, uint8_t* buffer);

    // Replaces the pixels with a copy of height x width x channels x bitsPerChannel / 8 bytes
    // from `source`.
    void SetPixels(const uint8_t* source);
    std::size_t PixelBytes() const { return std::size_t(height) * (bitsPerChannel / 8) * channels * width; }

    uint16_t width = 0;
    uint16_t height = 0;
    // Channels per pixel; with 8-bit channels also the bytes per pixel.
    uint16_t channels = 0;
    uint16_t bitsPerChannel = 8;
    // Owned (malloc); null until set.
    uint8_t* pixels = nullptr;
};

} // namespace Tessaly
