// Which terrain tiles a camera sees: a culling pass tests every tile's box against the camera's six
// planes into a process-wide scratch (strict: inside the frustum; near: inside it once the box is
// widened by a tile on each side in x and z and raised by 8) and sets the pending flag; the draw
// copies a pending result into the terrain's bit vectors and clears the flag. A second culling pass
// before that copy does nothing. The scratch is sized from the terrain it last culled.
// Main thread only: one terrain culls and draws at a time.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <vector>

namespace Tessaly {

// The lowest and highest height of a tile.
struct TileHeightRange {
    float min, max;
};

// What the culling needs of a terrain: tiles of tileSize cells, tilesX x tilesZ of them over
// W x H cells centred on the origin, and one height range per tile (row by row).
struct TileGrid {
    uint32_t tileSize = 0;
    uint32_t tilesX = 0;
    uint32_t tilesZ = 0;
    uint32_t cellsX = 0;
    uint32_t cellsZ = 0;
};

// The box of tile (row, column); y from `range`.
void GetTileBox(const TileGrid& grid, uint32_t row, uint32_t column, const TileHeightRange& range, Vector3& min,
                Vector3& max);
// The eight corners of a box in the renderable corner order: x fastest, then y, then z.
void BoxCorners(const Vector3& min, const Vector3& max, Vector3* corners);
// False when, for one of the six planes (a, b, c, d), every corner has a x + b y + c z + d < 0.
bool TileBoxVisible(const Vector4* planes, const Vector3& min, const Vector3& max);

// Nothing without ranges (fewer than tilesX x tilesZ) or while a result is pending; else fills
// the scratch and sets the pending flag.
void TestTilesAgainstFrustum(const Vector4* planes, const TileGrid& grid, const std::vector<TileHeightRange>& ranges);
// Resizes both vectors to tilesZ x tilesX bits (new bits clear); with a pending result of the same
// tile counts copies it (bit row x tilesX + column) and clears the flag. Else the vectors keep
// their bits.
void CopyTileVisibility(uint32_t tilesZ, uint32_t tilesX, std::vector<bool>& visibleTiles,
                        std::vector<bool>& nearTiles);
bool TileVisibilityPending();
// Tests only: drops a pending result.
void ClearTileVisibilityPending();

} // namespace Tessaly
