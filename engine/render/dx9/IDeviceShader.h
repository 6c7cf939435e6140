// What the back end asks of a shader bound with SetShader: the device shader of the variant for a
// key (dx9/ShaderDX implements it).
#pragma once
#include <cstdint>

namespace Tessaly::DX9 {

class IDeviceShader {
public:
    virtual ~IDeviceShader() = default;
    // The compiled variant's device shader for key {element mask low 16 bits, colour-write word,
    // key word 0, key word 1} (the feature mask's low and high words) with the define-name table
    // given to SetShader; 0 when the variant does not exist or is not built yet (asking for a
    // variant that does not exist queues its compile).
    virtual uint32_t FindVariant(const uint32_t key[4], const char* const* names) = 0;
};

} // namespace Tessaly::DX9
