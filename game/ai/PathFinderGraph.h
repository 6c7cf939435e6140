// The navigation grid as a graph for the path solver: a state is a cell, row x 512 + column; each
// cell has up to eight neighbours (fewer on the grid's borders), a straight step costs 10 and a
// diagonal one 14.142136, plus 1000 to enter a cell with bit 7 set or else the cell's byte. The
// estimate is the octile distance at the same scale as the steps. It also loads the grid:
// "navmaps/<name>.bin", exactly 262144 bytes with no header, the cells row by row.
//
// One global instance (Instance) reads the cells of NavigationGrid; any thread may search it.
#pragma once
#include "game/ai/PathGraph.h"

class PathFinderGraph : public PathGraph {
public:
    static constexpr float kStraightCost = 10.0f;
    static constexpr float kDiagonalCost = 14.142136f;
    static constexpr float kBlockedCost = 1000.0f;

    // The program's graph over the navigation grid.
    static PathFinderGraph& Instance();

    // Zeroes the grid, then reads "navmaps/<name>.bin" through the file system into it. True only
    // for a file of exactly 262144 bytes; anything else leaves the grid all zero and answers false,
    // with an ERROR naming the file and its size when the file is there.
    static bool LoadNavMap(const char* name);

    float LeastCostEstimate(uint32_t a, uint32_t b) const override;
    // Neighbours in the order +x, +x+z, +z, -x+z, -x, -x-z, -z, +x-z; none outside the grid.
    void AdjacentCost(uint32_t state, std::vector<StateCost>& list) const override;
    // "(column,row)".
    void PrintStateInfo(uint32_t state) const override;
};
