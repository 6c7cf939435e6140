// The description of a heightfield body: width x depth height samples, row by row along x, and the
// height range; the heights array is shared by reference count with whoever made it (the terrain),
// so either side may let go first.
#pragma once
#include "engine/runtime/memory/SharedCounter.h"

#include <cstdint>

namespace Tessaly {

struct HeightfieldInfo {
    int32_t width = 0;
    int32_t depth = 0;
    float minHeight = 0.0f;
    float maxHeight = 0.0f;
    // A new description holds a share of its own without data; a copy shares the array.
    SharedCounter heights;

    // Drops the share of the heights and zeroes the four numbers.
    void Reset()
    {
        heights.Release();
        heights = SharedCounter();
        width = depth = 0;
        minHeight = maxHeight = 0.0f;
    }
    const float* Heights() const { return static_cast<const float*>(heights.Payload()); }
};

} // namespace Tessaly
