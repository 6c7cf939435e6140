// The priority sort of the plug-in list: an unstable introspective sort whose order among plug-ins
// of equal priority is fixed (the life cycle depends on it).
#pragma once
#include "engine/runtime/plugins/PluginNode.h"

#include <vector>

namespace Tessaly {

// a.priority < b.priority.
bool PluginPriorityLess(const PluginRecord* a, const PluginRecord* b);
void SortPluginList(std::vector<PluginRecord*>& list);

} // namespace Tessaly
