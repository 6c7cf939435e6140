// Aligned allocation for engine objects (16-byte alignment) and any other power-of-two alignment.
#pragma once
#include <cstddef>

namespace Tessaly {

constexpr std::size_t kObjectAlignment = 16;

// Memory from AlignedAlloc is freed only with AlignedFree; AlignedFree(nullptr) does nothing.
void* AlignedAlloc(std::size_t size, std::size_t alignment);
void AlignedFree(void* block);

} // namespace Tessaly
