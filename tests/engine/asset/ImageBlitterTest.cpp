// The atlas blitter: first-fit placement with its margin on square, non-square and odd-sized
// atlases, exact fits and full atlases, clipping at the atlas edge, and ClearRect undoing Blit.
#include "AssetTestSupport.h"

#include "engine/asset/ImageBlitter.h"
#include "engine/asset/TextureImage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace Tessaly;
using AssetTest::Owned;

namespace {

// An atlas of one RGBA8 image with its blitter; the image starts with every byte 0.
struct Atlas {
    Atlas(uint16_t width, uint16_t height, int16_t pad, uint8_t format = RGBA8)
    {
        image->Create(width, height, 1, format, Kind2D, 1);
        std::fill(image->pixels, image->pixels + image->LevelImageSize(0), 0);
        blitter->padX = blitter->padY = pad;
        blitter->AttachImage(image.get());
    }
    long Taken() const
    {
        long count = 0;
        for (int y = 0; y < blitter->height; ++y)
            for (int x = 0; x < blitter->width; ++x)
                count += blitter->IsTaken(x, y);
        return count;
    }
    // Whether exactly the pixels of the rectangle are taken.
    bool TakenExactly(int x0, int y0, int w, int h) const
    {
        for (int y = 0; y < blitter->height; ++y)
            for (int x = 0; x < blitter->width; ++x)
                if (blitter->IsTaken(x, y) != (x >= x0 && x < x0 + w && y >= y0 && y < y0 + h))
                    return false;
        return true;
    }
    const uint8_t* Pixel(int x, int y) const { return image->pixels + (std::size_t(y) * image->width + x) * 4; }

    Owned<TextureImage> image{TextureImage::New()};
    Owned<ImageBlitter> blitter{new ImageBlitter()};
};

// w x h source pixels whose first byte is 1 + the pixel's index.
std::vector<uint8_t> Source(int w, int h)
{
    std::vector<uint8_t> pixels(std::size_t(w) * h * 4, 0xAB);
    for (int i = 0; i < w * h; ++i)
        pixels[std::size_t(i) * 4] = uint8_t(1 + i);
    return pixels;
}

TEST(ImageBlitter, ANewBlitterIsEmptyAndAttachingConvertsToRGBA8)
{
    Owned<ImageBlitter> empty(new ImageBlitter());
    EXPECT_EQ(empty->width, 0);
    EXPECT_EQ(empty->image, nullptr);
    EXPECT_EQ(empty->foundX, 0);
    EXPECT_FALSE(empty->FindFreeRect(1, 1));
    EXPECT_EQ(empty->foundX, -1);
    Atlas atlas(24, 16, 4, RGB8);
    EXPECT_EQ(atlas.image->format, RGBA8);
    EXPECT_EQ(atlas.blitter->occupancy.size(), 48u);
    atlas.blitter->AttachImage(nullptr);
    EXPECT_EQ(atlas.blitter->width, 0);
    EXPECT_TRUE(atlas.blitter->occupancy.empty());
}

TEST(ImageBlitter, PlacesFirstFitWithItsMarginAndFailsWhenNothingFits)
{
    const struct {
        const char* name;
        uint16_t width, height;
        int16_t pad;
        int placed;    // 10 x 12 rectangles placed before the one checked
        int w, h;      // the rectangle checked
        bool found;
        int x, y;      // where it is found; -1, -1 after a whole scan in vain
    } cases[] = {
        {"first on an empty 512 x 512 atlas", 512, 512, 4, 0, 10, 12, true, 0, 0},
        {"second beside the first", 512, 512, 4, 1, 10, 12, true, 14, 0},
        {"exact fit: 15 x 16 window in 15 x 16", 15, 16, 4, 0, 10, 12, true, 0, 0},
        {"one column short", 14, 16, 4, 0, 10, 12, false, -1, -1},
        {"wider than the atlas", 512, 512, 4, 0, 600, 1, false, -1, -1},
        {"full atlas", 15, 16, 4, 1, 1, 1, false, -1, -1},
        {"non-square: third in a 43 x 16 row", 43, 16, 4, 2, 10, 12, true, 28, 0},
        {"non-square: next row of a 42 x 32 atlas", 42, 32, 4, 2, 10, 12, true, 0, 16},
    };
    for (const auto& c : cases) {
        Atlas atlas(c.width, c.height, c.pad);
        const std::vector<uint8_t> source = Source(10, 12);
        for (int i = 0; i < c.placed; ++i)
            ASSERT_TRUE(atlas.blitter->FindAndBlit(12, 10, source.data())) << c.name;
        EXPECT_EQ(atlas.blitter->FindFreeRect(c.w, c.h), c.found) << c.name;
        EXPECT_EQ(atlas.blitter->foundX, c.x) << c.name;
        EXPECT_EQ(atlas.blitter->foundY, c.y) << c.name;
        EXPECT_EQ(atlas.blitter->foundW, c.found ? c.w : -1) << c.name;
        EXPECT_EQ(atlas.blitter->foundH, c.found ? c.h : -1) << c.name;
    }
}

TEST(ImageBlitter, FindAndBlitDrawsInsideTheMarginAndTakesTheMarginToo)
{
    Atlas atlas(512, 512, 4);
    const std::vector<uint8_t> source = Source(10, 12);
    ASSERT_TRUE(atlas.blitter->FindAndBlit(12, 10, source.data()));
    EXPECT_TRUE(atlas.TakenExactly(0, 0, 14, 16));
    EXPECT_EQ(atlas.Pixel(2, 2)[0], 1);
    EXPECT_EQ(atlas.Pixel(11, 13)[0], 120);
    EXPECT_EQ(atlas.Pixel(11, 13)[1], 0xAB);
    EXPECT_EQ(atlas.Pixel(1, 2)[0], 0);
    EXPECT_EQ(atlas.Pixel(12, 2)[0], 0);
}

TEST(ImageBlitter, AWideRunThatReachesTheBottomFailsThoughAWindowIsFreeHigherUp)
{
    // A free 3 x 2 window lies at (5, 0); the scan leaves row 0 at the taken (1, 1), moves right
    // on row 1, is broken again by (3, 2) and ends with a run on the last row.
    Atlas atlas(12, 3, 0);
    atlas.blitter->MarkRect(1, 1, 1, 1, true);
    atlas.blitter->MarkRect(3, 2, 1, 1, true);
    atlas.blitter->foundX = 7;
    EXPECT_FALSE(atlas.blitter->FindFreeRect(2, 2));
    EXPECT_EQ(atlas.blitter->foundX, 7) << "found fields kept";
    for (int y = 0; y < 2; ++y)
        for (int x = 5; x < 8; ++x)
            EXPECT_FALSE(atlas.blitter->IsTaken(x, y));
    // One row short of the 15 x 16 window that fits a 15 x 16 atlas exactly.
    Atlas short15(15, 15, 4);
    short15.blitter->foundX = 7;
    EXPECT_FALSE(short15.blitter->FindFreeRect(10, 12));
    EXPECT_EQ(short15.blitter->foundX, 7);
}

TEST(ImageBlitter, ASevenBySevenAtlasGivesEveryPixelItsBit)
{
    Atlas atlas(7, 7, 0);
    EXPECT_EQ(atlas.blitter->occupancy.size(), 7u);
    atlas.blitter->MarkRect(0, 0, 7, 7, true);
    EXPECT_EQ(atlas.Taken(), 49);
    atlas.blitter->MarkRect(6, 6, 1, 1, false);
    EXPECT_EQ(atlas.Taken(), 48);
    // The last pixel is the only free one: a 1 x 1 window (w + padX + 1 wide) fits only there.
    ASSERT_TRUE(atlas.blitter->FindFreeRect(0, 1));
    EXPECT_EQ(atlas.blitter->foundX, 6);
    EXPECT_EQ(atlas.blitter->foundY, 6);
}

TEST(ImageBlitter, BlitAndClearRectClipAtTheAtlasEdge)
{
    const struct {
        const char* name;
        int x, y;
        int takenX, takenY, takenW, takenH;  // the marked margin, clipped
    } cases[] = {
        {"over the top left", -2, -1, 0, 0, 3, 4},
        {"over the bottom right", 6, 5, 5, 4, 3, 4},
    };
    for (const auto& c : cases) {
        Atlas atlas(8, 8, 2);
        const std::vector<uint8_t> source = Source(4, 4);
        EXPECT_TRUE(atlas.blitter->Blit(c.x, c.y, 4, 4, source.data())) << c.name;
        EXPECT_TRUE(atlas.TakenExactly(c.takenX, c.takenY, c.takenW, c.takenH)) << c.name;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= c.x && x < c.x + 4 && y >= c.y && y < c.y + 4;
                const int want = inside ? 1 + (y - c.y) * 4 + (x - c.x) : 0;
                ASSERT_EQ(atlas.Pixel(x, y)[0], want) << c.name << " at " << x << ", " << y;
            }
        atlas.blitter->ClearRect(c.x, c.y, 4, 4);
        EXPECT_EQ(atlas.Taken(), 0) << c.name;
        for (int i = 0; i < 64 * 4; ++i)
            ASSERT_EQ(atlas.image->pixels[i], 0) << c.name;
    }
}

TEST(ImageBlitter, ClearRectFreesExactlyWhatItsBlitTookAndLeavesTheNeighbour)
{
    Atlas atlas(64, 32, 4);
    const std::vector<uint8_t> source = Source(10, 12);
    ASSERT_TRUE(atlas.blitter->FindAndBlit(12, 10, source.data()));
    ASSERT_TRUE(atlas.blitter->FindAndBlit(12, 10, source.data()));
    atlas.blitter->ClearRect(2, 2, 10, 12);
    EXPECT_TRUE(atlas.TakenExactly(14, 0, 14, 16));
    EXPECT_EQ(atlas.Pixel(16, 2)[0], 1) << "the neighbour keeps its pixels";
    // The freed 14 columns hold a window of 9 + 4 + 1 pixels, not one of 10 + 4 + 1.
    ASSERT_TRUE(atlas.blitter->FindFreeRect(9, 12));
    EXPECT_EQ(atlas.blitter->foundX, 0) << "the freed place is found again";
    ASSERT_TRUE(atlas.blitter->FindFreeRect(10, 12));
    EXPECT_EQ(atlas.blitter->foundX, 28);
}

} // namespace

namespace {

// The scan one pixel at a time, as the blitter's placement is defined: what the blitter's scan,
// which passes whole runs of pixels, must answer exactly (result and found fields).
struct PlainScan {
    bool found = false;
    int x = 0, y = 0;
    bool kept = false;  // the found fields keep their old values
};
PlainScan PlainFindFreeRect(const ImageBlitter& blitter, int w, int h)
{
    const int needX = w + blitter.padX;
    const int needY = h + blitter.padY;
    int sx = 0, sy = 0, x = 0, y = 0;
    bool open = false;
    while (y < blitter.height) {
        if (x >= blitter.width) {
            open = false;
            x = 0;
            ++y;
            continue;
        }
        if (blitter.IsTaken(x, y)) {
            open = false;
            ++x;
            continue;
        }
        if (!open) {
            open = true;
            sx = x;
            sy = y;
        }
        if (x - sx < needX) {
            ++x;
            continue;
        }
        ++y;
        if (y - sy >= needY)
            return {true, sx, sy, false};
        if (y >= blitter.height)
            return {false, 0, 0, true};
        x = sx;
    }
    return {false, -1, -1, false};
}

} // namespace

TEST(ImageBlitter, TheScanAnswersAsThePixelByPixelScanOnRandomAtlases)
{
    std::mt19937 random(20261217);
    for (int round = 0; round < 300; ++round) {
        const auto width = uint16_t(1 + random() % 150);
        const auto height = uint16_t(1 + random() % 40);
        Atlas atlas(width, height, int16_t(random() % 4));
        // Random rectangles, some wide runs of 64 pixels and more among them.
        const int rects = int(random() % 25);
        for (int i = 0; i < rects; ++i)
            atlas.blitter->MarkRect(int16_t(random() % width), int16_t(random() % height),
                                    int16_t(1 + random() % 80), int16_t(1 + random() % 6), true);
        for (int ask = 0; ask < 8; ++ask) {
            const int w = int(random() % 40), h = int(random() % 12);
            const PlainScan plain = PlainFindFreeRect(*atlas.blitter.get(), w, h);
            atlas.blitter->foundX = atlas.blitter->foundY = 99;
            const bool found = atlas.blitter->FindFreeRect(w, h);
            const std::string where = "atlas " + std::to_string(width) + " x " + std::to_string(height) +
                                      ", window " + std::to_string(w) + " x " + std::to_string(h) +
                                      ", round " + std::to_string(round);
            ASSERT_EQ(found, plain.found) << where;
            ASSERT_EQ(atlas.blitter->foundX, plain.kept ? 99 : plain.x) << where;
            ASSERT_EQ(atlas.blitter->foundY, plain.kept ? 99 : plain.y) << where;
            if (found)
                atlas.blitter->Blit(atlas.blitter->foundX + atlas.blitter->padX / 2,
                                    atlas.blitter->foundY + atlas.blitter->padY / 2, w, h, nullptr);
        }
    }
}
