// The path solver on a 256 x 256 region in the middle of the navigation grid with seeded walls of
// bit-7 cells, against a plain A* (std::priority_queue, std::unordered_map of visited states) with
// the same costs, estimate and expansion cap.
//   Case A: 1,000 frames of four searches toward one goal from starts 10 to 35 cells away, the
//           pool reset between frames, the best of five rounds of each; prints ours / baseline
//           (goal: 0.8 or less; not measured when the two find a different number of paths).
//   Case B: frames of four searches that all end at the 4097-expansion cap; prints the median and
//           the worst frame (goal: median under 4 ms).
// Times are the thread's CPU time, which other processes on a loaded machine do not stretch. Exits 1
// above either goal or when a case could not be measured.
#include "game/ai/NavigationGrid.h"
#include "game/ai/PathFinder.h"
#include "game/ai/PathFinderGraph.h"

#include "bench/BenchShort.h"
#include "bench/RatioGoal.h"
#include "bench/ThreadSeconds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t kSide = NavigationGrid::kSide;
constexpr int32_t kRegionLow = 128;
constexpr int32_t kRegionHigh = 384;
const int kFramesA = BenchShort::Count(1000, 20);
const int kRoundsA = BenchShort::Count(5, 1);
const int kFramesB = BenchShort::Count(200, 10);
constexpr int kSearchesPerFrame = 4;


uint32_t StateAt(int32_t x, int32_t z)
{
    return uint32_t(z * kSide + x);
}

void Block(int32_t x, int32_t z)
{
    NavigationGrid::SetCell(int32_t(StateAt(x, z)), NavigationGrid::kBlocked);
}

// Walls of 4 to 24 cells along x or z, seeded, inside the region.
void BuildWalls(std::mt19937& random)
{
    NavigationGrid::Clear();
    std::uniform_int_distribution<int32_t> place(kRegionLow, kRegionHigh - 1);
    std::uniform_int_distribution<int32_t> length(4, 24);
    for (int wall = 0; wall < 400; ++wall) {
        const int32_t x = place(random);
        const int32_t z = place(random);
        const int32_t cells = length(random);
        const bool alongX = random() & 1;
        for (int32_t i = 0; i < cells; ++i) {
            const int32_t cx = alongX ? std::min(x + i, kRegionHigh - 1) : x;
            const int32_t cz = alongX ? z : std::min(z + i, kRegionHigh - 1);
            Block(cx, cz);
        }
    }
}

// The plain A*: the same graph, estimate and cap; the open list a priority queue with stale
// entries skipped, the states' costs and parents in an unordered map.
class PlainAStar {
public:
    explicit PlainAStar(const PathGraph& graph) : graph_(graph) {}

    bool Solve(uint32_t start, uint32_t goal, std::vector<uint32_t>& path)
    {
        struct Open {
            float total;
            uint32_t order;
            uint32_t state;
            bool operator<(const Open& other) const
            {
                return total > other.total || (total == other.total && order > other.order);
            }
        };
        struct Visit {
            float cost;
            uint32_t parent;
            bool closed;
        };
        std::priority_queue<Open> open;
        std::unordered_map<uint32_t, Visit> visited;
        std::vector<StateCost> neighbours;
        uint32_t order = 0;
        visited[start] = {0.0f, start, false};
        open.push({graph_.LeastCostEstimate(start, goal), order++, start});
        int expansions = 0;
        while (!open.empty()) {
            const Open top = open.top();
            open.pop();
            Visit& current = visited[top.state];
            if (current.closed)
                continue;
            if (expansions == PathFinder::kMaxExpansions)
                return false;
            ++expansions;
            if (top.state == goal) {
                path.clear();
                for (uint32_t state = goal; state != start; state = visited[state].parent)
                    path.push_back(state);
                path.push_back(start);
                std::reverse(path.begin(), path.end());
                return true;
            }
            current.closed = true;
            const float cost = current.cost;
            neighbours.clear();
            graph_.AdjacentCost(top.state, neighbours);
            for (const StateCost& next : neighbours) {
                const float reached = cost + next.cost;
                auto [it, fresh] = visited.try_emplace(next.state, Visit{reached, top.state, false});
                if (!fresh) {
                    if (it->second.closed || !(reached < it->second.cost))
                        continue;
                    it->second = {reached, top.state, false};
                }
                open.push({reached + graph_.LeastCostEstimate(next.state, goal), order++, next.state});
            }
        }
        return false;
    }

private:
    const PathGraph& graph_;
};

struct Search {
    uint32_t start;
    uint32_t goal;
};

// Four starts 10 to 35 cells from one goal, on cells free of walls.
std::vector<Search> FrameSearches(std::mt19937& random)
{
    std::uniform_int_distribution<int32_t> place(kRegionLow + 40, kRegionHigh - 41);
    std::uniform_int_distribution<int32_t> away(10, 35);
    std::uniform_int_distribution<int32_t> side(-35, 35);
    auto freeCell = [](int32_t x, int32_t z) { return NavigationGrid::GetCell(int32_t(StateAt(x, z))) == 0; };
    int32_t gx = 0;
    int32_t gz = 0;
    do {
        gx = place(random);
        gz = place(random);
    } while (!freeCell(gx, gz));
    std::vector<Search> searches;
    while (int(searches.size()) < kSearchesPerFrame) {
        const int32_t distance = away(random);
        int32_t dx = side(random);
        int32_t dz = side(random);
        // Chebyshev distance `distance`: one axis at it, the other within it.
        if (random() & 1)
            dx = (dx < 0 ? -distance : distance), dz = std::clamp(dz, -distance, distance);
        else
            dz = (dz < 0 ? -distance : distance), dx = std::clamp(dx, -distance, distance);
        if (freeCell(gx + dx, gz + dz))
            searches.push_back({StateAt(gx + dx, gz + dz), StateAt(gx, gz)});
    }
    return searches;
}

// The thread's CPU time since `start` (ThreadSeconds) in milliseconds.
double MillisecondsSince(double start)
{
    return (ThreadSeconds() - start) * 1e3;
}

int CaseA()
{
    std::mt19937 random(47);
    BuildWalls(random);
    std::vector<std::vector<Search>> frames;
    for (int frame = 0; frame < kFramesA; ++frame)
        frames.push_back(FrameSearches(random));
    PathFinder& ours = PathFinder::Instance();
    PlainAStar plain(PathFinderGraph::Instance());
    std::vector<uint32_t> path;
    float cost = 0.0f;
    int oursFound = 0;
    int plainFound = 0;
    // Rounds of both, each keeping its best time: the machine's other load counts least.
    double oursMs = 1e30;
    double plainMs = 1e30;
    for (int round = 0; round < kRoundsA; ++round) {
        oursFound = 0;
        plainFound = 0;
        ours.ResetNodePool();
        const double oursStart = ThreadSeconds();
        for (const std::vector<Search>& frame : frames) {
            for (const Search& search : frame)
                oursFound += ours.Solve(search.start, search.goal, path, cost) == PathFinder::kSolved;
            ours.ResetNodePool();
        }
        oursMs = std::min(oursMs, MillisecondsSince(oursStart));
        const double plainStart = ThreadSeconds();
        for (const std::vector<Search>& frame : frames)
            for (const Search& search : frame)
                plainFound += plain.Solve(search.start, search.goal, path);
        plainMs = std::min(plainMs, MillisecondsSince(plainStart));
    }
    std::printf("Case A: %d frames of %d searches, best of %d rounds: ours %.1f ms (%d found), baseline %.1f ms "
                "(%d found)\n",
                kFramesA, kSearchesPerFrame, kRoundsA, oursMs, oursFound, plainMs, plainFound);
    // Searches that find different paths are not the same work: no ratio.
    const bool same = oursFound == plainFound && oursFound > 0;
    return ReportRatioGoal("Case A: ours / baseline (CPU time)", same ? oursMs / plainMs : 0.0, 0.8);
}

int CaseB()
{
    std::mt19937 random(48);
    BuildWalls(random);
    // A goal inside three rings of bit-7 cells: every search stops at the cap.
    const int32_t centre = kSide / 2;
    for (int32_t ring = 1; ring <= 3; ++ring)
        for (int32_t i = -ring; i <= ring; ++i) {
            Block(centre + i, centre - ring);
            Block(centre + i, centre + ring);
            Block(centre - ring, centre + i);
            Block(centre + ring, centre + i);
        }
    NavigationGrid::SetCell(int32_t(StateAt(centre, centre)), 0);
    const uint32_t goal = StateAt(centre, centre);
    const uint32_t starts[kSearchesPerFrame] = {StateAt(centre - 20, centre), StateAt(centre + 20, centre),
                                                StateAt(centre, centre - 20), StateAt(centre, centre + 20)};
    PathFinder& ours = PathFinder::Instance();
    std::vector<uint32_t> path;
    float cost = 0.0f;
    std::vector<double> frames;
    for (int frame = 0; frame < kFramesB; ++frame) {
        const double start = ThreadSeconds();
        for (uint32_t from : starts)
            if (ours.Solve(from, goal, path, cost) != PathFinder::kNoSolution ||
                ours.GetLastExpansions() != PathFinder::kMaxExpansions) {
                std::printf("Case B: a search did not end at the cap\n");
                return 1;
            }
        ours.ResetNodePool();
        frames.push_back(MillisecondsSince(start));
    }
    std::sort(frames.begin(), frames.end());
    std::printf("Case B: frames of %d capped searches (CPU time): median %.3f ms, worst %.3f ms, best %.3f ms\n",
                kSearchesPerFrame, frames[frames.size() / 2], frames.back(), frames.front());
    return ReportRatioGoal("Case B: median frame of capped searches, CPU ms", frames[frames.size() / 2], 4.0);
}

} // namespace

int main()
{
    NavigationGrid::SetPlacement(1.0f, 1.0f);
    const int a = CaseA();
    const int b = CaseB();
    return a | b;
}
