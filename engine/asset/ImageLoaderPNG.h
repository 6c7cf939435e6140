// Reads PNG files through libpng: 8-bit RGB and RGBA as they are, palette and grey images (any bit
// depth) expanded to RGB. 16-bit and grey-alpha images are refused. It writes nothing.
#pragma once
#include "engine/asset/ImageLoader.h"

namespace Tessaly {

class ImageLoaderPNG : public ImageLoader {
    TESSALY_CLASS(ImageLoaderPNG)
public:
    const char* GetTypeName() const override { return "ImageLoaderPNGBase"; }
    const char* GetFilter() const override { return "PNG files(*.png)|*.png"; }
    bool CanLoad(const char* name) const override { return NameHasExtension(name, ".png", ".PNG"); }
    Image* Load(const uint8_t* data, std::size_t size) const override;
    bool Save(const char* name, const Image* image) const override;
};

} // namespace Tessaly
