// Checks on read-back pictures (B, G, R, A bytes per pixel).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace TestSupport {

// The index of the first pixel that differs from `bgra`; -1 when every pixel equals it.
inline long FirstOtherPixel(const std::vector<uint8_t>& pixels, const uint8_t (&bgra)[4])
{
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
        for (int c = 0; c < 4; ++c)
            if (pixels[i + c] != bgra[c])
                return long(i / 4);
    return -1;
}

} // namespace TestSupport
