// Whether two values of plain floats (vectors, rotations) hold the same bits: the test the
// weapon's caches key on, so that a kept result is the one a recompute would make. A byte
// comparison, which the compiler makes inline for these sizes.
#pragma once
#include <cstring>

template <typename T>
bool SameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
