// Feeds arbitrary bytes to the PNG loader.
#include "engine/asset/Image.h"
#include "engine/asset/ImageLoaderPNG.h"
#include "engine/runtime/Log.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Tessaly::ImageLoaderPNG* loader = [] {
        Tessaly::SetLogThreshold(Tessaly::LogLevel::FatalError + 1);
        return new Tessaly::ImageLoaderPNG();
    }();
    if (Tessaly::Image* image = loader->Load(data, size))
        image->Delete();
    return 0;
}
