/*
 * Builds a DDS texture file in memory from an image: a zeroed header whose fields are put at fixed
 * byte offsets, then the pixel data of all mip levels. The requested pixel form decides the
 * header's length and how the format is stated. An image without pixels, or one whose format does
 * not suit the form, gives an empty vector.
 */
#include "tools/imagetool/DdsWriter.h"

#include <cstring>

namespace ImageTool {
namespace {

using Tessaly::TextureImage;

// Writes lowest byte first into space that must already exist; the file is never grown here.
void Put(std::vector<uint8_t>& file, std::size_t offset, uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        file[offset + k] = uint8_t(value >> (8 * k));
}

// The first character lands in the lowest byte, so Put writes the four back in reading order.
uint32_t FourCC(const char* text)
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

uint32_t DxgiCode(int format)
{
    switch (format) {
    case Tessaly::RGBA8: return 28;
    case Tessaly::DXT1: return 71;
    case Tessaly::DXT5:
    case Tessaly::DXT5Normal: return 77;
    case Tessaly::BGRA8: return 87;
    default: return 0;
    }
}

} // namespace

std::vector<uint8_t> BuildDds(const TextureImage& image, DdsPixelForm form)
{
    if (!image.pixels || (form == DdsPixelForm::Rgb24 && image.format != Tessaly::RGB8) ||
        (form == DdsPixelForm::FourCC && !TextureImage::IsCompressed(image.format)))
        return {};
    // The DX10 form adds 20 bytes after the usual 128, filled in at offsets 128 to 144.
    const std::size_t header = form == DdsPixelForm::DX10 ? 148 : 128;
    const std::size_t dataSize = std::size_t(image.GetDataSize(image.mipCount));
    std::vector<uint8_t> file(header + dataSize, 0);
    Put(file, 0, FourCC("DDS "));
    Put(file, 4, 124);
    uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000;
    if (image.mipCount > 1)
        flags |= 0x20000;
    if (image.kind == Tessaly::Kind3D)
        flags |= 0x800000;
    Put(file, 8, flags);
    Put(file, 12, image.height);
    Put(file, 16, image.width);
    Put(file, 20, uint32_t(image.LevelImageSize(0)));
    Put(file, 24, image.kind == Tessaly::Kind3D ? image.depth : 0);
    Put(file, 28, image.mipCount);
    Put(file, 76, 32);
    if (form == DdsPixelForm::Rgb24) {
        Put(file, 80, 0x40);
        Put(file, 88, 24);
        Put(file, 92, 0x00FF0000);
        Put(file, 96, 0x0000FF00);
        Put(file, 100, 0x000000FF);
    } else {
        Put(file, 80, 0x4);
        Put(file, 84, form == DdsPixelForm::DX10 ? FourCC("DX10") : image.format == Tessaly::DXT1 ? FourCC("DXT1")
                                                                                                   : FourCC("DXT5"));
    }
    Put(file, 108, 0x1000 | (image.mipCount > 1 ? 0x400008 : 0));
    Put(file, 112, image.kind == Tessaly::KindCube ? 0xFE00 : image.kind == Tessaly::Kind3D ? 0x200000 : 0);
    if (form == DdsPixelForm::DX10) {
        Put(file, 128, DxgiCode(image.format));
        // A cube is stated as a 2D texture with the cube flag set, and its array size is 1, not 6.
        Put(file, 132, image.kind == Tessaly::Kind3D ? 4 : 3);
        Put(file, 136, image.kind == Tessaly::KindCube ? 0x4 : 0);
        Put(file, 140, 1);
    }
    uint8_t* data = file.data() + header;
    std::memcpy(data, image.pixels, dataSize);
    // The masks above put red in the third byte, so the first and third bytes of each pixel change
    // places: 10 20 30 becomes 30 20 10.
    if (form == DdsPixelForm::Rgb24)
        for (std::size_t i = 0; i + 2 < dataSize; i += 3)
            std::swap(data[i], data[i + 2]);
    return file;
}

} // namespace ImageTool
