// Stand-in for what the level entity draws besides its terrain, roads and ground quads, until water
// exists: each call is recorded by name in one list, in call order, so that the order of a render
// pass can be read back. Main thread only.
#pragma once
#include <string>
#include <vector>

namespace MapRenderStandIns {

// "water".
std::vector<std::string>& Calls();

void RenderWater();

} // namespace MapRenderStandIns
