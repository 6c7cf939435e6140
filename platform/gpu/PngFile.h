// Writes pictures to PNG files (libpng).
#pragma once
#include <cstdint>
#include <vector>

namespace platform::gpu {

// Writes B, G, R, A pixels (rows from the top) as an RGBA PNG; false when the file cannot be
// written or the pixel count does not match.
bool WritePngBgra(const char* path, uint32_t width, uint32_t height, const std::vector<uint8_t>& bgra);

} // namespace platform::gpu
