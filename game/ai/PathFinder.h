// Stand-in for the path solver until path finding exists: the per-frame reset of its node pool
// and the two per-frame counters the level zeroes with it. Program-wide; main thread only.
#pragma once
#include <cstdint>

namespace PathFinder {

// Empties the node pool for the frame (counted) and zeroes both per-frame counters.
void ResetNodePool();
int32_t GetResetCount();
// The searches and the nodes taken this frame; the solver raises them.
int32_t GetSearchesThisFrame();
int32_t GetNodesThisFrame();
void CountSearch(int32_t nodes);

} // namespace PathFinder
