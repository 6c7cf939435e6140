#include "game/ai/PathFinder.h"

namespace PathFinder {
namespace {

int32_t g_resets = 0;
int32_t g_searches = 0;
int32_t g_nodes = 0;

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

} // namespace PathFinder
