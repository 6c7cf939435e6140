// Feeds arbitrary bytes to the PNG loader.
#include "engine/asset/ImageLoaderPNG.h"
#include "engine/asset/fuzz/FuzzImageLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return FuzzImageLoader<Tessaly::ImageLoaderPNG>(data, size);
}
