/*
 * Unpacks a compressed text block into a string; the buffer UncompressBlock hands back belongs to
 * the caller and is released with AlignedFree after copying.
 */
#include "engine/render/dx9/ShaderTexts.h"

#include "engine/resource/CompressedBlock.h"
#include "engine/runtime/memory/AlignedMemory.h"

namespace Tessaly::DX9 {

std::string UnpackShaderText(const unsigned char* block, std::size_t size)
{
    void* buffer = nullptr;
    uint32_t length = 0;
    if (!UncompressBlock(block, size, &buffer, &length))
        return {};
    std::string text(static_cast<const char*>(buffer), length);
    AlignedFree(buffer);
    return text;
}

} // namespace Tessaly::DX9
