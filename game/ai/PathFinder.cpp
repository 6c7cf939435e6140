/*
 * Runs A* over grid cells and packs the result into step codes. FindPath turns two points into
 * cell indices and calls Solve, which pops the node of least total, gathers its neighbours into
 * scratch_ and relaxes them into the heap until the goal is popped. The state index, cached
 * neighbour lists, parent links and heap entries all name nodes by their place in nodes_, so they
 * hold good until ResetNodePool empties the pool. Searches between two resets share nodes and tell
 * their own values from older ones by the search number stamped on each node.
 */
#include "game/ai/PathFinder.h"

#include "engine/runtime/plugins/ProcessLocks.h"
#include "game/ai/NavigationGrid.h"
#include "game/ai/PathFinderGraph.h"
#include "game/ai/PathFollowing.h"

#include <algorithm>
#include <cfloat>

namespace {

PathFinder g_pathFinder(PathFinderGraph::Instance());

constexpr float kNoCost = FLT_MAX;
// The first size of the state index: room for a block of nodes at a quarter full.
constexpr uint32_t kFirstIndexSize = 4 * PathFinder::kBlockNodes;
// Children per place of the open heap: a shallow heap whose siblings share a cache line.
constexpr int32_t kHeapArity = 4;
// Step codes: a difference below this counts as none.
constexpr float kCodeEpsilon = 0.01f;

uint32_t HashState(uint32_t state)
{
    // The mask keeps the low bits, and the low bits of a product depend on the low bits of the
    // state alone: cells of one column, 512 apart, would crowd together. Folding the high bits
    // down spreads them.
    uint32_t h = state * 0x9E3779B1u;
    return h ^ (h >> 15);
}

// The step code of a move (dx, dz) between two cell centres.
uint8_t StepCode(float dx, float dz)
{
    // The product's sign tells diagonals from straight moves: (1, -1) gives -1 and code 3, (-1, 0)
    // gives 0 and falls through to code 6. Codes run from 0 at +z through 2 at +x in eighths of a
    // turn. No move at all would also read as 6.
    const float product = dx * dz;
    if (product > kCodeEpsilon)
        return dx > kCodeEpsilon ? 1 : 5;
    if (product < -kCodeEpsilon)
        return dx > kCodeEpsilon ? 3 : 7;
    if (dz > kCodeEpsilon)
        return 0;
    if (dz < -kCodeEpsilon)
        return 4;
    return dx > kCodeEpsilon ? 2 : 6;
}

void CentreOfState(uint32_t state, float& x, float& z)
{
    NavigationGrid::GetCellCentre(int32_t(state % NavigationGrid::kSide), int32_t(state / NavigationGrid::kSide), x,
                                  z);
}

} // namespace

PathFinder::PathFinder(const PathGraph& graph) : graph_(graph)
{
    nodes_.reserve(kBlockNodes);
    // Generation 0 marks an empty bucket, which works because generation_ starts at 1 and skips 0
    // when it wraps. The size must stay a power of two for the mask to work.
    index_.assign(kFirstIndexSize, IndexSlot{0, -1});
    indexMask_ = kFirstIndexSize - 1;
    cache_.resize(kCacheEntries);
    heap_.reserve(kBlockNodes);
    adjacent_.reserve(8);
    scratch_.reserve(8);
}

PathFinder& PathFinder::Instance()
{
    return g_pathFinder;
}

// ---- The node pool and its index -----------------------------------------------------------------

void PathFinder::ResetNodePool()
{
    Tessaly::ScopedLock lock(Tessaly::GetProcessLock(Tessaly::ProcessLock::PathFinder));
    nodes_.clear();
    // The cached runs hold node indices, so they must go together with the nodes.
    cacheUsed_ = 0;
    // Every bucket of the index left from before now counts as empty.
    if (++generation_ == 0) {
        std::fill(index_.begin(), index_.end(), IndexSlot{0, -1});
        generation_ = 1;
    }
}

int32_t PathFinder::Lookup(uint32_t state) const
{
    // Linear probing: a bucket of another generation ends the chain, since AddToIndex fills the
    // first such bucket and nothing is removed singly. The half-full limit guarantees such a
    // bucket exists. The generation is tested first because an old bucket's node may lie past the
    // end of nodes_.
    for (uint32_t slot = HashState(state) & indexMask_;; slot = (slot + 1) & indexMask_) {
        const IndexSlot& entry = index_[slot];
        if (entry.generation != generation_)
            return -1;
        if (nodes_[entry.node].state == state)
            return entry.node;
    }
}

void PathFinder::AddToIndex(uint32_t state, int32_t node)
{
    uint32_t slot = HashState(state) & indexMask_;
    while (index_[slot].generation == generation_)
        slot = (slot + 1) & indexMask_;
    index_[slot] = {generation_, node};
}

void PathFinder::GrowIndex()
{
    // Doubling changes the mask and so each state's home bucket, hence every node is entered
    // again.
    index_.assign(index_.size() * 2, IndexSlot{0, -1});
    indexMask_ = uint32_t(index_.size() - 1);
    for (std::size_t node = 0; node < nodes_.size(); ++node)
        AddToIndex(nodes_[node].state, int32_t(node));
}

void PathFinder::ResetForSearch(Node& node)
{
    // The neighbour count and cached run stay, as they outlive a search; order is set on Push.
    node.cost = kNoCost;
    node.estimate = kNoCost;
    node.total = kNoCost;
    node.parent = -1;
    node.search = search_;
    node.heapPlace = -1;
    node.closed = false;
}

int32_t PathFinder::Fetch(uint32_t state)
{
    int32_t node = Lookup(state);
    if (node >= 0) {
        if (nodes_[node].search != search_)
            ResetForSearch(nodes_[node]);
        return node;
    }
    // Keep the index at most half full.
    if ((nodes_.size() + 1) * 2 > index_.size())
        GrowIndex();
    node = int32_t(nodes_.size());
    Node made{};
    made.state = state;
    made.neighbourCount = -1;
    made.cacheIndex = -1;
    ResetForSearch(made);
    // This may move the whole pool, so a Node reference held across Fetch dangles; keep the index
    // instead.
    nodes_.push_back(made);
    AddToIndex(state, node);
    return node;
}

void PathFinder::GatherNeighbours(int32_t node)
{
    scratch_.clear();
    const Node& known = nodes_[node];
    // A cached run saves asking the graph, so a cell changed since then goes unnoticed here until
    // the next reset. The neighbours may still carry values of an older search.
    if (known.cacheIndex >= 0) {
        for (int32_t i = 0; i < known.neighbourCount; ++i) {
            const CacheEntry& entry = cache_[known.cacheIndex + i];
            if (nodes_[entry.node].search != search_)
                ResetForSearch(nodes_[entry.node]);
            scratch_.push_back(entry);
        }
        return;
    }
    adjacent_.clear();
    graph_.AdjacentCost(known.state, adjacent_);
    for (const StateCost& next : adjacent_)
        scratch_.push_back({Fetch(next.state), next.cost});
    // Looked up again because the Fetch calls above may have moved the pool.
    Node& expanded = nodes_[node];
    expanded.neighbourCount = int32_t(scratch_.size());
    if (cacheUsed_ + expanded.neighbourCount <= kCacheEntries) {
        expanded.cacheIndex = cacheUsed_;
        std::copy(scratch_.begin(), scratch_.end(), cache_.begin() + cacheUsed_);
        cacheUsed_ += expanded.neighbourCount;
    }
}

// ---- The search --------------------------------------------------------------------------------

int32_t PathFinder::Solve(uint32_t start, uint32_t goal, std::vector<uint32_t>& path, float& cost)
{
    lastExpansions_ = 0;
    if (start == goal)
        return kStartIsGoal;
    // A new number makes the values of all earlier searches stale at once, without touching the
    // nodes.
    ++search_;
    order_ = 0;
    heap_.clear();
    const int32_t first = Fetch(start);
    Node& origin = nodes_[first];
    origin.cost = 0.0f;
    origin.estimate = graph_.LeastCostEstimate(start, goal);
    origin.total = origin.estimate;
    Push(first);
    while (!heap_.empty()) {
        // Tested before the pop, so the goal may still be the 4097th node taken; its pop counts as
        // an expansion too.
        if (lastExpansions_ == kMaxExpansions)
            return kNoSolution;
        ++lastExpansions_;
        const int32_t current = Pop();
        // The goal counts when popped, not when first seen, as a cheaper way to it may turn up
        // while it is open.
        if (nodes_[current].state == goal) {
            BuildPath(current, path);
            cost = nodes_[current].cost;
            return kSolved;
        }
        nodes_[current].closed = true;
        GatherNeighbours(current);
        for (const CacheEntry& next : scratch_)
            if (next.cost < kNoCost)
                Relax(current, next.node, next.cost, goal);
    }
    return kNoSolution;
}

void PathFinder::Relax(int32_t from, int32_t neighbour, float stepCost, uint32_t goal)
{
    const float cost = nodes_[from].cost + stepCost;
    Node& node = nodes_[neighbour];
    const bool open = node.heapPlace >= 0;
    // An equal cost keeps the earlier parent. A node new to this search is neither open nor closed
    // and passes whatever its cost. A closed node can take a lower cost and parent below, but is
    // not opened again.
    if ((open || node.closed) && !(cost < node.cost))
        return;
    node.parent = from;
    node.cost = cost;
    node.estimate = graph_.LeastCostEstimate(node.state, goal);
    node.total = (cost == kNoCost || node.estimate == kNoCost) ? kNoCost : cost + node.estimate;
    if (open) {
        // A lower total moves it up; among equal totals it now counts as the newest, so a total
        // that rounds to the old one may move it down instead.
        node.order = order_++;
        // The heap compares its own copies of total and order, so both must change along with the
        // node.
        heap_[node.heapPlace].total = node.total;
        heap_[node.heapPlace].order = node.order;
        SiftUp(node.heapPlace);
        // SiftUp may have moved the node, so its place is read afresh.
        SiftDown(nodes_[neighbour].heapPlace);
    } else if (!node.closed) {
        Push(neighbour);
    }
}

void PathFinder::BuildPath(int32_t goalNode, std::vector<uint32_t>& path) const
{
    path.clear();
    // The start has parent -1, which ends the walk; the states come out goal first.
    for (int32_t node = goalNode; node >= 0; node = nodes_[node].parent)
        path.push_back(nodes_[node].state);
    std::reverse(path.begin(), path.end());
}

// ---- The open list -----------------------------------------------------------------------------

bool PathFinder::Before(const HeapEntry& a, const HeapEntry& b)
{
    // Orders are unique within a search, so ties always break the same way.
    return a.total < b.total || (a.total == b.total && a.order < b.order);
}

void PathFinder::PlaceInHeap(int32_t place, const HeapEntry& entry)
{
    heap_[place] = entry;
    nodes_[entry.node].heapPlace = place;
}

void PathFinder::Push(int32_t node)
{
    Node& pushed = nodes_[node];
    pushed.order = order_++;
    heap_.push_back({pushed.total, pushed.order, node});
    pushed.heapPlace = int32_t(heap_.size()) - 1;
    SiftUp(int32_t(heap_.size()) - 1);
}

int32_t PathFinder::Pop()
{
    const int32_t front = heap_.front().node;
    nodes_[front].heapPlace = -1;
    // Copied before pop_back; when it was the front itself, the heap is now empty and nothing
    // needs placing.
    const HeapEntry last = heap_.back();
    heap_.pop_back();
    if (!heap_.empty()) {
        PlaceInHeap(0, last);
        SiftDown(0);
    }
    return front;
}

void PathFinder::SiftUp(int32_t place)
{
    // The entry is held aside while parents slide down into the gap. The parent of place 6 is (6 -
    // 1) / 4 = 1.
    const HeapEntry entry = heap_[place];
    while (place > 0) {
        const int32_t parent = (place - 1) / kHeapArity;
        if (!Before(entry, heap_[parent]))
            break;
        PlaceInHeap(place, heap_[parent]);
        place = parent;
    }
    PlaceInHeap(place, entry);
}

void PathFinder::SiftDown(int32_t place)
{
    const HeapEntry entry = heap_[place];
    const int32_t count = int32_t(heap_.size());
    for (;;) {
        // Children of place 2 are 9 to 12; the last group may be shorter.
        const int32_t first = place * kHeapArity + 1;
        if (first >= count)
            break;
        int32_t child = first;
        const int32_t last = std::min(first + kHeapArity, count);
        for (int32_t other = first + 1; other < last; ++other)
            if (Before(heap_[other], heap_[child]))
                child = other;
        if (!Before(heap_[child], entry))
            break;
        PlaceInHeap(place, heap_[child]);
        place = child;
    }
    PlaceInHeap(place, entry);
}

// ---- World points ------------------------------------------------------------------------------

bool PathFinder::FindPath(const Tessaly::Vector2& from, const Tessaly::Vector2& to, PathRequest& request)
{
    // Held to the end, since path_, the pool and the heap are shared by all callers.
    Tessaly::ScopedLock lock(Tessaly::GetProcessLock(Tessaly::ProcessLock::PathFinder));
    const int32_t start = NavigationGrid::GetCellIndex(from.x, from.y);
    const int32_t goal = NavigationGrid::GetCellIndex(to.x, to.y);
    if (start == NavigationGrid::kOutsideGrid || goal == NavigationGrid::kOutsideGrid)
        return false;
    float cost = 0.0f;
    if (Solve(uint32_t(start), uint32_t(goal), path_, cost) != kSolved || path_.empty())
        return false;
    const float cellSize = NavigationGrid::GetCellSize();
    // The limit counts cells, start included: three cells make two steps.
    const int32_t steps = std::min<int32_t>(int32_t(path_.size()), PathRequest::kMaxSteps) - 1;
    float x = 0.0f;
    float z = 0.0f;
    // The path starts at the centre of the start cell, not at `from`.
    CentreOfState(path_[0], x, z);
    request.startX = request.endX = x;
    request.startZ = request.endZ = z;
    request.stepCount = steps;
    request.length = 0.0f;
    request.cellSize = cellSize;
    for (int32_t i = 0; i < steps; ++i) {
        float nextX = 0.0f;
        float nextZ = 0.0f;
        CentreOfState(path_[i + 1], nextX, nextZ);
        const uint8_t code = StepCode(nextX - x, nextZ - z);
        x = nextX;
        z = nextZ;
        request.steps[i] = code;
        // Ground distance, without the cell costs that Solve adds up.
        request.length += PathStepLength(code, cellSize);
        const Tessaly::Vector2 direction = PathStepDirection(code);
        // The end point follows the kept steps, so a cut path ends where its last step does.
        request.endX += direction.x * cellSize;
        request.endZ += direction.y * cellSize;
    }
    return true;
}
