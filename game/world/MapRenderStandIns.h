// Stand-ins for what the level entity draws and clears besides its terrain, until roads, ground
// meshes, ground quads and water exist: each call is recorded by name in one list, in call order,
// so that the order of a render pass can be read back. Main thread only.
#pragma once
#include <string>
#include <vector>

namespace MapRenderStandIns {

// "terrain", "roads", "groundMeshes", "emptyGroundQuads", "water", "clearRoads".
std::vector<std::string>& Calls();

void RenderMapRoads();
void ClearRoadList();
void RenderGroundMeshes();
void EmptyGroundQuadBatches();
void RenderWater();

} // namespace MapRenderStandIns
