/*
 * Compresses BGRA8 pixels into DXT blocks. EncodeImage walks the picture in 4 x 4 steps,
 * GatherBlock copies each block into a 64-byte buffer, and a block encoder writes the result at an
 * output pointer that moves on by the block size. Colour and alpha both take their endpoints from
 * MostDistantPair and then choose an index per pixel. The output buffer must have room for every
 * block, partial edge blocks included.
 */
#include "engine/asset/DxtEncoder.h"

#include <cstdlib>
#include <cstring>

namespace Tessaly {
namespace {

struct Pair {
    int first = 0;
    int second = 1;
};

// The pair (i < j) with the largest distance, the first such pair in scan order winning; a block of
// one value answers (0, 1).
template <typename Distance>
Pair MostDistantPair(const uint8_t* block, Distance distance)
{
    Pair best;
    // Starting below zero lets the first pair win even at distance 0, and the strict comparison
    // below keeps the earliest of equal pairs.
    int bestDistance = -1;
    for (int i = 0; i < 15; ++i)
        for (int j = i + 1; j < 16; ++j) {
            int d = distance(block + 4 * i, block + 4 * j);
            if (d > bestDistance) {
                bestDistance = d;
                best = {i, j};
            }
        }
    return best;
}

int ColorDistance(const uint8_t* a, const uint8_t* b)
{
    int db = a[0] - b[0], dg = a[1] - b[1], dr = a[2] - b[2];
    return db * db + dg * dg + dr * dr;
}

int AlphaDistance(const uint8_t* a, const uint8_t* b)
{
    int da = a[3] - b[3];
    return da * da;
}

// The endpoint's full 8-bit B, G, R bytes with their low bits filled from their top bits.
void Expand(const uint8_t* bgr, int* out)
{
    // This gives the value a decoder rebuilds from the packed endpoint, so indices are chosen
    // against the real palette: 200 keeps 200 in its top five bits, gains 200 >> 5 = 6 and becomes
    // 206.
    out[0] = (bgr[0] & 0xF8) | (bgr[0] >> 5);
    out[1] = (bgr[1] & 0xFC) | (bgr[1] >> 6);
    out[2] = (bgr[2] & 0xF8) | (bgr[2] >> 5);
}

void Store16(uint8_t* out, uint32_t value)
{
    // Low byte first, as the block format requires; higher bits are dropped, so EncodeColor can
    // pass its 32-bit indices in two halves.
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
}

void EncodeColor(const uint8_t* block, uint8_t* out)
{
    Pair pair = MostDistantPair(block, ColorDistance);
    const uint8_t* a = block + 4 * pair.first;
    const uint8_t* b = block + 4 * pair.second;
    uint16_t valueA = PackColor565(a);
    uint16_t valueB = PackColor565(b);
    // The larger packed value goes first because DXT1 reads that order as four-colour mode. If
    // both pack equally, all four palette entries below coincide, no strict comparison holds and
    // every index is 0, which is valid in three-colour mode too.
    const uint8_t* c0 = valueA > valueB ? a : b;
    const uint8_t* c1 = valueA > valueB ? b : a;
    Store16(out, PackColor565(c0));
    Store16(out + 2, PackColor565(c1));

    int palette[4][3];
    Expand(c0, palette[0]);
    Expand(c1, palette[1]);
    for (int k = 0; k < 3; ++k) {
        palette[2][k] = (2 * palette[0][k] + palette[1][k]) / 3;
        palette[3][k] = (palette[0][k] + 2 * palette[1][k]) / 3;
    }
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* p = block + 4 * i;
        int d[4];
        for (int k = 0; k < 4; ++k)
            d[k] = std::abs(palette[k][0] - p[0]) + std::abs(palette[k][1] - p[1]) + std::abs(palette[k][2] - p[2]);
        // Index 2 or 3 needs that blend to beat both endpoints; x2 alone gives index 1. With grey
        // endpoints 255 and 0 the palette is 255, 0, 170, 85: grey 60 has distances 585, 180, 330,
        // 75 and gets 3, while grey 10 gets 1.
        bool b0 = d[0] > d[3], b1 = d[1] > d[2], b2 = d[0] > d[2], b3 = d[1] > d[3], b4 = d[2] > d[3];
        uint32_t x0 = b1 && b2, x1 = b0 && b3, x2 = b0 && b4;
        indices |= (x2 | ((x0 | x1) << 1)) << (2 * i);
    }
    Store16(out + 4, indices);
    Store16(out + 6, indices >> 16);
}

void EncodeAlpha(const uint8_t* block, uint8_t* out)
{
    Pair pair = MostDistantPair(block, AlphaDistance);
    int a = block[4 * pair.first + 3], b = block[4 * pair.second + 3];
    // The larger alpha first selects the mode with six interpolated values. In a block of one
    // alpha value every pixel gets code 1, the minimum, which decodes correctly in either mode.
    int max = a > b ? a : b;
    int min = a > b ? b : a;
    out[0] = uint8_t(max);
    out[1] = uint8_t(min);

    int mid = (max - min) / 14;
    int thresholds[7] = {min + mid};
    // Each threshold is a palette value plus half a step. For 140 and 0 they are 10, 130, 110, 90,
    // 70, 50, 30; alpha 100 is within two of them, so its index is 3, which decodes to 100.
    for (int k = 1; k < 7; ++k)
        thresholds[k] = ((7 - k) * max + k * min) / 7 + mid;
    uint8_t codes[16];
    for (int i = 0; i < 16; ++i) {
        int alpha = block[4 * i + 3];
        int count = 0;
        for (int threshold : thresholds)
            count += alpha <= threshold;
        int index = (count + 1) & 7;
        // Codes 0 and 1 mean maximum and minimum, but the count yields 1 for the maximum and 0 for
        // the minimum, hence the swap.
        codes[i] = uint8_t(index < 2 ? index ^ 1 : index);
    }
    for (int half = 0; half < 2; ++half) {
        const uint8_t* c = codes + 8 * half;
        uint8_t* o = out + 2 + 3 * half;
        // Eight 3-bit codes fill three bytes from the lowest bit up; codes 2 and 5 straddle byte
        // boundaries.
        o[0] = uint8_t(c[0] | c[1] << 3 | c[2] << 6);
        o[1] = uint8_t(c[2] >> 2 | c[3] << 1 | c[4] << 4 | c[5] << 7);
        o[2] = uint8_t(c[5] >> 1 | c[6] << 2 | c[7] << 5);
    }
}

// The 16 pixels of the block at (x0, y0), positions past the right or bottom edge repeating the
// last column or row.
void GatherBlock(const uint8_t* bgra, uint32_t width, uint32_t height, uint32_t x0, uint32_t y0, uint8_t* block)
{
    for (uint32_t row = 0; row < 4; ++row) {
        uint32_t y = y0 + row < height ? y0 + row : height - 1;
        const uint8_t* line = bgra + std::size_t(y) * width * 4;
        if (x0 + 4 <= width) {
            std::memcpy(block + 16 * row, line + std::size_t(x0) * 4, 16);
            continue;
        }
        for (uint32_t column = 0; column < 4; ++column) {
            // In an image 6 wide, the block at x0 = 4 takes columns 4, 5, 5, 5.
            uint32_t x = x0 + column < width ? x0 + column : width - 1;
            std::memcpy(block + 16 * row + 4 * column, line + std::size_t(x) * 4, 4);
        }
    }
}

void EncodeImage(const uint8_t* bgra, uint32_t width, uint32_t height, uint8_t* out, std::size_t blockBytes,
                 void (*encodeBlock)(const uint8_t*, uint8_t*))
{
    if (width < 4 || height < 4)
        return;
    uint8_t block[64];
    for (uint32_t y = 0; y < height; y += 4)
        for (uint32_t x = 0; x < width; x += 4) {
            GatherBlock(bgra, width, height, x, y, block);
            encodeBlock(block, out);
            out += blockBytes;
        }
}

} // namespace

uint16_t PackColor565(const uint8_t* bgr)
{
    return uint16_t((bgr[2] >> 3) << 11 | (bgr[1] >> 2) << 5 | (bgr[0] >> 3));
}

void EncodeDxt1Block(const uint8_t* block, uint8_t* out)
{
    EncodeColor(block, out);
}

void EncodeDxt5Block(const uint8_t* block, uint8_t* out)
{
    // DXT5 stores the alpha half before the colour half.
    EncodeAlpha(block, out);
    EncodeColor(block, out + 8);
}

void EncodeDxt1(const uint8_t* bgra, uint32_t width, uint32_t height, uint8_t* out)
{
    EncodeImage(bgra, width, height, out, kDxt1BlockBytes, EncodeDxt1Block);
}

void EncodeDxt5(const uint8_t* bgra, uint32_t width, uint32_t height, uint8_t* out)
{
    EncodeImage(bgra, width, height, out, kDxt5BlockBytes, EncodeDxt5Block);
}

} // namespace Tessaly
