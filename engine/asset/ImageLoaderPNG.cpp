/*
 * Decodes PNG data from memory into a tightly packed malloc buffer of 3 or 4 bytes per pixel,
 * through libpng. Load checks the signature, DecodePng drives the library, and ChooseTransforms
 * decides between the header and the pixels what is refused and how the rest is converted. One
 * PngRead, owned by Load, carries the input position, the buffers and the refusal reason through
 * all of it, so that an error jump out of libpng can still free what was allocated.
 */
#include "engine/asset/ImageLoaderPNG.h"

#include "engine/asset/Image.h"
#include "engine/runtime/app/Log.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace Tessaly {
namespace {

// Lets Load choose a message; damaged data leave None and give null without a log line there.
enum class PngRefusal { None, SixteenBit, GreyAlpha, TooLarge };

// The state of one decode. It lives in the caller's frame, outside the setjmp frame, so that a
// jump back out of libpng finds every field as last written.
struct PngRead {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    uint8_t* pixels = nullptr;
    png_bytep* rows = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    PngRefusal refusal = PngRefusal::None;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
    // offset never passes size, so the subtraction cannot wrap. png_error does not return, which
    // keeps the copy inside the data.
    if (count > read->size - read->offset)
        png_error(png, "read past the end of the data");
    std::memcpy(out, read->data + read->offset, count);
    read->offset += count;
}

void IgnoreWarning(png_structp, png_const_charp) {}

// libpng does not allow its error handler to return. The message is dropped and control goes to
// the setjmp in DecodePng.
[[noreturn]] void EndOnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Sets the transforms for the colour type; false (with the refusal noted) for what is not read.
bool ChooseTransforms(png_structp png, png_infop info, PngRead* read)
{
    const int bitDepth = png_get_bit_depth(png, info);
    const int colorType = png_get_color_type(png, info);
    if (bitDepth == 16) {
        read->refusal = PngRefusal::SixteenBit;
        return false;
    }
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        read->refusal = PngRefusal::GreyAlpha;
        return false;
    }
    read->width = png_get_image_width(png, info);
    read->height = png_get_image_height(png, info);
    read->channels = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
    if (!ImageSizeAllowed(read->width, read->height, read->channels)) {
        read->refusal = PngRefusal::TooLarge;
        return false;
    }
    double fileGamma = 0;
    // Corrects only files that state a gamma, for a display of 2.2. A stated 0.45455 multiplies to
    // about 1, so such pixels stay as they are.
    if (png_get_gAMA(png, info, &fileGamma))
        png_set_gamma(png, 2.2, fileGamma);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY) {
        // Scales as well as unpacks: a 1-bit sample of 1 becomes 255.
        if (bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    // Transparency entries of palette, grey and RGB images are not turned into alpha.
    if (colorType != PNG_COLOR_TYPE_RGB_ALPHA)
        png_set_strip_alpha(png);
    // Makes png_read_image run all the passes of an interlaced file.
    png_set_interlace_handling(png);
    // Must follow the last transform: the channel count and row size read below then describe the
    // converted rows.
    png_read_update_info(png, info);
    // DecodePng lays out its rows by this size, so any disagreement with libpng has to stop the
    // decode.
    return png_get_channels(png, info) == read->channels &&
           png_get_rowbytes(png, info) == std::size_t(read->width) * read->channels;
}

// Decodes into read->pixels (malloc). Holds no object with a destructor: libpng's errors jump
// back to the setjmp here.
bool DecodePng(PngRead* read)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, EndOnError, IgnoreWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Errors from here on arrive at this point. Both pointers start null in PngRead, so freeing
    // them is right however far the decode got.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(read->rows);
        read->rows = nullptr;
        std::free(read->pixels);
        read->pixels = nullptr;
        return false;
    }
    png_set_read_fn(png, read, ReadFromMemory);
    // Load has already compared the 8 signature bytes, so libpng is told they are consumed and
    // offset starts just past them; the two numbers must agree.
    png_set_sig_bytes(png, 8);
    read->offset = 8;
    png_read_info(png, info);
    if (!ChooseTransforms(png, info, read)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const std::size_t rowBytes = std::size_t(read->width) * read->channels;
    read->pixels = static_cast<uint8_t*>(std::malloc(rowBytes * read->height));
    read->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * read->height));
    // Raising a libpng error reuses the cleanup above, which frees whichever of the two buffers
    // was obtained.
    if (!read->pixels || !read->rows)
        png_error(png, "out of memory");
    for (uint32_t y = 0; y < read->height; ++y)
        read->rows[y] = read->pixels + y * rowBytes;
    // Needs a pointer for every row at once, because an interlaced image visits the rows several
    // times.
    png_read_image(png, read->rows);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(read->rows);
    read->rows = nullptr;
    return true;
}

} // namespace

Image* ImageLoaderPNG::Load(const uint8_t* data, std::size_t size) const
{
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return nullptr;
    PngRead read;
    read.data = data;
    read.size = size;
    if (!DecodePng(&read)) {
        if (read.refusal == PngRefusal::SixteenBit)
            TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderPNG::Load(113)", "%s", "16-bit PNG not supported");
        else if (read.refusal == PngRefusal::GreyAlpha)
            TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderPNG::Load(192)", "%s", "16-bit PNG not supported");
        else if (read.refusal == PngRefusal::TooLarge)
            TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderPNG::Load(120)", "%s", "Image too large");
        return nullptr;
    }
    // Ownership of the pixels passes to the Image; the row table was freed by DecodePng.
    return Image::Adopt(uint16_t(read.width), uint16_t(read.height), uint16_t(read.channels), read.pixels);
}

bool ImageLoaderPNG::Save(const char*, const Image*) const
{
    TESSALY_LOG_ERROR_AT("Tessaly::ImageLoaderPNG::Save(295)", "%s", "Not implemented");
    return false;
}

} // namespace Tessaly
