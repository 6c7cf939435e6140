// Reads baseline and progressive JPEG files through libjpeg as RGB (grey files expanded, CMYK
// refused) and writes RGB images at quality 75.
#pragma once
#include "engine/asset/ImageLoader.h"

namespace Tessaly {

class ImageLoaderJPEG : public ImageLoader {
    TESSALY_CLASS(ImageLoaderJPEG)
public:
    const char* GetTypeName() const override { return "ImageLoaderJPEGBase"; }
    const char* GetFilter() const override { return "JPEG files(*.jpg)|*.jpg"; }
    bool CanLoad(const char* name) const override { return NameHasExtension(name, ".jpg", ".JPG"); }
    Image* Load(const uint8_t* data, std::size_t size) const override;
    bool Save(const char* name, const Image* image) const override;
};

} // namespace Tessaly
