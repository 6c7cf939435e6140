// The navigation graph and the path solver over grids the tests write: costs, neighbours and the
// estimate, the compact path's codes, length, cut and end point, detours and crossings of bit-7
// cells, the expansion cap, points outside the grid and the node pool's reset.
#include "game/ai/NavigationGrid.h"
#include "game/ai/PathFinder.h"
#include "game/ai/PathFinderGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kSide = NavigationGrid::kSide;

uint32_t StateAt(int32_t x, int32_t z)
{
    return uint32_t(z * kSide + x);
}

class PathFinderTest : public testing::Test {
protected:
    void SetUp() override
    {
        NavigationGrid::Clear();
        NavigationGrid::SetPlacement(1.0f, 1.0f);
    }
    void TearDown() override
    {
        NavigationGrid::Clear();
        NavigationGrid::SetPlacement(1.0f, 1.0f);
    }
    static void Block(int32_t x, int32_t z, uint8_t value = NavigationGrid::kBlocked)
    {
        NavigationGrid::SetCell(int32_t(StateAt(x, z)), value);
    }
    // The world centre of a cell.
    static Tessaly::Vector2 Centre(int32_t x, int32_t z)
    {
        Tessaly::Vector2 point{0.0f, 0.0f};
        NavigationGrid::GetCellCentre(x, z, point.x, point.y);
        return point;
    }
    static int32_t BlockedCellsOn(const std::vector<uint32_t>& path)
    {
        int32_t blocked = 0;
        for (uint32_t state : path)
            blocked += (NavigationGrid::GetCell(int32_t(state)) & NavigationGrid::kBlocked) ? 1 : 0;
        return blocked;
    }
    // Whether each state of the path is one of the eight neighbours of the one before.
    static bool Connected(const std::vector<uint32_t>& path)
    {
        for (std::size_t i = 1; i < path.size(); ++i) {
            const int32_t dx = std::abs(int32_t(path[i] % kSide) - int32_t(path[i - 1] % kSide));
            const int32_t dz = std::abs(int32_t(path[i] / kSide) - int32_t(path[i - 1] / kSide));
            if (std::max(dx, dz) != 1)
                return false;
        }
        return true;
    }

    // The cost of the cheapest path from start to goal by a plain Dijkstra over the graph's own
    // neighbours and step costs, kept to the cells of the window [x0, x1] x [z0, z1].
    float CheapestWithin(uint32_t start, uint32_t goal, int32_t x0, int32_t z0, int32_t x1, int32_t z1) const
    {
        using Entry = std::pair<float, uint32_t>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        const int32_t width = x1 - x0 + 1;
        // The cheapest cost known of each cell of the window; -1 while none.
        std::vector<float> best(std::size_t(width * (z1 - z0 + 1)), -1.0f);
        const auto known = [&](uint32_t state) -> float& {
            return best[std::size_t(int32_t(state % kSide) - x0 + (int32_t(state / kSide) - z0) * width)];
        };
        known(start) = 0.0f;
        open.push({0.0f, start});
        std::vector<StateCost> next;
        while (!open.empty()) {
            const auto [cost, state] = open.top();
            open.pop();
            if (state == goal)
                return cost;
            if (cost > known(state))
                continue;
            next.clear();
            graph.AdjacentCost(state, next);
            for (const StateCost& step : next) {
                const int32_t x = int32_t(step.state % kSide);
                const int32_t z = int32_t(step.state / kSide);
                if (x < x0 || x > x1 || z < z0 || z > z1)
                    continue;
                const float reached = cost + step.cost;
                if (known(step.state) < 0.0f || reached < known(step.state)) {
                    known(step.state) = reached;
                    open.push({reached, step.state});
                }
            }
        }
        return -1.0f;
    }
    // The sum of the graph's step costs along the path.
    float CostAlong(const std::vector<uint32_t>& steps) const
    {
        float total = 0.0f;
        std::vector<StateCost> next;
        for (std::size_t i = 1; i < steps.size(); ++i) {
            next.clear();
            graph.AdjacentCost(steps[i - 1], next);
            for (const StateCost& step : next)
                if (step.state == steps[i])
                    total += step.cost;
        }
        return total;
    }

    const PathFinderGraph& graph = PathFinderGraph::Instance();
    PathFinder finder{PathFinderGraph::Instance()};
    std::vector<uint32_t> path;
    float cost = 0.0f;
};

} // namespace

// ---- The graph ---------------------------------------------------------------------------------

TEST_F(PathFinderTest, TheEstimateIsTheOctileDistanceOnTheScaleOfTheStepCosts)
{
    struct Case {
        int32_t ax, az, bx, bz;
        float estimate;
    } cases[] = {
        {0, 0, 1, 1, 14.1421354f}, {0, 0, 3, 0, 30.0f},  {0, 0, 0, 3, 30.0f},
        {2, 5, 0, 0, 2 * 4.1421354f + 50.0f},             {7, 7, 7, 7, 0.0f},
        {511, 0, 0, 511, 511 * 14.1421354f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(graph.LeastCostEstimate(StateAt(c.ax, c.az), StateAt(c.bx, c.bz)), c.estimate)
            << c.ax << "," << c.az << " to " << c.bx << "," << c.bz;
}

TEST_F(PathFinderTest, CornersHaveThreeNeighboursEdgesFiveAndTheRestEightInTheirOrder)
{
    struct Case {
        int32_t x, z;
        std::size_t neighbours;
    } cases[] = {
        {0, 0, 3}, {511, 0, 3}, {0, 511, 3}, {511, 511, 3},
        {5, 0, 5}, {0, 5, 5},   {511, 7, 5}, {7, 511, 5}, {1, 1, 8}, {300, 20, 8},
    };
    std::vector<StateCost> list;
    for (const Case& c : cases) {
        list.clear();
        graph.AdjacentCost(StateAt(c.x, c.z), list);
        EXPECT_EQ(list.size(), c.neighbours) << c.x << "," << c.z;
        for (const StateCost& next : list)
            EXPECT_LT(next.state, uint32_t(NavigationGrid::kCellCount)) << c.x << "," << c.z;
    }
    list.clear();
    graph.AdjacentCost(StateAt(300, 20), list);
    const std::vector<uint32_t> order = {StateAt(301, 20), StateAt(301, 21), StateAt(300, 21), StateAt(299, 21),
                                         StateAt(299, 20), StateAt(299, 19), StateAt(300, 19), StateAt(301, 19)};
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(list[i].state, order[i]) << i;
        EXPECT_FLOAT_EQ(list[i].cost, i % 2 ? 14.142136f : 10.0f) << i;
    }
}

TEST_F(PathFinderTest, ABit7NeighbourCostsItsStepPlusAThousandAnyOtherItsStepPlusItsByte)
{
    struct Case {
        uint8_t byte;
        float extra;
    } cases[] = {{0x80, 1000.0f}, {0x81, 1000.0f}, {0xFF, 1000.0f}, {0x7F, 127.0f}, {5, 5.0f}, {0, 0.0f}};
    std::vector<StateCost> list;
    for (const Case& c : cases) {
        Block(11, 10, c.byte);
        Block(11, 11, c.byte);
        list.clear();
        graph.AdjacentCost(StateAt(10, 10), list);
        ASSERT_EQ(list.size(), 8u);
        EXPECT_FLOAT_EQ(list[0].cost, 10.0f + c.extra) << int(c.byte);
        EXPECT_FLOAT_EQ(list[1].cost, 14.142136f + c.extra) << int(c.byte);
        EXPECT_FLOAT_EQ(list[2].cost, 10.0f) << int(c.byte);
    }
}

TEST_F(PathFinderTest, AStatePrintsItsColumnAndRow)
{
    testing::internal::CaptureStdout();
    graph.PrintStateInfo(1025);
    graph.PrintStateInfo(StateAt(511, 3));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(1,2)(511,3)");
}

// ---- Solve -------------------------------------------------------------------------------------

TEST_F(PathFinderTest, SolveAnswersTwoForOneStateAndLeavesThePathAlone)
{
    path = {7};
    cost = 3.0f;
    EXPECT_EQ(finder.Solve(42, 42, path, cost), PathFinder::kStartIsGoal);
    EXPECT_EQ(path, std::vector<uint32_t>{7});
    EXPECT_EQ(cost, 3.0f);
    ASSERT_EQ(finder.Solve(StateAt(3, 3), StateAt(4, 4), path, cost), PathFinder::kSolved);
    EXPECT_EQ(path, (std::vector<uint32_t>{StateAt(3, 3), StateAt(4, 4)}));
    EXPECT_FLOAT_EQ(cost, 14.142136f);
}

TEST_F(PathFinderTest, LongPathsOverOpenGroundAreFoundWithinTheExpansionCap)
{
    for (int32_t cells : {60, 200, 400}) {
        ASSERT_EQ(finder.Solve(StateAt(50, 100), StateAt(50 + cells - 1, 100), path, cost), PathFinder::kSolved)
            << cells;
        EXPECT_EQ(path.size(), std::size_t(cells));
        EXPECT_FLOAT_EQ(cost, float(cells - 1) * 10.0f);
        EXPECT_LE(finder.GetLastExpansions(), PathFinder::kMaxExpansions);
        finder.ResetNodePool();
    }
    // Along the grid's borders, from corner to corner.
    for (auto [from, to] : {std::pair{StateAt(0, 0), StateAt(511, 0)}, std::pair{StateAt(511, 511), StateAt(0, 511)},
                            std::pair{StateAt(0, 0), StateAt(511, 511)}}) {
        ASSERT_EQ(finder.Solve(from, to, path, cost), PathFinder::kSolved) << from << " " << to;
        EXPECT_EQ(path.size(), 512u);
        EXPECT_TRUE(Connected(path));
        finder.ResetNodePool();
    }
}

TEST_F(PathFinderTest, ALineOfBit7CellsIsWalkedAroundWhenTheDetourIsCheaperElseCrossed)
{
    for (int32_t z = 40; z <= 60; ++z)
        Block(50, z);
    ASSERT_EQ(finder.Solve(StateAt(45, 50), StateAt(55, 50), path, cost), PathFinder::kSolved);
    EXPECT_EQ(BlockedCellsOn(path), 0);
    EXPECT_TRUE(Connected(path));
    EXPECT_LT(cost, 1000.0f);
    // A small room walled all round: the way out crosses one wall cell.
    for (int32_t i = 0; i <= 4; ++i) {
        Block(200 + i, 200);
        Block(200 + i, 204);
        Block(200, 200 + i);
        Block(204, 200 + i);
    }
    ASSERT_EQ(finder.Solve(StateAt(202, 202), StateAt(210, 202), path, cost), PathFinder::kSolved);
    EXPECT_EQ(BlockedCellsOn(path), 1);
    EXPECT_TRUE(Connected(path));
    EXPECT_FLOAT_EQ(cost, 8 * 10.0f + 1000.0f);
}

TEST_F(PathFinderTest, OverWeightedGroundThePathIsAsCheapAsAPlainDijkstraFinds)
{
    // Rooms of 16 x 16 cells walled by bit-7 cells, a third of the cells rough (byte 100) and the
    // rest nearly free (0 to 7): the search keeps reaching cells already waiting by a cheaper
    // route. No path that leaves a room (two walls crossed, 2000) beats one inside it (at most 15
    // rough diagonal steps, 1712), so a Dijkstra kept to the room and its walls finds the cheapest.
    // A search that kept the first route to a waiting cell, left it at its old place in the open
    // list or kept its old parent answers a dearer path, or one that does not cost what it says.
    constexpr int32_t kSideOfRoom = 16;
    constexpr int32_t kFirst = 100;
    constexpr int32_t kLast = kFirst + kSideOfRoom - 1;
    constexpr int32_t kRooms = 300;
    for (int32_t room = 0; room < kRooms; ++room) {
        NavigationGrid::Clear();
        std::mt19937 draw(uint32_t(room) + 1);
        for (int32_t z = kFirst - 1; z <= kLast + 1; ++z)
            for (int32_t x = kFirst - 1; x <= kLast + 1; ++x) {
                const bool wall = x < kFirst || x > kLast || z < kFirst || z > kLast;
                Block(x, z, wall ? NavigationGrid::kBlocked : uint8_t(draw() % 3 == 0 ? 100u : draw() % 8));
            }
        const auto anyCell = [&draw] {
            const int32_t x = kFirst + int32_t(draw() % kSideOfRoom);
            return StateAt(x, kFirst + int32_t(draw() % kSideOfRoom));
        };
        const uint32_t start = anyCell();
        uint32_t goal = anyCell();
        if (goal == start)
            goal = StateAt(kLast, kLast) == start ? StateAt(kFirst, kFirst) : StateAt(kLast, kLast);
        finder.ResetNodePool();
        ASSERT_EQ(finder.Solve(start, goal, path, cost), PathFinder::kSolved) << "room " << room;
        const float cheapest = CheapestWithin(start, goal, kFirst - 1, kFirst - 1, kLast + 1, kLast + 1);
        ASSERT_GT(cheapest, 0.0f) << "room " << room;
        EXPECT_NEAR(cost, cheapest, 1e-3f) << "room " << room;
        ASSERT_FALSE(path.empty()) << "room " << room;
        EXPECT_EQ(path.front(), start) << "room " << room;
        EXPECT_EQ(path.back(), goal) << "room " << room;
        EXPECT_TRUE(Connected(path)) << "room " << room;
        EXPECT_NEAR(CostAlong(path), cost, 1e-3f) << "room " << room;
    }
}

TEST_F(PathFinderTest, StartOrGoalInABit7CellBesideAWallIsReached)
{
    // A corridor along +x between walls of bit-7 cells, closed at its far end by the goal's cell
    // (a player standing in a box's margin).
    for (int32_t x = 99; x <= 151; ++x) {
        Block(x, 199);
        Block(x, 201);
    }
    Block(99, 200);
    Block(151, 200);
    ASSERT_EQ(finder.Solve(StateAt(100, 200), StateAt(151, 200), path, cost), PathFinder::kSolved);
    EXPECT_EQ(path.back(), StateAt(151, 200));
    EXPECT_EQ(BlockedCellsOn(path), 1);
    EXPECT_FLOAT_EQ(cost, 50 * 10.0f + 1010.0f);
    finder.ResetNodePool();
    // Leaving a start in a bit-7 cell costs nothing extra.
    ASSERT_EQ(finder.Solve(StateAt(151, 200), StateAt(100, 200), path, cost), PathFinder::kSolved);
    EXPECT_FLOAT_EQ(cost, 51 * 10.0f);
}

TEST_F(PathFinderTest, AGoalBehindAThickWallIsNotReachedWithinTheCap)
{
    // Three rings of bit-7 cells: the search runs out of expansions before it pays to cross.
    for (int32_t ring = 1; ring <= 3; ++ring)
        for (int32_t i = -ring; i <= ring; ++i) {
            Block(300 + i, 300 - ring);
            Block(300 + i, 300 + ring);
            Block(300 - ring, 300 + i);
            Block(300 + ring, 300 + i);
        }
    EXPECT_EQ(finder.Solve(StateAt(290, 300), StateAt(300, 300), path, cost), PathFinder::kNoSolution);
    EXPECT_EQ(finder.GetLastExpansions(), PathFinder::kMaxExpansions);
    PathRequest request;
    request.stepCount = 9;
    EXPECT_FALSE(finder.FindPath(Centre(290, 300), Centre(300, 300), request));
    EXPECT_EQ(request.stepCount, 9);
}

TEST_F(PathFinderTest, AfterTheResetTheNextSearchBuildsItsNodesAfreshAndFindsTheSamePath)
{
    for (int32_t z = 10; z <= 30; ++z)
        Block(20, z);
    ASSERT_EQ(finder.Solve(StateAt(10, 20), StateAt(30, 22), path, cost), PathFinder::kSolved);
    const std::vector<uint32_t> first = path;
    const int32_t nodes = finder.GetNodeCount();
    EXPECT_GT(nodes, 0);
    // Again in the same frame: the nodes and their neighbours are taken up again, none made.
    ASSERT_EQ(finder.Solve(StateAt(10, 20), StateAt(30, 22), path, cost), PathFinder::kSolved);
    EXPECT_EQ(path, first);
    EXPECT_EQ(finder.GetNodeCount(), nodes);
    finder.ResetNodePool();
    EXPECT_EQ(finder.GetNodeCount(), 0);
    ASSERT_EQ(finder.Solve(StateAt(10, 20), StateAt(30, 22), path, cost), PathFinder::kSolved);
    EXPECT_EQ(path, first);
    EXPECT_EQ(finder.GetNodeCount(), nodes);
}

TEST_F(PathFinderTest, ThePoolGrowsPastItsFirstBlockWithinAFrame)
{
    for (int32_t goal = 0; goal < 6; ++goal)
        ASSERT_EQ(finder.Solve(StateAt(20, 20 + 60 * goal), StateAt(480, 20 + 60 * goal), path, cost),
                  PathFinder::kSolved);
    EXPECT_GT(finder.GetNodeCount(), PathFinder::kBlockNodes);
    ASSERT_EQ(finder.Solve(StateAt(20, 20), StateAt(480, 20), path, cost), PathFinder::kSolved);
    EXPECT_EQ(path.size(), 461u);
}

// ---- FindPath ----------------------------------------------------------------------------------

TEST_F(PathFinderTest, EachDirectionGetsItsCodeAndTheLengthAndEndFollowTheCellSize)
{
    struct Case {
        int32_t dx, dz;
        uint8_t code;
    } cases[] = {{0, 3, 0}, {3, 3, 1}, {3, 0, 2}, {3, -3, 3}, {0, -3, 4}, {-3, -3, 5}, {-3, 0, 6}, {-3, 3, 7}};
    for (float cellSize : {1.0f, 2.0f}) {
        NavigationGrid::SetPlacement(cellSize, 1.0f / cellSize);
        for (const Case& c : cases) {
            PathRequest request;
            request.unusable = 1;
            request.repathNow = 1;
            request.solveTime = 77;
            const Tessaly::Vector2 from = Centre(100, 100);
            const Tessaly::Vector2 to = Centre(100 + c.dx, 100 + c.dz);
            ASSERT_TRUE(finder.FindPath(from, to, request)) << c.dx << "," << c.dz;
            ASSERT_EQ(request.stepCount, 3);
            for (int32_t i = 0; i < 3; ++i)
                EXPECT_EQ(request.steps[i], c.code) << c.dx << "," << c.dz;
            const float step = (c.code & 1) ? cellSize * 1.4142135f : cellSize;
            EXPECT_FLOAT_EQ(request.length, 3 * step);
            EXPECT_FLOAT_EQ(request.cellSize, cellSize);
            EXPECT_FLOAT_EQ(request.startX, from.x);
            EXPECT_FLOAT_EQ(request.startZ, from.y);
            EXPECT_FLOAT_EQ(request.endX, to.x);
            EXPECT_FLOAT_EQ(request.endZ, to.y);
            // The flags and the time are the caller's.
            EXPECT_EQ(request.unusable, 1);
            EXPECT_EQ(request.repathNow, 1);
            EXPECT_EQ(request.solveTime, 77u);
            finder.ResetNodePool();
        }
    }
}

TEST_F(PathFinderTest, AStraightPathOfFiveCellsStartsAtTheFirstCellsCentre)
{
    PathRequest request;
    // Points anywhere in the cells: the path runs between their centres.
    ASSERT_TRUE(finder.FindPath({10.1f, -3.9f}, {14.9f, -3.2f}, request));
    EXPECT_EQ(request.stepCount, 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(request.steps[i], 2);
    EXPECT_FLOAT_EQ(request.length, 4.0f);
    EXPECT_FLOAT_EQ(request.startX, 10.5f);
    EXPECT_FLOAT_EQ(request.startZ, -3.5f);
    EXPECT_FLOAT_EQ(request.endX, 14.5f);
}

TEST_F(PathFinderTest, APathOfSeventyCellsIsCutToSixtyThreeStepsEndingAtTheSixtyFourthCell)
{
    // A corridor along +x walled with bit-7 cells and closed at both ends.
    for (int32_t x = 99; x <= 170; ++x) {
        Block(x, 99);
        Block(x, 101);
    }
    Block(99, 100);
    Block(170, 100);
    PathRequest request;
    ASSERT_TRUE(finder.FindPath(Centre(100, 100), Centre(169, 100), request));
    EXPECT_EQ(request.stepCount, 63);
    EXPECT_FLOAT_EQ(request.length, 63.0f);
    const Tessaly::Vector2 end = Centre(163, 100);
    EXPECT_FLOAT_EQ(request.endX, end.x);
    EXPECT_FLOAT_EQ(request.endZ, end.y);
}

TEST_F(PathFinderTest, NoPathForOneCellOrAPointOutsideTheGridAndTheRequestStaysAsItWas)
{
    struct Case {
        Tessaly::Vector2 from, to;
        const char* what;
    } cases[] = {
        {{3.1f, 3.2f}, {3.9f, 3.8f}, "one cell"},
        {{-257.5f, 0.5f}, {0.5f, 0.5f}, "start west of the grid"},
        {{0.5f, 0.5f}, {256.0f, 0.5f}, "goal east of the grid"},
        {{0.5f, 300.0f}, {0.5f, 0.5f}, "start north of the grid"},
        {{0.5f, 0.5f}, {0.5f, -257.0f}, "goal south of the grid"},
    };
    for (const Case& c : cases) {
        PathRequest request;
        request.stepCount = 5;
        request.steps[0] = 3;
        request.length = 9.0f;
        request.startX = 1.0f;
        request.endZ = 2.0f;
        EXPECT_FALSE(finder.FindPath(c.from, c.to, request)) << c.what;
        EXPECT_EQ(request.stepCount, 5) << c.what;
        EXPECT_EQ(request.steps[0], 3) << c.what;
        EXPECT_EQ(request.length, 9.0f) << c.what;
        EXPECT_EQ(request.startX, 1.0f) << c.what;
        EXPECT_EQ(request.endZ, 2.0f) << c.what;
    }
    // The last cells inside still plan.
    PathRequest request;
    EXPECT_TRUE(finder.FindPath({-255.5f, -255.5f}, {255.5f, -255.5f}, request));
    EXPECT_EQ(request.stepCount, 63);
}

TEST(PathFinderThreads, PlannersOnTwoThreadsTakeTurnsAndEachGetsItsOwnPath)
{
    NavigationGrid::Clear();
    NavigationGrid::SetPlacement(1.0f, 1.0f);
    PathFinder& finder = PathFinder::Instance();
    // Each thread plans its own straight path many times; the solver's lock keeps them apart.
    auto plan = [&finder](float z, int32_t& wrong) {
        for (int i = 0; i < 200; ++i) {
            PathRequest request;
            if (!finder.FindPath({0.5f, z}, {40.5f, z}, request) || request.stepCount != 40 ||
                request.startZ != z || request.endX != 40.5f)
                ++wrong;
        }
    };
    int32_t wrongHere = 0;
    int32_t wrongThere = 0;
    std::thread other(plan, -30.5f, std::ref(wrongThere));
    plan(30.5f, wrongHere);
    other.join();
    EXPECT_EQ(wrongHere, 0);
    EXPECT_EQ(wrongThere, 0);
    finder.ResetNodePool();
    EXPECT_EQ(finder.GetNodeCount(), 0);
}
