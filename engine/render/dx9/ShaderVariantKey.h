// The keys of compiled shader variants: which vertex elements, pass flags and material features a
// variant was compiled for (ShaderVariantKey), and for which shader profile (ShaderProfileKey).
#pragma once
#include <cstdint>
#include <tuple>

namespace Tessaly::DX9 {

// 16 bytes, stored in the shader cache exactly as held here.
struct ShaderVariantKey {
    uint16_t elements = 0;
    uint16_t passFlags = 0;
    // Not compared; kept as it is by the cache.
    uint32_t reserved = 0;
    uint64_t features = 0;

    bool operator<(const ShaderVariantKey& other) const
    {
        return std::tie(elements, passFlags, features) < std::tie(other.elements, other.passFlags, other.features);
    }
    bool operator==(const ShaderVariantKey& other) const
    {
        return elements == other.elements && passFlags == other.passFlags && features == other.features;
    }
};
static_assert(sizeof(ShaderVariantKey) == 16);

struct ShaderProfileKey {
    uint8_t shaderModel = 0;
    uint8_t quality = 0;
    // One of the shader's 64 variant maps.
    uint32_t MapIndex() const { return (uint32_t(shaderModel) * 3 + quality) & 63; }
};

} // namespace Tessaly::DX9
