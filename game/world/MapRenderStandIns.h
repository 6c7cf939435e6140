// Stand-ins for what the level entity draws besides its terrain and roads, until ground meshes,
// ground quads and water exist: each call is recorded by name in one list, in call order,
// so that the order of a render pass can be read back. Main thread only.
#pragma once
#include <string>
#include <vector>

namespace MapRenderStandIns {

// "groundMeshes", "emptyGroundQuads", "water".
std::vector<std::string>& Calls();

void RenderGroundMeshes();
void EmptyGroundQuadBatches();
void RenderWater();

} // namespace MapRenderStandIns
