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

// The index is row * 512 + column, each counted from -256: (1.5, -255.5) is column 257 of row 0,
// so 257, and the origin is 256 * 512 + 256 = 131328. The low edge belongs to the grid and the
// high edge, 256, does not.
TEST(NavigationCells, PointsMapToCellsAndPointsOutsideTheGridToNoCell)
{
    NavigationGrid::SetPlacement(1.0f, 1.0f);
    struct Case {
        float x, z;
        int32_t index;
    } cases[] = {
        {0.0f, 0.0f, 131328},      {-256.0f, -256.0f, 0},     {255.9f, 255.9f, 262143},
        {-255.5f, -256.0f, 0},     {-256.5f, -256.0f, Map::kOutsideGrid}, {-256.0f, -256.01f, Map::kOutsideGrid},
        {1.5f, -255.5f, 257},      {256.0f, -256.0f, Map::kOutsideGrid},
        {-300.0f, -256.0f, Map::kOutsideGrid}, {0.0f, 256.0f, Map::kOutsideGrid}, {0.0f, -257.5f, Map::kOutsideGrid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Map::GetCellIndex(c.x, c.z), c.index) << c.x << ", " << c.z;
    // GetNavCell does no range check, so a point off the grid yields -1, -2 or 512. Coordinates
    // round down, not towards zero: -256.5 lies half a cell below the edge and must give column
    // -1, since truncating -0.5 would put it in column 0.
    struct CellCase {
        float x, z;
        int32_t column, row;
    } cells[] = {
        {0.0f, 0.0f, 256, 256}, {-256.5f, -256.0f, -1, 0}, {-255.5f, 255.99f, 0, 511}, {-258.0f, 256.0f, -2, 512},
    };
    for (const CellCase& c : cells) {
        int32_t column = 0;
        int32_t row = 0;
        Map::GetNavCell(c.x, c.z, column, row);
        EXPECT_EQ(column, c.column) << c.x << ", " << c.z;
        EXPECT_EQ(row, c.row) << c.x << ", " << c.z;
    }
}

TEST(NavigationCells, OccupancyChangesOnlyTheCountOfBlockedCells)
{
    // Bit 7 marks a blocked cell and the low seven bits hold its count, 0 to 127. A step that
    // would leave that range is refused whole, not clamped: 0xF1 holds 113, and 113 + 14 = 127
    // fits, while 0xF8 holds 120 and stays as it was. Likewise 0x85 cannot give up 14.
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
    // The nearest indices on either side of the valid range, 0 to kCellCount - 1.
    for (int32_t outside : {-1, NavigationGrid::kCellCount})
        EXPECT_FALSE(Map::AdjustNavOccupancy(14, outside)) << outside;
    NavigationGrid::Clear();
}

TEST_F(NavigationFile, OnlyAFileOfExactlyTheGridSizeLoads)
{
    StartFileSystem();
    std::string grid(NavigationGrid::kCellCount, '\0');
    // One nonzero byte, in the cell of the origin, shows whether the file's contents reached the
    // grid.
    grid[131328] = char(0x80);
    tree.WriteLoose("navmaps/exact.bin", grid);
    tree.WriteLoose("navmaps/short.bin", grid.substr(1));
    tree.WriteLoose("navmaps/long.bin", grid + '\x80');
    tree.WriteLoose("navmaps/tiny.bin", grid.substr(0, 10));

    EXPECT_TRUE(PathFinderGraph::LoadNavMap("exact"));
    EXPECT_EQ(NavigationGrid::GetCell(131328), 0x80);
    struct Case {
        const char* name;
        // The error line, or none for a missing file.
        const char* error;
    } cases[] = {
        {"short", "ERROR: Navigation map navmaps/short.bin holds 262143 bytes; expected 262144"},
        {"long", "ERROR: Navigation map navmaps/long.bin holds 262145 bytes; expected 262144"},
        {"tiny", "ERROR: Navigation map navmaps/tiny.bin holds 10 bytes; expected 262144"},
        {"missing", nullptr},
    };
    for (const Case& c : cases) {
        ResourceTest::LogRecorder log;
        // A failed load must leave the grid zeroed, not keep the previous map. The marker from
        // "exact" is still there only for the first case, so each case dirties cell 5 afresh.
        NavigationGrid::SetCell(5, 7);
        EXPECT_FALSE(PathFinderGraph::LoadNavMap(c.name)) << c.name;
        EXPECT_EQ(NavigationGrid::GetCell(131328), 0) << c.name;
        EXPECT_EQ(NavigationGrid::GetCell(5), 0) << c.name;
        // A missing file fails without an error line, while a wrong size logs exactly one.
        EXPECT_EQ(log.CountContaining("ERROR"), c.error ? 1 : 0) << c.name;
        if (c.error) {
            EXPECT_TRUE(log.Has(c.error)) << c.name;
        }
    }
}
