// Feeds arbitrary bytes to the DDS loader, at the texture quality of the first byte and at full quality.
#include "engine/asset/ImageLoaderDDS.h"
#include "engine/asset/TextureImage.h"
#include "engine/asset/TextureQuality.h"
#include "engine/runtime/app/Log.h"

#include <cstddef>
#include <cstdint>

namespace {

int g_quality = 2;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Tessaly::ImageLoaderDDS* loader = [] {
        Tessaly::SetLogThreshold(Tessaly::LogLevel::FatalError + 1);
        Tessaly::SetTextureQualitySource([] { return g_quality; });
        return new Tessaly::ImageLoaderDDS();
    }();
    g_quality = size > 0 ? data[0] % 3 : 2;
    for (bool fullQuality : {false, true})
        if (Tessaly::TextureImage* image = loader->LoadTexture(data, size, fullQuality))
            image->Delete();
    return 0;
}
