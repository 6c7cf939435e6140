// The navigation grid: the cell of a ground point, the occupancy counts of blocked cells (never
// changing bit 7) and the grid file's load.
#include "ResourceTestSupport.h"

#include "game/ai/NavigationGrid.h"
#include "game/ai/PathFinderGraph.h"
#include "game/world/Map.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessaly;

namespace {

using NavigationFile = ResourceTest::FileSystemTest;

} // namespace

TEST(NavigationCells, PointsMapToCellsAndPointsOutsideTheGridToNoCell)
{
    NavigationGrid::SetPlacement(1.0f, 1.0f);
    struct Case {
        float x, z;
        int32_t index;
    } cases[] = {
        {0.0f, 0.0f, 131328},      {-256.0f, -256.0f, 0},     {255.9f, 255.9f, 262143},
        {-256.5f, -256.0f, 0},     {1.5f, -255.5f, 257},      {256.0f, -256.0f, Map::kOutsideGrid},
        {-300.0f, -256.0f, Map::kOutsideGrid}, {0.0f, 256.0f, Map::kOutsideGrid}, {0.0f, -257.5f, Map::kOutsideGrid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Map::GetCellIndex(c.x, c.z), c.index) << c.x << ", " << c.z;
    int32_t column = 0;
    int32_t row = 0;
    Map::GetNavCell(0.0f, 0.0f, column, row);
    EXPECT_EQ(column, 256);
    EXPECT_EQ(row, 256);
}

TEST(NavigationCells, OccupancyChangesOnlyTheCountOfBlockedCells)
{
    struct Case {
        uint8_t cell;
        int32_t delta;
        uint8_t after;
        bool changed;
    } cases[] = {
        {0x80, 14, 0x8E, true},   {0x8E, -14, 0x80, true},  {0x05, 14, 0x05, false}, {0x05, -14, 0x05, false},
        {0xF8, 14, 0xF8, false},  {0xF1, 14, 0xFF, true},   {0x80, -14, 0x80, false}, {0x85, -14, 0x85, false},
        {0x00, 14, 0x00, false},
    };
    const int32_t index = 1000;
    for (const Case& c : cases) {
        NavigationGrid::SetCell(index, c.cell);
        EXPECT_EQ(Map::AdjustNavOccupancy(c.delta, index), c.changed) << int(c.cell) << " " << c.delta;
        EXPECT_EQ(NavigationGrid::GetCell(index), c.after) << int(c.cell) << " " << c.delta;
    }
    for (int32_t outside : {-1, NavigationGrid::kCellCount})
        EXPECT_FALSE(Map::AdjustNavOccupancy(14, outside)) << outside;
    NavigationGrid::Clear();
}

TEST_F(NavigationFile, OnlyAFileOfExactlyTheGridSizeLoads)
{
    StartFileSystem();
    std::string grid(NavigationGrid::kCellCount, '\0');
    grid[131328] = char(0x80);
    tree.WriteLoose("navmaps/exact.bin", grid);
    tree.WriteLoose("navmaps/short.bin", grid.substr(1));
    tree.WriteLoose("navmaps/long.bin", grid + '\x80');

    EXPECT_TRUE(PathFinderGraph::LoadNavMap("exact"));
    EXPECT_EQ(NavigationGrid::GetCell(131328), 0x80);
    for (const char* name : {"short", "long", "missing"}) {
        NavigationGrid::SetCell(5, 7);
        EXPECT_FALSE(PathFinderGraph::LoadNavMap(name)) << name;
        EXPECT_EQ(NavigationGrid::GetCell(131328), 0) << name;
        EXPECT_EQ(NavigationGrid::GetCell(5), 0) << name;
    }
}
