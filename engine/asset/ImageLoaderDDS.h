// Reads DDS files straight into a TextureImage with their mip levels: DXT1, DXT5, 24-bit RGB and
// the DX10 forms of RGBA8, BGRA8, DXT1 and DXT5, for 2D images, volumes and cubes. Below full
// quality it skips the largest levels by the texture quality. It writes nothing.
#pragma once
#include "engine/asset/ImageLoader.h"

namespace Tessaly {

class ImageLoaderDDS : public ImageLoader {
    TESSALY_CLASS(ImageLoaderDDS)
public:
    const char* GetTypeName() const override { return "ImageLoaderDDSBase"; }
    const char* GetFilter() const override { return "DDS files(*.dds)|*.dds"; }
    bool CanLoad(const char* name) const override { return NameHasExtension(name, ".dds", ".DDS"); }
    // Null: DDS files become texture images only.
    Image* Load(const uint8_t* data, std::size_t size) const override;
    TextureImage* LoadTexture(const uint8_t* data, std::size_t size, bool fullQuality) const override;
    bool Save(const char* name, const Image* image) const override;
};

} // namespace Tessaly
