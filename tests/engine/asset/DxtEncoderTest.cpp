/*
 * Checks the DXT1 and DXT5 encoders by taking their output apart bit by bit. Block builds a 4 x 4
 * source, the small readers pull endpoints and codes out of the encoded bytes, and DecodeColor
 * turns them back into colours where whole images are compared. Single blocks are held to exact
 * endpoints and codes, whole images to a tolerance. A DXT5 block is 16 bytes, alpha in the first 8
 * and colour in the last 8, which is why colour is read from 8 bytes in.
 */
#include "AssetTestSupport.h"

#include "engine/asset/DxtEncoder.h"
#include "engine/asset/TextureImage.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Tessaly;
using AssetTest::Bytes;
using AssetTest::MakeTexture;
using AssetTest::Owned;

namespace {

// A block of 16 BGRA8 pixels from a function of the pixel index.
template <typename Pixel>
Bytes Block(Pixel pixel)
{
    Bytes block(64);
    for (int i = 0; i < 16; ++i)
        pixel(i, block.data() + 4 * i);
    return block;
}

uint32_t Word16(const uint8_t* p)
{
    // The low byte comes first: the bytes 0x00, 0xF8 read as 0xF800.
    return uint32_t(p[0] | p[1] << 8);
}

uint32_t ColorIndex(const uint8_t* colorBlock, int pixel)
{
    // The 32 index bits follow the two endpoints, two bits per pixel from the lowest up: pixel 5
    // has bits 10 and 11.
    uint32_t indices = Word16(colorBlock + 4) | Word16(colorBlock + 6) << 16;
    return (indices >> (2 * pixel)) & 3;
}

uint32_t AlphaIndex(const uint8_t* block, int pixel)
{
    // The 48 index bits follow the two alpha bytes, three per pixel. Pixel 5 has bits 15 to 17,
    // which cross a byte border, so the six bytes are first joined into one number.
    uint64_t bits = 0;
    for (int k = 0; k < 6; ++k)
        bits |= uint64_t(block[2 + k]) << (8 * k);
    return uint32_t(bits >> (3 * pixel)) & 7;
}

// A reference decoder of the colour part: B, G, R of pixel i of a block in four-colour mode.
void DecodeColor(const uint8_t* colorBlock, int pixel, int* bgr)
{
    int palette[4][3];
    for (int e = 0; e < 2; ++e) {
        uint32_t c = Word16(colorBlock + 2 * e);
        // Stretches 5 or 6 bits to 0..255, dropping the fraction: green 32 of 63 gives 129 where
        // rounding would give 130. The tolerance of the comparison covers the difference.
        palette[e][2] = int((c >> 11) & 31) * 255 / 31;
        palette[e][1] = int((c >> 5) & 63) * 255 / 63;
        palette[e][0] = int(c & 31) * 255 / 31;
    }
    for (int k = 0; k < 3; ++k) {
        // Codes 2 and 3 lie one third and two thirds of the way to the second endpoint: 255 and 0
        // give 170 and 85.
        palette[2][k] = (2 * palette[0][k] + palette[1][k]) / 3;
        palette[3][k] = (palette[0][k] + 2 * palette[1][k]) / 3;
    }
    for (int k = 0; k < 3; ++k)
        bgr[k] = palette[ColorIndex(colorBlock, pixel)][k];
}

TEST(DxtEncoder, OneColourBlock)
{
    Bytes block = Block([](int, uint8_t* p) { p[0] = 40, p[1] = 120, p[2] = 200, p[3] = 77; });
    // 200, 120 and 40 shrink to 25, 30 and 5, which pack to 0xCBC5.
    const uint32_t packed = (200 >> 3) << 11 | (120 >> 2) << 5 | (40 >> 3);
    uint8_t dxt1[8], dxt5[16];
    EncodeDxt1Block(block.data(), dxt1);
    EncodeDxt5Block(block.data(), dxt5);
    for (const uint8_t* color : {dxt1, dxt5 + 8}) {
        EXPECT_EQ(Word16(color), packed);
        EXPECT_EQ(Word16(color + 2), packed);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(ColorIndex(color, i), 0u) << i;
    }
    EXPECT_EQ(dxt5[0], 77);
    EXPECT_EQ(dxt5[1], 77);
    // With both endpoints 77, codes 0 and 1 stand for the same alpha; this pins which of them the
    // encoder writes.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(AlphaIndex(dxt5, i), 1u) << i;
}

TEST(DxtEncoder, RedAndBlueEndpoints)
{
    // Red pixels at even indices, blue at odd ones.
    Bytes block = Block([](int i, uint8_t* p) {
        p[0] = i % 2 ? 255 : 0, p[1] = 0, p[2] = i % 2 ? 0 : 255, p[3] = 255;
    });
    uint8_t out[16];
    EncodeDxt5Block(block.data(), out);
    // Pure red packs to 0xF800 and pure blue to 0x001F. The larger value comes first, which in
    // DXT1 is also what selects the four-colour mode.
    EXPECT_EQ(Word16(out + 8), 0xF800u);
    EXPECT_EQ(Word16(out + 10), 0x001Fu);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ColorIndex(out + 8, i), i % 2 ? 1u : 0u) << i;
}

TEST(DxtEncoder, AGreenEndpointExpandsExactlyFromItsSixBits)
{
    // Endpoints green 0x80 (expanded 130) and 0: the palette greens are 130, 0, 86 and 43, so green
    // 109 lies nearest the first endpoint (21 against 23) and green 65 nearest the two-thirds code.
    const uint8_t greens[16] = {0x80, 0, 109, 65, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes block = Block([&](int i, uint8_t* p) { p[0] = 0, p[1] = greens[i], p[2] = 0, p[3] = 255; });
    uint8_t out[8];
    EncodeDxt1Block(block.data(), out);
    EXPECT_EQ(Word16(out), (0x80u >> 2) << 5);
    EXPECT_EQ(Word16(out + 2), 0u);
    // Green 65 is 21 away from code 2 (86) and 22 from code 3 (43), so one step of error in the
    // expanded endpoint could change these codes.
    const uint32_t expected[4] = {0, 1, 0, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ColorIndex(out, i), expected[i]) << "green " << int(greens[i]);
}

TEST(DxtEncoder, AlphaEndpointsAndIndices)
{
    Bytes block = Block([](int i, uint8_t* p) { p[0] = p[1] = p[2] = 9, p[3] = i < 5 ? 255 : 0; });
    uint8_t out[16];
    EncodeDxt5Block(block.data(), out);
    // An alpha0 greater than alpha1 selects the DXT5 mode with six interpolated values between the
    // two.
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(AlphaIndex(out, i), i < 5 ? 0u : 1u) << i;

    // A ramp takes every interpolated code, from the one nearest alpha0 to the one nearest alpha1.
    Bytes ramp = Block([](int i, uint8_t* p) { p[0] = p[1] = p[2] = 0, p[3] = uint8_t(i * 17); });
    EncodeDxt5Block(ramp.data(), out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(AlphaIndex(out, 15), 0u);
    EXPECT_EQ(AlphaIndex(out, 0), 1u);
    EXPECT_EQ(AlphaIndex(out, 8), 4u);  // 136: nearest code 4, (4 x 255 + 3 x 0) / 7
}

TEST(DxtEncoder, TheTwoDxt5CodesGiveTheSameBytes)
{
    Bytes pixels(256);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 37 + i / 4);
    // Reformat changes the texture itself, so each format starts from its own copy of the pixels.
    Owned<TextureImage> normal(MakeTexture(8, 8, RGBA8, pixels));
    Owned<TextureImage> plain(MakeTexture(8, 8, RGBA8, pixels));
    ASSERT_TRUE(normal->Reformat(DXT5Normal));
    ASSERT_TRUE(plain->Reformat(DXT5));
    EXPECT_EQ(AssetTest::LevelBytes(*normal.get(), 0), AssetTest::LevelBytes(*plain.get(), 0));
}

TEST(DxtEncoder, ThinImagesAreNotEncoded)
{
    for (auto [width, height] : {std::pair{2u, 64u}, std::pair{64u, 2u}, std::pair{3u, 3u}}) {
        Bytes source(std::size_t(width) * height * 4, 0x33);
        // The output is filled beforehand, so that any byte the encoder writes, unless it is 0xFF
        // itself, shows in the comparison.
        Bytes out(TextureImage::ImageSize(DXT1, width, height), 0xFF);
        EncodeDxt1(source.data(), width, height, out.data());
        EXPECT_EQ(out, Bytes(out.size(), 0xFF)) << width << "x" << height;
    }
}

// Sizes that are not multiples of 4 repeat the edge pixels and read nothing outside the source
// (the exact-size buffers let AddressSanitizer see any stray read).
TEST(DxtEncoder, PartialBlocksRepeatTheEdge)
{
    for (auto [width, height] : {std::pair{5u, 5u}, std::pair{6u, 9u}, std::pair{7u, 4u}}) {
        Bytes source(std::size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t* p = source.data() + (std::size_t(y) * width + x) * 4;
                p[0] = uint8_t((x + y) * 20), p[1] = uint8_t((x + y) * 10), p[2] = 128, p[3] = 255;  // on one line
            }
        Bytes out(TextureImage::ImageSize(DXT1, width, height));
        EncodeDxt1(source.data(), width, height, out.data());
        const uint32_t blocksAcross = (width + 3) / 4;
        // The loops cover the padded size: a 5 x 5 image is stored as 2 x 2 blocks and read back
        // as 8 x 8 pixels.
        for (uint32_t y = 0; y < (height + 3) / 4 * 4; ++y)
            for (uint32_t x = 0; x < blocksAcross * 4; ++x) {
                // Blocks of 8 bytes lie row by row. In the 5 x 5 image pixel (5, 6) falls in block
                // 1 * 2 + 1 = 3, at byte 24, and is pixel 2 * 4 + 1 = 9 within it.
                const uint8_t* block = out.data() + ((y / 4) * blocksAcross + x / 4) * 8;
                int bgr[3];
                DecodeColor(block, int((y % 4) * 4 + x % 4), bgr);
                // Past the edge the last column or row is expected again: for width 5, x = 7
                // compares with column 4.
                const uint8_t* expected = source.data() +
                                          (std::size_t(std::min(y, height - 1)) * width + std::min(x, width - 1)) * 4;
                // Across a full block x + y changes by up to 6, so blue may span 120 and its four
                // palette values lie about 40 apart. The tolerance leaves room for that step and
                // for the 5 and 6 bit rounding.
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(bgr[k], expected[k], 40) << width << "x" << height << " at " << x << "," << y;
            }
    }
}

} // namespace
