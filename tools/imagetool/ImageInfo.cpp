/*
 * Turns a file's bytes into the text lines the image tool prints. The file name, not the content,
 * picks the engine loader: DDS names give a TextureImage, other accepted names an Image. Both
 * describing functions load the bytes afresh, format what they need and delete the object before
 * returning, so nothing is kept between calls. An empty string stands for failure.
 */
#include "tools/imagetool/ImageInfo.h"

#include "engine/asset/Image.h"
#include "engine/asset/ImageLoaderDDS.h"
#include "engine/asset/ImageLoaderJPEG.h"
#include "engine/asset/ImageLoaderPNG.h"
#include "engine/asset/ImageLoaderTGA.h"
#include "engine/asset/TextureImage.h"
#include "engine/runtime/text/Format.h"

#include <zlib.h>

#include <fstream>
#include <iterator>

namespace ImageTool {
namespace {

// Indexed directly by the texture's format value, so the order must follow the engine's enum; the
// same holds for the kinds below.
const char* const kFormatNames[] = {"RGB8", "RGBA8", "BGRA8", "DXT1", "DXT5", "DXT5Normal"};
const char* const kKindNames[] = {"2D", "3D", "Cube"};

uint32_t Crc(const uint8_t* data, std::size_t size)
{
    // The inner call with a null buffer yields zlib's starting value.
    return uint32_t(crc32(crc32(0, nullptr, 0), data, uInt(size)));
}

} // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    // A stream that failed to open reads as already ended, so a missing file and an empty one both
    // give an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Tessaly::Image* LoadImage(const std::string& name, const std::vector<uint8_t>& bytes)
{
    Tessaly::ImageLoaderJPEG jpeg;
    Tessaly::ImageLoaderPNG png;
    Tessaly::ImageLoaderTGA tga;
    // The first loader to accept the name decides: if its Load fails, no other is tried.
    for (const Tessaly::ImageLoader* loader : {static_cast<const Tessaly::ImageLoader*>(&jpeg),
                                               static_cast<const Tessaly::ImageLoader*>(&png),
                                               static_cast<const Tessaly::ImageLoader*>(&tga)})
        if (loader->CanLoad(name.c_str()))
            return loader->Load(bytes.data(), bytes.size());
    return nullptr;
}

Tessaly::TextureImage* LoadTexture(const std::string& name, const std::vector<uint8_t>& bytes)
{
    Tessaly::ImageLoaderDDS dds;
    return dds.CanLoad(name.c_str()) ? dds.LoadTexture(bytes.data(), bytes.size(), true) : nullptr;
}

std::string Describe(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string line;
    if (Tessaly::TextureImage* texture = LoadTexture(name, bytes)) {
        line = Tessaly::Format("%ux%ux%u format %s kind %s levels %u crc %08x", texture->width, texture->height,
                               texture->depth, kFormatNames[texture->format], kKindNames[texture->kind],
                               texture->mipCount, Crc(texture->pixels, std::size_t(texture->GetDataSize(1))));
        texture->Delete();
    } else if (Tessaly::Image* image = LoadImage(name, bytes)) {
        line = Tessaly::Format("%ux%u channels %u kind 2D levels 1 crc %08x", image->width, image->height,
                               image->channels, Crc(image->pixels, image->PixelBytes()));
        image->Delete();
    }
    return line;
}

std::string DescribePixel(const std::string& name, const std::vector<uint8_t>& bytes, long x, long y)
{
    Tessaly::Image* image = LoadImage(name, bytes);
    if (!image)
        return "";
    std::string line;
    const uint16_t channels = image->channels;
    // The sign tests come before the casts to size_t below; two-channel images are refused.
    if (image->bitsPerChannel == 8 && channels >= 1 && channels <= 4 && channels != 2 && x >= 0 && y >= 0 &&
        x < image->width && y < image->height) {
        // Pixel (2, 1) of a 16-wide, three-channel image starts at byte (1 * 16 + 2) * 3 = 54.
        const uint8_t* pixel = image->pixels + (std::size_t(y) * image->width + std::size_t(x)) * channels;
        const bool grey = channels == 1;
        // Colour is stored R, G, B, so 200, 100, 50 prints as "50 100 200 255".
        line = Tessaly::Format("%u %u %u %u", pixel[grey ? 0 : 2], pixel[grey ? 0 : 1], pixel[0],
                               channels == 4 ? pixel[3] : 255u);
    }
    image->Delete();
    return line;
}

} // namespace ImageTool
