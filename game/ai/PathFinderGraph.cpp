/*
 * Presents the navigation grid to the path search as a graph whose states are cell indices, row x
 * 512 + column. LoadNavMap fills the grid from a file, while AdjacentCost and LeastCostEstimate
 * supply the step costs and the distance estimate. Cell bytes are read at each call and not kept
 * here.
 */
#include "game/ai/PathFinderGraph.h"

#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/Log.h"
#include "game/ai/NavigationGrid.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Tessaly;

namespace {

PathFinderGraph g_pathFinderGraph;

constexpr int32_t kGraphSide = NavigationGrid::kSide;
// The ratio of a diagonal step to a straight one, less one.
constexpr float kDiagonalExtra = 0.41421354f;

struct GridStep {
    int32_t dx;
    int32_t dz;
    float cost;
};

// The order matters for ties: PathFinder opens neighbours in this order and pops equal totals
// oldest first.
constexpr GridStep kGridSteps[8] = {
    {1, 0, PathFinderGraph::kStraightCost},  {1, 1, PathFinderGraph::kDiagonalCost},
    {0, 1, PathFinderGraph::kStraightCost},  {-1, 1, PathFinderGraph::kDiagonalCost},
    {-1, 0, PathFinderGraph::kStraightCost}, {-1, -1, PathFinderGraph::kDiagonalCost},
    {0, -1, PathFinderGraph::kStraightCost}, {1, -1, PathFinderGraph::kDiagonalCost},
};

} // namespace

PathFinderGraph& PathFinderGraph::Instance()
{
    return g_pathFinderGraph;
}

bool PathFinderGraph::LoadNavMap(const char* name)
{
    // Cleared before anything can fail, so a failed load leaves every cell at 0 rather than the
    // previous map.
    NavigationGrid::Clear();
    FileSystem* files = FileSystem::Instance();
    if (!files || !name)
        return false;
    const std::string path = std::string("navmaps/") + name + ".bin";
    File* file = files->OpenFile(path.c_str(), 0);
    if (!file)
        return false;
    const uint32_t length = file->GetLength();
    const bool whole = length == uint32_t(NavigationGrid::kCellCount) && file->GetData();
    if (whole)
        NavigationGrid::Fill(file->GetData(), length);
    else
        TESSALY_LOG_ERROR("Navigation map %s holds %u bytes; expected %d", path.c_str(), length,
                          NavigationGrid::kCellCount);
    // Reached for a bad file too; Fill has already copied the bytes.
    file->Delete();
    return whole;
}

float PathFinderGraph::LeastCostEstimate(uint32_t a, uint32_t b) const
{
    // Cast before subtracting, as unsigned values would wrap. For 3 columns and 1 row the result
    // is (0.414 + 3) x 10, about 34.1; cell bytes play no part.
    const int32_t dx = std::abs(int32_t(b % kGraphSide) - int32_t(a % kGraphSide));
    const int32_t dz = std::abs(int32_t(b / kGraphSide) - int32_t(a / kGraphSide));
    // Counted in straight steps of cost 10, so that the estimate is on the scale of the costs.
    return (float(std::min(dx, dz)) * kDiagonalExtra + float(std::max(dx, dz))) * kStraightCost;
}

void PathFinderGraph::AdjacentCost(uint32_t state, std::vector<StateCost>& list) const
{
    const int32_t x = int32_t(state % kGraphSide);
    const int32_t z = int32_t(state / kGraphSide);
    for (const GridStep& step : kGridSteps) {
        const int32_t nx = x + step.dx;
        const int32_t nz = z + step.dz;
        // Checked on column and row, not on the index: one step right of column 511 would
        // otherwise be column 0 of the next row.
        if (nx < 0 || nx >= kGraphSide || nz < 0 || nz >= kGraphSide)
            continue;
        const uint32_t neighbour = uint32_t(nz * kGraphSide + nx);
        const uint8_t cell = NavigationGrid::GetCell(int32_t(neighbour));
        // The cell entered sets the extra cost: byte 5 adds 5 to the step, while a blocked cell
        // adds kBlockedCost and its low bits are ignored.
        const float extra = (cell & NavigationGrid::kBlocked) ? kBlockedCost : float(cell);
        list.push_back({neighbour, step.cost + extra});
    }
}

void PathFinderGraph::PrintStateInfo(uint32_t state) const
{
    std::printf("(%d,%d)", int(state % kGraphSide), int(state / kGraphSide));
}
