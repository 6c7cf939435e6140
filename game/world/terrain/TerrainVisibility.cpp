/*
 * Culls tiles in two steps that share one static scratch: TestTilesAgainstFrustum fills it and
 * raises the pending flag, and CopyTileVisibility takes the bytes out and lowers it. Each tile's
 * box comes from GetTileBox and goes through TileBoxVisible, once as it is and, if that fails,
 * once enlarged. The copy has to run between two passes, since a pass that finds the flag raised
 * keeps the older result, even if the planes have changed.
 */
#include "game/world/terrain/TerrainVisibility.h"

namespace Tessaly {
namespace {

constexpr float kNearRaise = 8.0f;

// The last culling pass's bytes, one row of strict bytes then one of near bytes per tile row.
struct VisibilityScratch {
    uint32_t tilesX = 0;
    uint32_t tilesZ = 0;
    std::vector<uint8_t> bytes;
    bool pending = false;
};

VisibilityScratch& Scratch()
{
    static VisibilityScratch scratch;
    return scratch;
}

bool CornerOutside(const Vector4& plane, float x, float y, float z)
{
    return plane.x * x + plane.y * y + plane.z * z + plane.w < 0.0f;
}

} // namespace

void GetTileBox(const TileGrid& grid, uint32_t row, uint32_t column, const TileHeightRange& range, Vector3& min,
                Vector3& max)
{
    // The halving is done on integers, so an odd cell count rounds down. With 16 cells and tiles
    // of 8, column 0 spans x -8 to 0 and column 1 spans 0 to 8.
    min.x = -float(grid.cellsX / 2) + float(column * grid.tileSize);
    min.z = -float(grid.cellsZ / 2) + float(row * grid.tileSize);
    max.x = min.x + float(grid.tileSize);
    max.z = min.z + float(grid.tileSize);
    min.y = range.min;
    max.y = range.max;
}

void BoxCorners(const Vector3& min, const Vector3& max, Vector3* corners)
{
    // The bits of i pick the sides: corner 5 (binary 101) takes max x, min y and max z.
    for (int i = 0; i < 8; ++i)
        corners[i] = {i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z};
}

bool TileBoxVisible(const Vector4* planes, const Vector3& min, const Vector3& max)
{
    for (int p = 0; p < 6; ++p) {
        // One plane must have all eight corners outside to reject the box. A box near a frustum
        // edge, with some corners behind one plane and the rest behind another, therefore still
        // counts as visible: the test errs towards keeping tiles.
        const Vector4& plane = planes[p];
        bool allOutside = true;
        for (int i = 0; i < 8 && allOutside; ++i)
            allOutside = CornerOutside(plane, i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z);
        if (allOutside)
            return false;
    }
    return true;
}

void TestTilesAgainstFrustum(const Vector4* planes, const TileGrid& grid, const std::vector<TileHeightRange>& ranges)
{
    VisibilityScratch& scratch = Scratch();
    const std::size_t tiles = std::size_t(grid.tilesX) * grid.tilesZ;
    if (tiles == 0 || ranges.size() < tiles || scratch.pending)
        return;
    scratch.pending = true;
    scratch.tilesX = grid.tilesX;
    scratch.tilesZ = grid.tilesZ;
    scratch.bytes.assign(tiles * 2, 0);
    const float widen = float(grid.tileSize);
    for (uint32_t row = 0; row < grid.tilesZ; ++row) {
        // Each tile row takes 2 * tilesX bytes. With tilesX 4, row 1 has its strict bytes at 8 to
        // 11 and its near bytes at 12 to 15.
        uint8_t* strict = scratch.bytes.data() + std::size_t(row) * 2 * grid.tilesX;
        uint8_t* nearby = strict + grid.tilesX;
        for (uint32_t column = 0; column < grid.tilesX; ++column) {
            Vector3 min, max;
            GetTileBox(grid, row, column, ranges[std::size_t(row) * grid.tilesX + column], min, max);
            strict[column] = TileBoxVisible(planes, min, max) ? 1 : 0;
            // The enlarged box contains the strict one, so a visible tile is near as well and
            // needs no second test.
            if (strict[column]) {
                nearby[column] = 1;
                continue;
            }
            min.x -= widen, min.z -= widen;
            max.x += widen, max.z += widen;
            max.y += kNearRaise;
            nearby[column] = TileBoxVisible(planes, min, max) ? 1 : 0;
        }
    }
}

void CopyTileVisibility(uint32_t tilesZ, uint32_t tilesX, std::vector<bool>& visibleTiles, std::vector<bool>& nearTiles)
{
    const std::size_t bits = std::size_t(tilesZ) * tilesX;
    visibleTiles.resize(bits, false);
    nearTiles.resize(bits, false);
    VisibilityScratch& scratch = Scratch();
    if (!scratch.pending)
        return;
    scratch.pending = false;
    // The flag is already lowered here, so a result for other tile counts is dropped for good, not
    // kept for a later copy.
    if (scratch.tilesX != tilesX || scratch.tilesZ != tilesZ)
        return;
    for (uint32_t row = 0; row < tilesZ; ++row) {
        const uint8_t* strict = scratch.bytes.data() + std::size_t(row) * 2 * tilesX;
        for (uint32_t column = 0; column < tilesX; ++column) {
            visibleTiles[std::size_t(row) * tilesX + column] = strict[column] != 0;
            nearTiles[std::size_t(row) * tilesX + column] = strict[tilesX + column] != 0;
        }
    }
}

bool TileVisibilityPending()
{
    return Scratch().pending;
}

void ClearTileVisibilityPending()
{
    Scratch().pending = false;
}

} // namespace Tessaly
