#include "engine/runtime/memory/AlignedMemory.h"

#include "platform/Memory.h"

#include <new>

namespace Tessaly {

void* AlignedAlloc(std::size_t size, std::size_t alignment)
{
    // A zero-byte request still yields a distinct block, as the C runtime's does.
    void* block = platform::AlignedAlloc(size ? size : 1, alignment);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void AlignedFree(void* block)
{
    platform::AlignedFree(block);
}

} // namespace Tessaly
