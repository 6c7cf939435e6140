// Feeds arbitrary bytes to the JPEG loader.
#include "engine/asset/Image.h"
#include "engine/asset/ImageLoaderJPEG.h"
#include "engine/runtime/Log.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Tessaly::ImageLoaderJPEG* loader = [] {
        Tessaly::SetLogThreshold(Tessaly::LogLevel::FatalError + 1);
        return new Tessaly::ImageLoaderJPEG();
    }();
    if (Tessaly::Image* image = loader->Load(data, size))
        image->Delete();
    return 0;
}
