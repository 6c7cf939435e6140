// Feeds arbitrary bytes to the TGA loader.
#include "engine/asset/ImageLoaderTGA.h"
#include "engine/asset/fuzz/FuzzImageLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return FuzzImageLoader<Tessaly::ImageLoaderTGA>(data, size);
}
