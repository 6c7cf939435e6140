// A block of shader constants (four floats a register) that SetConstantBuffer sends. A stand-in with
// the data and size the renderer reads, until the materials bring the full object.
#pragma once
#include <cstdint>
#include <vector>

namespace Tessaly {

class ShaderConstantBuffer {
public:
    virtual ~ShaderConstantBuffer() = default;
    const float* GetData() const { return Values.data(); }
    // Bytes.
    uint32_t GetSize() const { return uint32_t(Values.size() * sizeof(float)); }

    std::vector<float> Values;
};

} // namespace Tessaly
