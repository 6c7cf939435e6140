/*
 * Creates a device texture from an image in memory and keeps its handle for the owner.
 * UploadTextureImage checks the image, describes and creates the texture, then fills it level by
 * level. DeviceTextureSlot holds the resulting handle twice, in an atomic for queries and in the
 * surfaces record, and clears both on release.
 */
#include "engine/render/dx9/TextureUpload.h"

#include "engine/asset/TextureImage.h"
#include "engine/render/dx9/RendererDX.h"
#include "platform/gpu/TextureFormats.h"

namespace Tessaly::DX9 {

using namespace platform::gpu;

TextureFormat DeviceFormatOf(uint8_t imageFormat)
{
    switch (imageFormat) {
    case DXT1: return TextureFormat::DXT1;
    case DXT5:
    case DXT5Normal: return TextureFormat::DXT5;
    // BGRA8 pixels already have the byte order of A8R8G8B8 in little-endian memory, so they go up
    // unchanged; UploadTextureImage refuses other uncompressed formats.
    default: return TextureFormat::A8R8G8B8;
    }
}

uint32_t DeviceLevelsOf(const TextureImage& image)
{
    const uint32_t levels = image.mipCount;
    // A 64 x 64 compressed image with its full 7 levels gets 5, ending at 4 x 4, which is one
    // whole block; 2 x 2 and 1 x 1 are left out. A chain of 1 or 2 levels is kept whole.
    return levels > 2 && TextureImage::IsCompressed(image.format) ? levels - 2 : levels;
}

namespace {

TextureKind KindOf(uint8_t kind)
{
    return kind == Kind3D ? TextureKind::Volume : kind == KindCube ? TextureKind::Cube : TextureKind::Plain;
}

bool UploadLevel(RenderDevice& device, TextureHandle texture, const TextureImage& image, uint32_t level)
{
    const TextureFormat format = DeviceFormatOf(image.format);
    const uint32_t rowPitch = PackedRowBytes(format, image.LevelWidth(int(level)));
    const uint32_t slicePitch = uint32_t(image.LevelImageSize(int(level)));
    if (image.kind == KindCube) {
        for (int face = 0; face < TextureImage::kCubeFaces; ++face) {
            const uint8_t* data = image.GetCubeFace(face, int(level));
            if (!data || !device.UploadTexture(texture, level, uint32_t(face), data, rowPitch, slicePitch))
                return false;
        }
        return true;
    }
    // A volume level goes up in one call from its first slice, with slicePitch as the step to the
    // next; cube faces need a call each.
    const uint8_t* data = image.kind == Kind3D ? image.GetSlice(0, int(level)) : image.GetImage(int(level));
    return data && device.UploadTexture(texture, level, 0, data, rowPitch, slicePitch);
}

} // namespace

TextureHandle UploadTextureImage(RenderDevice& device, const TextureImage& image)
{
    if (!image.pixels || (!TextureImage::IsCompressed(image.format) && image.format != BGRA8))
        return 0;
    TextureDescription description;
    description.kind = KindOf(image.kind);
    description.format = DeviceFormatOf(image.format);
    description.width = image.width;
    description.height = image.kind == KindCube ? image.width : image.height;
    description.depth = image.kind == Kind3D ? image.depth : 1;
    description.levels = DeviceLevelsOf(image);
    const TextureHandle texture = device.CreateTexture(description);
    if (!texture)
        return 0;
    for (uint32_t level = 0; level < description.levels; ++level) {
        if (!UploadLevel(device, texture, image, level)) {
            device.ReleaseTexture(texture);
            return 0;
        }
    }
    return texture;
}

RenderDevice* RendererDevice()
{
    // The cast gives null both without a renderer and with one of another type, so callers must
    // test the result.
    auto* renderer = dynamic_cast<RendererDX*>(Renderer::Instance());
    return renderer ? renderer->GetDevice() : nullptr;
}

void DeviceTextureSlot::Set(TextureHandle texture)
{
    texture_.store(texture);
    surfaces_.texture = texture;
}

void DeviceTextureSlot::Release()
{
    // The exchange takes the handle out in one step, so a second Release finds 0 and frees nothing
    // twice.
    const TextureHandle texture = texture_.exchange(0);
    surfaces_.texture = 0;
    if (texture)
        if (RenderDevice* device = RendererDevice())
            device->ReleaseTexture(texture);
}

} // namespace Tessaly::DX9
