// Whether two values of plain floats (vectors, rotations) hold the same bits: the test the
// weapon's caches key on, so that a kept result is the one a recompute would make. The words are
// compared inline without branches: a call to memcmp, which the compiler makes for some of these
// sizes, would cost more than the comparison.
#pragma once
#include <cstdint>
#include <cstring>

template <typename T>
bool SameBits(const T& a, const T& b)
{
    static_assert(sizeof(T) % sizeof(uint32_t) == 0, "SameBits compares whole 32-bit words");
    constexpr std::size_t kWords = sizeof(T) / sizeof(uint32_t);
    uint32_t x[kWords];
    uint32_t y[kWords];
    std::memcpy(x, &a, sizeof(T));
    std::memcpy(y, &b, sizeof(T));
    uint32_t differ = 0;
    for (std::size_t i = 0; i < kWords; ++i)
        differ |= x[i] ^ y[i];
    return differ == 0;
}
