/*
 * Checks the pixel operations of TextureImage on small images built in memory, with expected bytes
 * worked out by hand. A test makes its source with MakeTexture or MakeImage, runs an operation and
 * reads single levels, faces or slices back through LevelBytes. A level count of 0 asks for the
 * whole mipmap chain. Refused operations return false, and many are also checked through a
 * LogRecorder, which must exist before the failing call; the number in the expected message is
 * part of the compared text.
 */
#include "AssetTestSupport.h"
#include "ResourceTestSupport.h"

#include "engine/asset/Image.h"
#include "engine/asset/TextureImage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace Tessaly;
using AssetTest::Bytes;
using AssetTest::LevelBytes;
using AssetTest::MakeImage;
using AssetTest::MakeTexture;
using AssetTest::Owned;

namespace {

// w x h pixels of `channels` bytes, pixel (x, y) channel k = x + 16 y + 64 k (mod 256).
Bytes Ramp(uint32_t width, uint32_t height, int channels)
{
    Bytes pixels;
    // Rows are outermost and channels innermost, without padding between rows. Values repeat in
    // larger images: (16, 0) and (0, 1) both give 16 in channel 0.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int k = 0; k < channels; ++k)
                pixels.push_back(uint8_t(x + 16 * y + 64 * k));
    return pixels;
}

TEST(TextureImageOperations, ReductionUsesThreeOfFourPixels)
{
    // The four pixels are 0, 4, 8 and 200. The one below the first counts twice: (0 + 4 + 2 * 8) /
    // 4 = 5. The 200 would show at once if the fourth pixel were used.
    Bytes level = {0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 200, 200, 200, 200};
    Bytes out(4);
    TextureImage::ReduceBuffer(4, 2, 2, level.data(), out.data());
    EXPECT_EQ(out, (Bytes{5, 5, 5, 5}));
}

TEST(TextureImageOperations, GenerateMipmapsBuildsTheChain)
{
    Owned<TextureImage> image(MakeTexture(64, 64, RGB8, Bytes(64 * 64 * 3, 90)));
    ASSERT_TRUE(image->GenerateMipmaps(0));
    // Halving 64 down to 1 gives seven levels, so level 6 is a single RGB pixel of three bytes.
    EXPECT_EQ(image->mipCount, 7);
    EXPECT_EQ(LevelBytes(*image.get(), 6), (Bytes{90, 90, 90}));

    // A second call replaces the chain instead of adding to it: seven levels become three, the
    // last being 16 x 16.
    ASSERT_TRUE(image->GenerateMipmaps(3));
    EXPECT_EQ(image->mipCount, 3);
    EXPECT_EQ(LevelBytes(*image.get(), 2), Bytes(16 * 16 * 3, 90));
}

TEST(TextureImageOperations, GenerateMipmapsOnCompressedImages)
{
    ResourceTest::LogRecorder log;
    // DXT1 stores each 4 x 4 block in 8 bytes, so 8 x 8 pixels take 4 * 8 = 32. Asking for the one
    // level already there succeeds silently, while a full chain is refused and leaves the count at
    // 1.
    Owned<TextureImage> image(MakeTexture(8, 8, DXT1, Bytes(32, 1)));
    EXPECT_TRUE(image->GenerateMipmaps(1));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(image->GenerateMipmaps(0));
    EXPECT_EQ(image->mipCount, 1);
    EXPECT_TRUE(log.Contains("Tessaly::TextureImage::GenerateMipmaps(377)->ERROR: Invalid Format"));
}

TEST(TextureImageOperations, VolumeLevelsBlendTwoSlices)
{
    // 8 x 8 x 2: level 1 is one slice, made from slice 0 alone.
    Bytes two(8 * 8 * 4 * 2, 10);
    // Slice 1 starts at byte 8 * 8 * 4 = 256. Its 250 is far from 10, so any share of it in level
    // 1 would be seen.
    std::fill(two.begin() + 256, two.end(), 250);
    Owned<TextureImage> pair(MakeTexture(8, 8, RGBA8, two, Kind3D, 2));
    ASSERT_TRUE(pair->GenerateMipmaps(2));
    EXPECT_EQ(LevelBytes(*pair.get(), 1, 0), Bytes(4 * 4 * 4, 10));

    // 8 x 8 x 4: each level-1 slice blends slices 2i and 2i + 1.
    Bytes four(8 * 8 * 4 * 4);
    for (int slice = 0; slice < 4; ++slice)
        std::fill(four.begin() + slice * 256, four.begin() + (slice + 1) * 256, uint8_t(slice * 60));
    Owned<TextureImage> volume(MakeTexture(8, 8, RGBA8, four, Kind3D, 4));
    ASSERT_TRUE(volume->GenerateMipmaps(2));
    // The odd slice weighs 127 and the even one 128, out of 256, so results fall slightly below
    // the mean: 60 and 0 give 7620 >> 8 = 29, and 180 and 120 give 38220 >> 8 = 149.
    EXPECT_EQ(LevelBytes(*volume.get(), 1, 0), Bytes(64, uint8_t((60 * 127 + 0 * 128) >> 8)));
    EXPECT_EQ(LevelBytes(*volume.get(), 1, 1), Bytes(64, uint8_t((180 * 127 + 120 * 128) >> 8)));
}

// A volume deeper than it is wide reduces 1-pixel rows: the missing neighbours repeat the edge.
TEST(TextureImageOperations, ThinLevelsClampAtTheEdge)
{
    // 2 x 1 x 2, slice 0 = A (0), B (4); slice 1 = 100, 100.
    Bytes pixels = {0, 0, 0, 0, 4, 4, 4, 4, 100, 100, 100, 100, 100, 100, 100, 100};
    Owned<TextureImage> volume(MakeTexture(2, 1, RGBA8, pixels, Kind3D, 2));
    ASSERT_TRUE(volume->GenerateMipmaps(0));
    ASSERT_EQ(volume->mipCount, 2);
    // (A + B + 2 A) / 4 from slice 0 alone.
    EXPECT_EQ(LevelBytes(*volume.get(), 1, 0), (Bytes{1, 1, 1, 1}));
}

TEST(TextureImageOperations, LoadFromImage)
{
    Owned<Image> rgb(MakeImage(8, 4, 3, Ramp(8, 4, 3)));
    Owned<TextureImage> image(TextureImage::New());
    ASSERT_TRUE(image->LoadFromImage(rgb.get(), KeepFormat, 1));
    EXPECT_EQ(image->format, RGB8);
    EXPECT_EQ(LevelBytes(*image.get(), 0), Ramp(8, 4, 3));

    ASSERT_TRUE(image->LoadFromImage(rgb.get(), BGRA8, 0));
    EXPECT_EQ(image->format, BGRA8);
    // The chain stops when the shorter side reaches 1: 8 x 4, 4 x 2, 2 x 1.
    EXPECT_EQ(image->mipCount, 3);
    // Red of the first pixel: level 1 starts with (0 + 1 + 2 * 16) / 4 = 8, its right neighbour is
    // 10 and the one below 40, so level 2 gets (8 + 10 + 80) / 4 = 24. Green and blue lie 64 and
    // 128 higher, blue is stored first, and the missing alpha becomes 255.
    EXPECT_EQ(LevelBytes(*image.get(), 2), (Bytes{152, 88, 24, 255, 156, 92, 28, 255}));

    ASSERT_TRUE(image->LoadFromImage(rgb.get(), DXT1, 0));
    EXPECT_EQ(image->format, DXT1);
    EXPECT_EQ(image->mipCount, 3);

    // One-channel pictures have no texture format to keep here and are refused, as is a null
    // picture.
    Owned<Image> grey(MakeImage(8, 4, 1, Bytes(32, 1)));
    EXPECT_FALSE(image->LoadFromImage(grey.get(), KeepFormat, 1));
    EXPECT_FALSE(image->LoadFromImage(nullptr, KeepFormat, 1));
}

TEST(TextureImageOperations, LoadCubeFromImage)
{
    Owned<TextureImage> cube(TextureImage::New());
    // This strip has the same 6 to 1 shape as the accepted one below, so the refusal comes from
    // its face size of 100, where 64 passes. A failed load leaves the new texture without pixels.
    Owned<Image> odd(MakeImage(600, 100, 3, Bytes(600 * 100 * 3, 1)));
    EXPECT_FALSE(cube->LoadCubeFromImage(odd.get(), KeepFormat, 1));
    EXPECT_EQ(cube->pixels, nullptr);

    Bytes strip(384 * 64 * 4);
    // i / 4 is the pixel number and the remainder by 384 its column; column 130, for example,
    // belongs to face 130 / 64 = 2.
    for (std::size_t i = 0; i < strip.size(); i += 4)
        strip[i] = uint8_t((i / 4 % 384) / 64);  // red = face number
    Owned<Image> image(MakeImage(384, 64, 4, strip));
    ASSERT_TRUE(cube->LoadCubeFromImage(image.get(), KeepFormat, 1));
    EXPECT_EQ(cube->kind, KindCube);
    EXPECT_EQ(cube->width, 64);
    EXPECT_EQ(cube->height, 64);
    for (int face = 0; face < 6; ++face) {
        Bytes bytes = LevelBytes(*cube.get(), 0, face);
        EXPECT_EQ(bytes[0], face);
        // The first and last pixels are both checked, so a face cut with the wrong row length or
        // offset would show a neighbour's number.
        EXPECT_EQ(bytes[bytes.size() - 4], face);
    }
}

TEST(TextureImageOperations, LoadVolumeFromImage)
{
    ResourceTest::LogRecorder log;
    Owned<Image> tiles(MakeImage(8, 8, 3, Ramp(8, 8, 3)));
    Owned<TextureImage> volume(TextureImage::New());
    EXPECT_FALSE(volume->LoadVolumeFromImage(tiles.get(), 0, 2, KeepFormat, 1));
    EXPECT_FALSE(volume->LoadVolumeFromImage(tiles.get(), 2, 0, KeepFormat, 1));
    EXPECT_EQ(log.Count("Tessaly::TextureImage::LoadVolumeFromImage(150)->ERROR: Invalid tile count"), 2);

    // Two by two tiles of an 8 x 8 picture give four slices of 4 x 4, and the 4 x 4 x 4 volume has
    // three levels.
    ASSERT_TRUE(volume->LoadVolumeFromImage(tiles.get(), 2, 2, RGB8, 0));
    EXPECT_EQ(volume->depth, 4);
    EXPECT_EQ(volume->width, 4);
    EXPECT_EQ(volume->mipCount, 3);
    // Slice 3 is the bottom-right tile: its first pixel is image pixel (4, 4).
    EXPECT_EQ(LevelBytes(*volume.get(), 0, 3)[0], uint8_t(4 + 16 * 4));
}

TEST(TextureImageOperations, LoadAsAlpha)
{
    ResourceTest::LogRecorder log;
    Owned<TextureImage> image(MakeTexture(2, 1, RGB8, {1, 2, 3, 4, 5, 6}));
    Owned<TextureImage> source(MakeTexture(2, 1, RGB8, {7, 8, 9, 10, 11, 12}));
    ASSERT_TRUE(image->LoadAsAlpha(source.get()));
    EXPECT_EQ(image->format, RGBA8);
    // The new alpha is the third byte of each source pixel, 9 and 12, and the target's own colours
    // stay. The target changes from three to four bytes per pixel to hold it.
    EXPECT_EQ(LevelBytes(*image.get(), 0), (Bytes{1, 2, 3, 9, 4, 5, 6, 12}));

    Owned<TextureImage> other(MakeTexture(4, 1, RGBA8, Bytes(16, 0)));
    EXPECT_FALSE(image->LoadAsAlpha(other.get()));
    EXPECT_TRUE(log.Contains("Tessaly::TextureImage::LoadAsAlpha(235)->ERROR: Invalid dimensions"));
}

TEST(TextureImageOperations, ResizeTakesNearestPixels)
{
    Owned<TextureImage> image(MakeTexture(64, 64, RGBA8, Ramp(64, 64, 4)));
    ASSERT_TRUE(image->GenerateMipmaps(0));
    ASSERT_TRUE(image->Resize(32, 32, 1));
    EXPECT_EQ(image->width, 32);
    // The resized image still has a full chain, now six levels from 32 down to 1, although the
    // third argument is 1.
    EXPECT_EQ(image->mipCount, 6);
    Bytes level = LevelBytes(*image.get(), 0);
    const Bytes ramp = Ramp(64, 64, 4);
    // Target pixel (x, y) must equal source pixel (2x, 2y) exactly, without blending: (5, 7) takes
    // (10, 14), whose red is 10 + 16 * 14 = 234. The steps of 7 and 5 sample the image instead of
    // visiting every pixel.
    for (uint32_t y = 0; y < 32; y += 7)
        for (uint32_t x = 0; x < 32; x += 5)
            EXPECT_EQ(level[(y * 32 + x) * 4], ramp[(2 * y * 64 + 2 * x) * 4]) << x << "," << y;

    ResourceTest::LogRecorder log;
    Owned<TextureImage> compressed(MakeTexture(8, 8, DXT5, Bytes(64, 3)));
    EXPECT_FALSE(compressed->Resize(4, 4, 1));
    EXPECT_TRUE(log.Contains("Tessaly::TextureImage::Resize(267)->ERROR: Invalid Format"));
}

TEST(TextureImageOperations, LoadSubImageMapsChannelsAndClips)
{
    // All source pixels are alike, so the expected bytes depend on the channel mapping alone:
    // BGRA8 swaps red and blue, RGB8 drops alpha.
    Owned<TextureImage> source(MakeTexture(2, 2, RGBA8, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
    struct Case {
        uint8_t format;
        Bytes pixel;
    } cases[] = {{BGRA8, {3, 2, 1, 4}}, {RGB8, {1, 2, 3}}, {RGBA8, {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        const int bpp = TextureImage::BytesPerPixel(c.format);
        Owned<TextureImage> target(MakeTexture(3, 3, c.format, Bytes(9 * bpp, 0)));
        ASSERT_TRUE(target->LoadSubImage(2, 2, source.get()));  // only (2, 2) lies inside
        Bytes bytes = LevelBytes(*target.get(), 0);
        EXPECT_EQ(Bytes(bytes.end() - bpp, bytes.end()), c.pixel) << int(c.format);
        // The other eight pixels must stay 0; a missing clip at the right edge would write into
        // the next row.
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end() - bpp), Bytes(8 * bpp, 0)) << int(c.format);
    }
}

TEST(TextureImageOperations, GetSubImageClipsToTheSource)
{
    ResourceTest::LogRecorder log;
    Owned<TextureImage> image(MakeTexture(4, 4, RGB8, Ramp(4, 4, 3)));
    TextureImage* part = nullptr;
    // Columns 2 to 6 are asked for but the image ends at 3, so the width shrinks to 2; rows 1 and
    // 2 fit. The caller owns the result, hence the Owned below.
    ASSERT_TRUE(image->GetSubImage(2, 1, 5, 2, &part));
    Owned<TextureImage> owned(part);
    EXPECT_EQ(part->width, 2);
    EXPECT_EQ(part->height, 2);
    EXPECT_EQ(LevelBytes(*part, 0)[0], uint8_t(2 + 16));
    // A row of the part is 2 * 3 = 6 bytes, so byte 9 is red of its pixel (1, 1), which is source
    // pixel (3, 2).
    EXPECT_EQ(LevelBytes(*part, 0)[9], uint8_t(3 + 32));

    // Column 4 is the first one outside. The failed call sets the pointer to null; the earlier
    // part is still held by its owner.
    EXPECT_FALSE(image->GetSubImage(4, 0, 2, 2, &part));
    EXPECT_EQ(part, nullptr);
    EXPECT_TRUE(log.Contains("Tessaly::TextureImage::GetSubImageEx(646)->ERROR: Rectangle outside the image"));
}

TEST(TextureImageOperations, Fills)
{
    Owned<TextureImage> flat(MakeTexture(2, 2, BGRA8, Bytes(16, 0)));
    ASSERT_TRUE(flat->Fill2D([](float u, float v) { return FillColor{u, v, 2.0f, -1.0f}; }));
    // Bytes 12 to 15 are pixel (1, 1) in blue, green, red, alpha order. Its u and v are 1 / 2,
    // which becomes 127; 2.0 is limited to 255 and -1.0 to 0.
    EXPECT_EQ(Bytes(flat->pixels + 12, flat->pixels + 16), (Bytes{255, 127, 127, 0}));

    Owned<TextureImage> cube(TextureImage::New());
    ASSERT_TRUE(cube->Create(4, 4, 1, RGBA8, KindCube, 1));
    std::vector<std::array<float, 3>> seen;
    ASSERT_TRUE(cube->FillCUBE([&](float x, float y, float z) {
        // The first 16 calls cover the 4 x 4 pixels of face 0 row by row, so index 10 is row 2,
        // column 2.
        if (seen.size() < 16)
            seen.push_back({x, y, z});
        return FillColor{x, y, z, 1.0f};
    }));
    EXPECT_FLOAT_EQ(seen[0][0], 1.0f - std::sqrt(2.0f));  // corner (0, 0) of face 0
    EXPECT_FLOAT_EQ(seen[10][0], 1.0f);                    // centre (2, 2)
    EXPECT_FLOAT_EQ(seen[10][1], 0.0f);
    EXPECT_FLOAT_EQ(seen[10][2], 0.0f);
    // The first pixel's red is 1 - sqrt(2), about -0.41. Unlike Fill2D above, where -1.0 gave 0,
    // the cube fill turns it into 255.
    EXPECT_EQ(cube->pixels[0], 255);  // a negative channel becomes 255

    ResourceTest::LogRecorder log;
    EXPECT_FALSE(flat->Fill3D([](float, float, float) { return FillColor{}; }));
    EXPECT_TRUE(log.Contains("Tessaly::TextureImage::Fill3D(736)->ERROR: Invalid texture type"));
}

} // namespace
