/*
 * Checks TextureImage on small images whose sizes and bytes can be worked out by hand. Tables of
 * cases drive the static size functions and ReformatBuffer; the instance methods run on images
 * made by Create or MakeTexture. The expected offsets rest on one buffer layout: level after level
 * from the largest, and inside a level its cube faces or volume slices in turn.
 */
#include "AssetTestSupport.h"
#include "ResourceTestSupport.h"

#include "engine/asset/TextureImage.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Tessaly;
using AssetTest::Bytes;
using AssetTest::LevelBytes;
using AssetTest::MakeTexture;
using AssetTest::Owned;

namespace {

TEST(TextureImage, CreateFillsTheWholeChainWithFF)
{
    Owned<TextureImage> image(TextureImage::New());
    ASSERT_TRUE(image->Create(256, 64, 1, RGBA8, Kind2D, 0));
    EXPECT_EQ(image->mipCount, 7);
    // Seven levels run from 256x64 down to 4x1, 21,844 pixels in all, at four bytes a pixel. The
    // chain ends once the shorter side is 1, so the last level is still 4 wide.
    EXPECT_EQ(image->GetDataSize(image->mipCount), 87376u);
    EXPECT_TRUE(std::all_of(image->pixels, image->pixels + 87376, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(image->LevelWidth(6), 4u);
    EXPECT_EQ(image->LevelHeight(6), 1u);
}

TEST(TextureImage, CreateRefusesEmptySidesAndUnknownCodes)
{
    Owned<TextureImage> image(TextureImage::New());
    EXPECT_FALSE(image->Create(0, 16, 1, RGBA8, Kind2D, 0));
    EXPECT_EQ(image->pixels, nullptr);
    EXPECT_FALSE(image->Create(16, 16, 1, KeepFormat, Kind2D, 0));
    EXPECT_FALSE(image->Create(16, 16, 1, RGB8, 3, 0));
    // A level count of 0 asks for the full chain; 3 is kept as given, though 16x16 has room for 5.
    // The refused calls before left the object usable.
    EXPECT_TRUE(image->Create(16, 16, 1, RGB8, Kind2D, 3));
    EXPECT_EQ(image->mipCount, 3);
}

// In 2D the shorter side sets the count and depth is ignored, so 4x4x16 gives 3; as a volume it
// gives 5, since depth runs 16, 8, 4, 2, 1. A side that is no power of two, such as 100, leaves a
// single level.
TEST(TextureImage, MaxMipCount)
{
    struct Case {
        uint32_t width, height, depth;
        int kind, levels;
    } cases[] = {
        {256, 64, 1, Kind2D, 7}, {100, 64, 1, Kind2D, 1}, {64, 100, 1, Kind2D, 1}, {4, 4, 16, Kind3D, 5},
        {4, 4, 16, Kind2D, 3},   {1, 1, 1, Kind2D, 1},    {8, 8, 1, KindCube, 4}, {2, 1, 8, Kind3D, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextureImage::MaxMipCount(c.width, c.height, c.depth, c.kind), c.levels)
            << c.width << "x" << c.height << "x" << c.depth;
}

// Block formats round sides up to whole 4x4 blocks: 6x6 in DXT1 takes 2x2 blocks of 8 bytes, and
// one DXT5 pixel still costs 16. A volume's depth halves too, so 4x4x4 is followed by 2x2x2; a
// cube holds its chain six times.
TEST(TextureImage, SizesOfLevelsAndBlocks)
{
    struct Case {
        uint32_t width, height, depth;
        int format, kind, levels;
        uint64_t bytes;
    } cases[] = {
        {6, 6, 1, DXT1, Kind2D, 1, 32},          {1, 1, 1, DXT5, Kind2D, 1, 16},
        {8, 8, 1, DXT5Normal, Kind2D, 1, 64},   {100, 64, 1, RGB8, Kind2D, 1, 100 * 64 * 3},
        {4, 4, 4, BGRA8, Kind3D, 2, 256 + 32},  {4, 4, 1, RGBA8, KindCube, 3, 6 * (64 + 16 + 4)},
        {8, 8, 1, DXT1, KindCube, 2, 6 * (32 + 8)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextureImage::DataSize(c.width, c.height, c.depth, c.format, c.kind, c.levels), c.bytes)
            << c.width << "x" << c.height << " format " << c.format;
}

TEST(TextureImage, ReformatBufferConvertsBetweenUncompressedFormats)
{
    struct Case {
        int from, to;
        Bytes in, out;
    } cases[] = {
        {RGB8, BGRA8, {10, 20, 30}, {30, 20, 10, 255}},  {RGB8, RGBA8, {10, 20, 30}, {10, 20, 30, 255}},
        {RGBA8, RGB8, {1, 2, 3, 4}, {1, 2, 3}},          {RGBA8, BGRA8, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {BGRA8, RGB8, {1, 2, 3, 4}, {3, 2, 1}},          {BGRA8, RGBA8, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {RGBA8, RGBA8, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        // Sized from the expected bytes, because a pixel may grow (alpha becomes 255) or shrink
        // (alpha is dropped).
        Bytes out(c.out.size(), 0);
        EXPECT_TRUE(TextureImage::ReformatBuffer(c.from, c.to, 1, 1, c.in.data(), out.data()));
        EXPECT_EQ(out, c.out) << c.from << " to " << c.to;
    }
}

TEST(TextureImage, NothingConvertsOutOfABlockFormat)
{
    ResourceTest::LogRecorder log;
    // The filler 9 shows afterwards that the refused conversion wrote nothing.
    Bytes in(16, 7), out(64, 9);
    EXPECT_FALSE(TextureImage::ReformatBuffer(DXT5, RGBA8, 4, 4, in.data(), out.data()));
    EXPECT_EQ(out, Bytes(64, 9));
    EXPECT_TRUE(log.Contains("Tessaly::TextureImage::ReformatBuffer(960)->ERROR: Conversion not supported"));

    Owned<TextureImage> image(MakeTexture(4, 4, DXT1, Bytes(8, 0x12)));
    EXPECT_FALSE(image->Reformat(DXT5));
    EXPECT_EQ(image->format, DXT1);
    EXPECT_EQ(LevelBytes(*image.get(), 0), Bytes(8, 0x12));
    EXPECT_TRUE(log.Contains("Tessaly::TextureImage::Reformat(308)->ERROR: Invalid Format"));
}

TEST(TextureImage, ReformatToUncompressedRebuildsTheLowerLevels)
{
    Owned<TextureImage> image(TextureImage::New());
    ASSERT_TRUE(image->Create(256, 256, 1, RGBA8, Kind2D, 0));
    ASSERT_EQ(image->mipCount, 9);
    // Paints level 0 alone; the lower levels still hold the 0xFF from Create. Finding the swapped
    // colour there proves that Reformat builds them from level 0 instead of converting what they
    // held.
    for (std::size_t i = 0; i < 256 * 256; ++i) {
        uint8_t* p = image->pixels + 4 * i;
        p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 40;
    }
    ASSERT_TRUE(image->Reformat(BGRA8));
    EXPECT_EQ(image->format, BGRA8);
    EXPECT_EQ(image->mipCount, 9);
    for (int level = 0; level < 9; ++level) {
        Bytes bytes = LevelBytes(*image.get(), level);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{30, 20, 10, 40})) << "level " << level;
    }
}

TEST(TextureImage, ReformatToAnUnknownCodeKeepsTheImage)
{
    ResourceTest::LogRecorder log;
    Owned<TextureImage> image(MakeTexture(4, 4, RGB8, Bytes(48, 5)));
    // An unchanged pointer shows that the failed call did not replace the buffer.
    uint8_t* before = image->pixels;
    EXPECT_FALSE(image->Reformat(9));
    EXPECT_EQ(image->pixels, before);
    EXPECT_EQ(image->format, RGB8);
    EXPECT_TRUE(image->Reformat(KeepFormat));
    EXPECT_EQ(image->format, RGB8);
}

TEST(TextureImage, AddressingChecksKindLevelAndIndex)
{
    ResourceTest::LogRecorder log;
    Owned<TextureImage> flat(TextureImage::New());
    ASSERT_TRUE(flat->Create(8, 8, 1, RGBA8, Kind2D, 0));
    EXPECT_EQ(flat->GetSlice(0, 0), nullptr);
    EXPECT_TRUE(log.Contains("Tessaly::TextureImage::GetSlice(535)->ERROR: Invalid type"));
    EXPECT_EQ(flat->GetCubeFace(0, 0), nullptr);
    EXPECT_TRUE(log.Contains("Tessaly::TextureImage::GetCubeFace(493)->ERROR: Invalid type"));
    EXPECT_EQ(flat->GetImage(1), flat->pixels + 256);
    EXPECT_EQ(flat->GetImage(4), nullptr);

    Owned<TextureImage> cube(TextureImage::New());
    ASSERT_TRUE(cube->Create(4, 4, 1, RGB8, KindCube, 0));
    EXPECT_EQ(cube->GetCubeFace(5, 0), cube->pixels + 5 * 48);
    // The index comes before the level in the arguments. Six 48-byte faces of level 0 come first,
    // then face 0 of level 1 with 2x2x3 = 12 bytes, so this face starts at 300.
    EXPECT_EQ(cube->GetCubeFace(1, 1), cube->pixels + 6 * 48 + 12);
    EXPECT_EQ(cube->GetCubeFace(6, 0), nullptr);
    const TextureImage& constant = *cube.get();
    EXPECT_EQ(constant.GetImage(0), nullptr);
    EXPECT_TRUE(log.Contains("Tessaly::TextureImage::GetImage(475)->ERROR: Invalid type"));

    Owned<TextureImage> volume(TextureImage::New());
    ASSERT_TRUE(volume->Create(4, 4, 4, RGBA8, Kind3D, 0));
    // Four 64-byte slices of level 0 and one 16-byte slice of level 1 lie before it: offset 272.
    EXPECT_EQ(volume->GetSlice(1, 1), volume->pixels + 4 * 64 + 16);
    EXPECT_EQ(volume->GetSlice(2, 1), nullptr);  // level 1 has two slices
}

TEST(TextureImage, CloneCopiesHeaderAndBuffer)
{
    Owned<TextureImage> image(TextureImage::New());
    ASSERT_TRUE(image->Create(8, 4, 2, BGRA8, Kind3D, 0));
    // Steps of 7 modulo 256 repeat only after 256 bytes, so a copy shifted by less than that would
    // differ.
    for (uint64_t i = 0; i < image->GetDataSize(image->mipCount); ++i)
        image->pixels[i] = uint8_t(i * 7);
    Owned<TextureImage> copy(image->Clone());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->pixels, image->pixels);
    EXPECT_EQ(std::tie(copy->width, copy->height, copy->depth, copy->kind, copy->format, copy->mipCount),
              std::tie(image->width, image->height, image->depth, image->kind, image->format, image->mipCount));
    EXPECT_TRUE(std::equal(image->pixels, image->pixels + image->GetDataSize(image->mipCount), copy->pixels));
}

} // namespace
