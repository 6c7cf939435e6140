/*
 * Holds a zeroed, 16-byte aligned block that SetSize allocates and SetData fills; a failed SetSize
 * leaves no data and size 0, and SetData then does nothing.
 */
#include "engine/render/ShaderConstantBuffer.h"

#include "engine/runtime/memory/AlignedMemory.h"

#include <cstring>

namespace Tessaly {

ShaderConstantBuffer::~ShaderConstantBuffer()
{
    AlignedFree(data_);
}

void ShaderConstantBuffer::SetSize(uint32_t bytes)
{
    AlignedFree(data_);
    data_ = nullptr;
    size_ = 0;
    // Rounds up in 64 bits, so a size near UINT32_MAX can't wrap: 20 becomes 32.
    uint64_t rounded = (uint64_t(bytes) + 15) & ~uint64_t(15);
    if (rounded == 0 || rounded > UINT32_MAX)
        return;
    data_ = static_cast<float*>(AlignedAlloc(size_t(rounded), 16));
    if (!data_)
        return;
    std::memset(data_, 0, size_t(rounded));
    size_ = uint32_t(rounded);
}

void ShaderConstantBuffer::SetData(const void* source, uint32_t length)
{
    if (!source || !data_)
        return;
    if (length == 0 || length >= size_)
        length = size_;
    // The source must hold all of the final length, which is size_ when 0 was passed.
    std::memcpy(data_, source, length);
}

} // namespace Tessaly
