// Reads arbitrary bytes as a pre-converted texture file at every quality, and touches every byte of
// the kept levels the reader answers, so that a layout reaching past the input shows.
#include "engine/render/CachedTextureFile.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (int quality = 0; quality <= 2; ++quality) {
        for (bool ignoreQuality : {false, true}) {
            Tessaly::CachedTextureLayout layout;
            if (!Tessaly::ParseCachedTexture(data, size, quality, ignoreQuality, layout))
                continue;
            volatile uint8_t sum = 0;
            for (uint64_t i = 0; i < layout.bytes; ++i)
                sum = uint8_t(sum + data[layout.offset + i]);
        }
    }
    return 0;
}
