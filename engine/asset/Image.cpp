/*
 * Manages the pixel buffer of an image, which is released with free and so must come from malloc,
 * whether it is adopted or copied.
 */
#include "engine/asset/Image.h"

#include "engine/asset/NewFromPrototype.h"

#include <cstdlib>
#include <cstring>

namespace Tessaly {

bool ImageSizeAllowed(uint64_t width, uint64_t height, uint64_t bytesPerPixel)
{
    // At four bytes per pixel, 16384 x 4096 just fits the byte limit, while 16384 x 16384 is
    // refused although both sides are allowed.
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height * bytesPerPixel <= kMaxImageBytes;
}

Image::~Image()
{
    std::free(pixels);
}

Image* Image::New()
{
    return NewFromPrototype<Image>();
}

Image* Image::Adopt(uint16_t width, uint16_t height, uint16_t channels, uint8_t* buffer)
{
    Image* image = New();
    image->width = width;
    image->height = height;
    image->channels = channels;
    image->bitsPerChannel = 8;
    image->pixels = buffer;
    return image;
}

void Image::SetPixels(const uint8_t* source)
{
    // The old buffer goes first, so the source must not point into it. After a zero size or a
    // failed allocation the pixels stay null.
    std::free(pixels);
    pixels = nullptr;
    std::size_t size = PixelBytes();
    if (size == 0)
        return;
    pixels = static_cast<uint8_t*>(std::malloc(size));
    if (pixels)
        std::memcpy(pixels, source, size);
}

} // namespace Tessaly
