// The DXT1 (BC1) and DXT5 (BC3) block encoder behind TextureImage's conversions: a single pass
// over BGRA8 pixels, endpoints taken from the two most distant pixels of each 4 x 4 block, indices
// from integer comparisons. There is no decoder.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Tessaly {

constexpr std::size_t kDxt1BlockBytes = 8;
constexpr std::size_t kDxt5BlockBytes = 16;

// A colour in 5:6:5 form from B, G, R bytes (truncated).
uint16_t PackColor565(const uint8_t* bgr);

// One block of 16 BGRA8 pixels (64 bytes, pixel i = 4 x row + column) into 8 or 16 bytes.
void EncodeDxt1Block(const uint8_t* block, uint8_t* out);
void EncodeDxt5Block(const uint8_t* block, uint8_t* out);

// A whole BGRA8 image of width x height into ceil(w / 4) x ceil(h / 4) blocks, rows of blocks top
// first. An image under 4 pixels on either side is not encoded: `out` keeps what it held. The last
// block column and row of other sizes repeat the edge pixels; nothing outside the image is read.
void EncodeDxt1(const uint8_t* bgra, uint32_t width, uint32_t height, uint8_t* out);
void EncodeDxt5(const uint8_t* bgra, uint32_t width, uint32_t height, uint8_t* out);

} // namespace Tessaly
