// What the back end asks of a shader bound with SetShader: the device shader of the variant for a
// key. The shader pipeline implements it; until then tests answer with a double.
#pragma once
#include <cstdint>

namespace Tessaly::DX9 {

class IDeviceShader {
public:
    virtual ~IDeviceShader() = default;
    // The compiled variant's device shader for key {element mask low 16 bits, colour-write word,
    // key word 0, key word 1} and the extra word; 0 when the variant does not exist or is not
    // compiled yet.
    virtual uint32_t FindVariant(const uint32_t key[4], uint32_t extra) = 0;
};

} // namespace Tessaly::DX9
