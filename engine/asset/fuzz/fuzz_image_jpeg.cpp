// Feeds arbitrary bytes to the JPEG loader.
#include "engine/asset/ImageLoaderJPEG.h"
#include "engine/asset/fuzz/FuzzImageLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return FuzzImageLoader<Tessaly::ImageLoaderJPEG>(data, size);
}
