// The program's A* search over a PathGraph (the navigation grid), made for many small searches a
// frame: nodes come from a pool that only the per-frame ResetNodePool empties, each node keeps its
// neighbour list in a shared cache for the rest of the frame, and every search stops after 4097
// expansions. FindPath plans between two world points and writes the compact path (a start point
// and up to 63 one-cell step codes) into a PathRequest.
//
// One global instance (Instance) over the global PathFinderGraph, built before main runs. FindPath
// and ResetNodePool hold the process lock ProcessLock::PathFinder throughout, so any thread may
// call them; Solve is for a caller that holds that lock, or a solver of its own.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "game/ai/PathGraph.h"
#include "game/ai/PathRequest.h"

#include <cstdint>
#include <vector>

class PathFinder {
public:
    // Results of Solve.
    enum SolveResult : int32_t { kSolved = 0, kNoSolution = 1, kStartIsGoal = 2 };
    static constexpr int32_t kBlockNodes = 4096;
    static constexpr int32_t kCacheEntries = 32768;
    static constexpr int32_t kMaxExpansions = 4097;

    // Bound to `graph` for its whole life; the first block of nodes is made here.
    explicit PathFinder(const PathGraph& graph);
    PathFinder(const PathFinder&) = delete;
    PathFinder& operator=(const PathFinder&) = delete;

    // The program's solver over PathFinderGraph::Instance().
    static PathFinder& Instance();

    // The cheapest path from start to goal, both included, and its cost. kStartIsGoal leaves path
    // and cost untouched; kNoSolution when the goal cannot be reached within 4097 expansions.
    int32_t Solve(uint32_t start, uint32_t goal, std::vector<uint32_t>& path, float& cost);
    // Plans from one world point (x, z) to another and writes the compact path into the request
    // (steps, length, cell size, start and end points; not its flags or solve time). False, and the
    // request untouched, when either point lies outside the grid, both lie in one cell, or no path
    // is found. A longer path is cut to its first 63 steps.
    bool FindPath(const Tessaly::Vector2& from, const Tessaly::Vector2& to, PathRequest& request);
    // Makes every node free again and empties the neighbour cache: the map calls it once a frame.
    // The pool keeps its memory for the next frame.
    void ResetNodePool();

    // Nodes taken since the last reset.
    int32_t GetNodeCount() const { return int32_t(nodes_.size()); }
    // Expansions of the last search.
    int32_t GetLastExpansions() const { return lastExpansions_; }

private:
    struct Node {
        uint32_t state;
        float cost;
        float estimate;
        float total;
        int32_t parent;
        uint32_t search;
        // -1 until known.
        int32_t neighbourCount;
        // The node's run in the neighbour cache; -1 when not cached.
        int32_t cacheIndex;
        // Place in the open heap; -1 when not open.
        int32_t heapPlace;
        // When it entered the open list (or its cost last dropped): equal totals pop oldest first.
        uint32_t order;
        bool closed;
    };
    struct CacheEntry {
        int32_t node;
        float cost;
    };
    // A place of the open heap, with the node's sort key beside it.
    struct HeapEntry {
        float total;
        uint32_t order;
        int32_t node;
    };
    // One bucket of the state index; a bucket of an older reset counts as empty.
    struct IndexSlot {
        uint32_t generation;
        int32_t node;
    };

    // The node of the state for this search: made, or found and reset when an older search left it.
    int32_t Fetch(uint32_t state);
    int32_t Lookup(uint32_t state) const;
    void AddToIndex(uint32_t state, int32_t node);
    void GrowIndex();
    void ResetForSearch(Node& node);
    // The node's neighbours into scratch_, from its cached run or from the graph (then cached when
    // the run fits).
    void GatherNeighbours(int32_t node);
    // Opens or improves the neighbour reached from `from` at `cost`.
    void Relax(int32_t from, int32_t neighbour, float stepCost, uint32_t goal);
    void BuildPath(int32_t goalNode, std::vector<uint32_t>& path) const;

    // The open list: a four-ary heap ordered by total, then by order.
    static bool Before(const HeapEntry& a, const HeapEntry& b);
    void Push(int32_t node);
    int32_t Pop();
    void SiftUp(int32_t place);
    void SiftDown(int32_t place);
    void PlaceInHeap(int32_t place, const HeapEntry& entry);

    const PathGraph& graph_;
    std::vector<Node> nodes_;
    std::vector<IndexSlot> index_;
    uint32_t indexMask_ = 0;
    uint32_t generation_ = 1;
    std::vector<CacheEntry> cache_;
    int32_t cacheUsed_ = 0;
    uint32_t search_ = 0;
    uint32_t order_ = 0;
    std::vector<HeapEntry> heap_;
    std::vector<StateCost> adjacent_;
    std::vector<CacheEntry> scratch_;
    std::vector<uint32_t> path_;
    int32_t lastExpansions_ = 0;
};
