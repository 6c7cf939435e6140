// Aligned allocation and bounded text copies: the C runtime extras the engine relies on.
#pragma once
#include <cstddef>

namespace platform {

// Memory aligned to `alignment` (a power of two; values below the pointer size are raised to it).
// Returns null on failure or for a zero size. Free it only with AlignedFree.
void* AlignedAlloc(std::size_t size, std::size_t alignment);
void AlignedFree(void* block);

// Copies `src` into `dst` of `capacity` bytes, always terminating; returns the characters copied.
// A null source copies the empty text; a zero capacity writes nothing.
std::size_t BoundedCopy(char* dst, std::size_t capacity, const char* src);

// Appends `src` to the terminated text in `dst`, never writing past `capacity` bytes.
std::size_t BoundedConcat(char* dst, std::size_t capacity, const char* src);

} // namespace platform
