// Tile culling: strict and near bytes against hand-made planes (the tile just beside an edge, a
// flat tile, tiles behind the near plane), the pending flag between culling and copying, the
// copy's resizing, tile boxes in corner order, and a terrain of 256 tile columns.
#include "game/world/terrain/TerrainVisibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Tessaly;

namespace {

constexpr Vector4 kOpen{0.0f, 0.0f, 0.0f, 1.0f};

struct Planes {
    Vector4 p[6];
};

// 64 x 64 cells in tiles of 16: 4 x 4 tiles, x and z from -32 to 32.
TileGrid SmallGrid()
{
    TileGrid grid;
    grid.tileSize = 16;
    grid.tilesX = 4;
    grid.tilesZ = 4;
    grid.cellsX = 64;
    grid.cellsZ = 64;
    return grid;
}

class TileCulling : public ::testing::Test {
protected:
    void SetUp() override { ClearTileVisibilityPending(); }
    void TearDown() override { ClearTileVisibilityPending(); }
    void Cull(const Planes& planes, const TileGrid& grid, const std::vector<TileHeightRange>& ranges)
    {
        TestTilesAgainstFrustum(planes.p, grid, ranges);
        CopyTileVisibility(grid.tilesZ, grid.tilesX, visible, nearby);
    }
    std::vector<bool> visible, nearby;
};

} // namespace

TEST(TileBoxes, ATileBoxSpansItsCellsAndItsHeightsWithXVaryingFastest)
{
    Vector3 min, max;
    GetTileBox(SmallGrid(), 1, 2, {-3.0f, 5.0f}, min, max);
    EXPECT_EQ(min.x, 0.0f);
    EXPECT_EQ(max.x, 16.0f);
    EXPECT_EQ(min.z, -16.0f);
    EXPECT_EQ(max.z, 0.0f);
    EXPECT_EQ(min.y, -3.0f);
    EXPECT_EQ(max.y, 5.0f);
    Vector3 corners[8];
    BoxCorners(min, max, corners);
    const Vector3 expected[8] = {{0, -3, -16}, {16, -3, -16}, {0, 5, -16}, {16, 5, -16},
                                 {0, -3, 0},   {16, -3, 0},   {0, 5, 0},   {16, 5, 0}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(corners[i].x, expected[i].x) << i;
        EXPECT_EQ(corners[i].y, expected[i].y) << i;
        EXPECT_EQ(corners[i].z, expected[i].z) << i;
    }
}

TEST_F(TileCulling, StrictAndNearBytesFollowTheWidenedAndRaisedBox)
{
    const std::vector<TileHeightRange> flat(16, {0.0f, 0.0f});
    std::vector<TileHeightRange> oneHill = flat;
    oneHill[2 * 4 + 3] = {0.0f, 2.0f};
    // Index = row x 4 + column.
    const struct {
        const char* name;
        Planes planes;
        const std::vector<TileHeightRange>* ranges;
        std::vector<int> strict, nearTiles;
    } cases[] = {
        // A box over x and z from -31 to -17: tile 0 inside; its neighbours just beside the edges
        // are near; tiles two away are not.
        {"corner box",
         {{{1, 0, 0, 31}, {-1, 0, 0, -17}, {0, 0, 1, 31}, {0, 0, -1, -17}, {0, 1, 0, 1}, {0, -1, 0, 1}}},
         &flat,
         {0},
         {0, 1, 4, 5}},
        // Above the flat ground (y >= 0.5): a flat tile is a box of zero height, outside; raised by 8
        // it is near. The tile with a hill reaches in.
        {"above the ground", {{{0, 1, 0, -0.5f}, kOpen, kOpen, kOpen, kOpen, kOpen}}, &oneHill, {11},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        // In front of a near plane at z = 0.1: rows 0 and 1 lie behind it; row 1 is one tile away.
        {"behind the near plane", {{{0, 0, 1, -0.1f}, kOpen, kOpen, kOpen, kOpen, kOpen}}, &flat,
         {8, 9, 10, 11, 12, 13, 14, 15},
         {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const auto& c : cases) {
        Cull(c.planes, SmallGrid(), *c.ranges);
        ASSERT_EQ(visible.size(), 16u);
        for (int tile = 0; tile < 16; ++tile) {
            const bool strict = std::count(c.strict.begin(), c.strict.end(), tile) > 0;
            const bool nearTile = std::count(c.nearTiles.begin(), c.nearTiles.end(), tile) > 0;
            EXPECT_EQ(visible[tile], strict) << c.name << " tile " << tile;
            EXPECT_EQ(nearby[tile], nearTile) << c.name << " tile " << tile;
        }
        EXPECT_FALSE(TileVisibilityPending()) << c.name;
    }
}

TEST_F(TileCulling, ASecondCullingPassBeforeTheCopyDoesNothingAndWithoutOneTheBitsStay)
{
    const std::vector<TileHeightRange> flat(16, {0.0f, 0.0f});
    const Planes all{{kOpen, kOpen, kOpen, kOpen, kOpen, kOpen}};
    const Planes none{{{0, 0, 0, -1}, kOpen, kOpen, kOpen, kOpen, kOpen}};
    TestTilesAgainstFrustum(all.p, SmallGrid(), flat);
    EXPECT_TRUE(TileVisibilityPending());
    TestTilesAgainstFrustum(none.p, SmallGrid(), flat);
    CopyTileVisibility(4, 4, visible, nearby);
    EXPECT_EQ(std::count(visible.begin(), visible.end(), true), 16) << "the first result is drawn";
    CopyTileVisibility(4, 4, visible, nearby);
    EXPECT_EQ(std::count(visible.begin(), visible.end(), true), 16) << "no pending result: kept";
    // Without ranges nothing is culled.
    TestTilesAgainstFrustum(none.p, SmallGrid(), {});
    EXPECT_FALSE(TileVisibilityPending());
    // A larger terrain keeps the old bits and adds clear ones.
    CopyTileVisibility(4, 5, visible, nearby);
    EXPECT_EQ(visible.size(), 20u);
    EXPECT_EQ(std::count(visible.begin(), visible.end(), true), 16);
}

TEST_F(TileCulling, ATerrainOf256TileColumnsIsCulledWhole)
{
    TileGrid grid;
    grid.tileSize = 4;
    grid.tilesX = 256;
    grid.tilesZ = 256;
    grid.cellsX = 1024;
    grid.cellsZ = 1024;
    const std::vector<TileHeightRange> flat(256 * 256, {0.0f, 0.0f});
    // Only x >= 501 is seen: the last three columns (x from 500 to 512) and, near, the one before.
    const Planes east{{{1, 0, 0, -501}, kOpen, kOpen, kOpen, kOpen, kOpen}};
    Cull(east, grid, flat);
    ASSERT_EQ(visible.size(), 256u * 256u);
    for (uint32_t row : {0u, 255u})
        for (uint32_t column : {251u, 252u, 253u, 254u, 255u}) {
            EXPECT_EQ(visible[row * 256 + column], column >= 253) << row << "/" << column;
            EXPECT_EQ(nearby[row * 256 + column], column >= 252) << row << "/" << column;
        }
    EXPECT_EQ(std::count(visible.begin(), visible.end(), true), 3 * 256);
}
