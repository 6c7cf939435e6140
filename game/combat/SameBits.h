// Whether two vectors or rotations hold the same bits: the test the weapon's caches key on, so
// that a kept result is the one a recompute would make. Word by word, stopping at the first
// that differs, inline.
#pragma once
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"

#include <cstring>

template <typename T>
bool SameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
