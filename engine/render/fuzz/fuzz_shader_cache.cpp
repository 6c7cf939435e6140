// Reads arbitrary bytes as a shader cache file; every shader is known, so every entry is walked.
#include "engine/render/dx9/ShaderCacheFile.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Tessaly::DX9::ShaderCacheReader reader;
    reader.knows = [](const std::string& name) { return !name.empty(); };
    reader.load = [](const std::string&, Tessaly::DX9::ShaderProfileKey, const Tessaly::DX9::ShaderVariantKey&,
                     const uint8_t* code, size_t length) {
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < length; ++i)
            sum = uint8_t(sum + code[i]);
        return true;
    };
    // Both versions: the magic word alone decides whether records are read.
    Tessaly::DX9::ReadShaderCache(data, size, 0, reader);
    Tessaly::DX9::ReadShaderCache(data, size, 20, reader);
    return 0;
}
