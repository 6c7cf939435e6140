// Reads TGA files (colour-mapped, true colour and grey, plain or run-length) and writes 24- and
// 32-bit true-colour TGA files, top row first.
#pragma once
#include "engine/asset/ImageLoader.h"

namespace Tessaly {

class ImageLoaderTGA : public ImageLoader {
    TESSALY_CLASS(ImageLoaderTGA)
public:
    const char* GetTypeName() const override { return "ImageLoaderTGABase"; }
    const char* GetFilter() const override { return "TGA files(*.tga)|*.tga"; }
    bool CanLoad(const char* name) const override { return NameHasExtension(name, ".tga", ".TGA"); }
    Image* Load(const uint8_t* data, std::size_t size) const override;
    bool Save(const char* name, const Image* image) const override;
};

} // namespace Tessaly
