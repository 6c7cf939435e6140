#include "game/ai/PathFinder.h"

#include <mutex>

namespace PathFinder {
namespace {

int32_t g_resets = 0;
int32_t g_searches = 0;
int32_t g_nodes = 0;
std::mutex g_callLock;
std::vector<FindPathCall> g_calls;

} // namespace

void ResetNodePool()
{
    ++g_resets;
    g_searches = 0;
    g_nodes = 0;
}

int32_t GetResetCount()
{
    return g_resets;
}

int32_t GetSearchesThisFrame()
{
    return g_searches;
}

int32_t GetNodesThisFrame()
{
    return g_nodes;
}

void CountSearch(int32_t nodes)
{
    ++g_searches;
    g_nodes += nodes;
}

bool FindPath(float fromX, float fromZ, float toX, float toZ, PathRequest& request)
{
    std::lock_guard<std::mutex> lock(g_callLock);
    g_calls.push_back({fromX, fromZ, toX, toZ, &request});
    return false;
}

std::vector<FindPathCall> GetFindPathCalls()
{
    std::lock_guard<std::mutex> lock(g_callLock);
    return g_calls;
}

void ClearFindPathCalls()
{
    std::lock_guard<std::mutex> lock(g_callLock);
    g_calls.clear();
}

} // namespace PathFinder
