// The navigation grid as path finding loads it: "navmaps/<name>.bin", exactly 262144 bytes with no
// header, the grid's cells row by row. The graph's costs and the solver come with path finding.
#pragma once

class PathFinderGraph {
public:
    // Zeroes the grid, then reads "navmaps/<name>.bin" through the file system into it. True only
    // for a file of exactly 262144 bytes; anything else leaves the grid all zero and answers false.
    static bool LoadNavMap(const char* name);
};
