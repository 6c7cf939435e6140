// Whether two values of plain floats (vectors, rotations) hold the same bits: the test the
// weapon's caches key on, so that a kept result is the one a recompute would make. A byte
// comparison: the compiler makes most of these inline, and calls memcmp for a few (a branchless
// word-by-word comparison measured more instructions per weapon update than those calls).
#pragma once
#include <cstring>

template <typename T>
bool SameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
