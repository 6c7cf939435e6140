/*
 * Wraps the C library's aligned allocation and builds truncating text copies on strnlen, with the
 * append expressed as a copy into the space left.
 */
#include "platform/Memory.h"

#include <cstdlib>
#include <cstring>

namespace platform {

void* AlignedAlloc(std::size_t size, std::size_t alignment)
{
    if (size == 0)
        return nullptr;
    // posix_memalign rejects alignments smaller than a pointer.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* block = nullptr;
    if (posix_memalign(&block, alignment, size) != 0)
        return nullptr;
    return block;
}

void AlignedFree(void* block)
{
    std::free(block);
}

std::size_t BoundedCopy(char* dst, std::size_t capacity, const char* src)
{
    if (capacity == 0)
        return 0;
    // One byte is kept for the terminator: with capacity 5, "abcdef" is cut to "abcd".
    std::size_t n = src ? strnlen(src, capacity - 1) : 0;
    if (n)
        std::memcpy(dst, src, n);
    dst[n] = '\0';
    return n;
}

std::size_t BoundedConcat(char* dst, std::size_t capacity, const char* src)
{
    if (capacity == 0)
        return 0;
    std::size_t used = strnlen(dst, capacity - 1);
    // Returns the whole resulting length, not just the part added.
    return used + BoundedCopy(dst + used, capacity - used, src);
}

} // namespace platform
