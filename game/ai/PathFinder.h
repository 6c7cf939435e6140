// Stand-in for the path solver until path finding exists: the per-frame reset of its node pool,
// the two per-frame counters the level zeroes with it, and FindPath, which records each call and
// finds no path. Program-wide; the reset and counters on the main thread, FindPath on any thread.
#pragma once
#include "game/ai/PathRequest.h"

#include <cstdint>
#include <vector>

namespace PathFinder {

// Empties the node pool for the frame (counted) and zeroes both per-frame counters.
void ResetNodePool();
int32_t GetResetCount();
// The searches and the nodes taken this frame; the solver raises them.
int32_t GetSearchesThisFrame();
int32_t GetNodesThisFrame();
void CountSearch(int32_t nodes);

// One FindPath call as the stand-in records it.
struct FindPathCall {
    float fromX, fromZ, toX, toZ;
    PathRequest* request;
};
// Records the call and answers false (no path); the record is left as it is.
bool FindPath(float fromX, float fromZ, float toX, float toZ, PathRequest& request);
std::vector<FindPathCall> GetFindPathCalls();
void ClearFindPathCalls();

} // namespace PathFinder
