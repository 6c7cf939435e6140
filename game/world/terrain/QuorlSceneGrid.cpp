/*
 * Sorts a scene's entities by the terrain tile under the centre of their world box, and answers
 * which entities belong to a box or a cell. Begin marks the grid dirty; in each pass
 * UpdateVisibility sizes the cells and may mark it dirty again, UpdateEntities then writes
 * m_sceneCell, and EndUpdate clears the mark, so it has to run last. The queries read those stored
 * cells and do not compute entity boxes again.
 */
#include "game/world/terrain/QuorlSceneGrid.h"

#include "engine/resource/Entity.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Profiler.h"
#include "game/world/terrain/QuorlHeightmap.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace Tessaly {
namespace {

// The world box of an entity's current corners.
void EntityWorldBox(const Entity& entity, Vector3& min, Vector3& max)
{
    Vector3 corners[8];
    entity.GetCurrentWorldCorners(corners);
    // Starting from a real corner keeps the world origin out of the box.
    min = max = corners[0];
    for (const Vector3& c : corners) {
        min = {std::min(min.x, c.x), std::min(min.y, c.y), std::min(min.z, c.z)};
        max = {std::max(max.x, c.x), std::max(max.y, c.y), std::max(max.z, c.z)};
    }
}

// The tile row or column of a coordinate measured from the terrain's edge, clamped to [0, tiles).
int64_t ClampedTile(float fromEdge, float tileSize, uint32_t tiles)
{
    const float tile = std::floor(fromEdge / tileSize);
    // The negated test also sends NaN to tile 0. The cap at 1.0e9 keeps the cast to int64_t
    // defined for huge inputs. With tileSize 32 and 4 tiles, 130 gives floor(4.06) = 4, clamped to
    // 3. Zero tiles would give -1, so QueryBox returns before that case.
    if (!(tile >= 0.0f))
        return 0;
    return std::min<int64_t>(int64_t(std::min(tile, 1.0e9f)), int64_t(tiles) - 1);
}

} // namespace

QuorlSceneGrid* QuorlSceneGrid::OfCurrentScene()
{
    Scene* scene = CurrentScene();
    return scene ? dynamic_cast<QuorlSceneGrid*>(scene->GetSceneTree()) : nullptr;
}

QuorlHeightmap* QuorlSceneGrid::CurrentTerrain()
{
    ITerrainSource* level = ITerrainSource::Current();
    return level ? level->GetTerrain() : nullptr;
}

void QuorlSceneGrid::Begin()
{
    active_ = true;
    dirty_ = true;
}

void QuorlSceneGrid::Clear()
{
    active_ = false;
    m_cellCount = 0;
    m_visibility.clear();
    m_visibility.shrink_to_fit();
}

void QuorlSceneGrid::ClearVisibility()
{
    std::fill(m_visibility.begin(), m_visibility.end(), uint8_t(0));
}

void QuorlSceneGrid::UpdateVisibility(Camera* camera)
{
    (void)camera;
    TESSALY_PROFILE_SCOPE("Tessaly::QuorlSceneGrid::UpdateVisibility");
    if (!active_)
        return;
    QuorlHeightmap* terrain = CurrentTerrain();
    // Without a level no cell is known: every object goes to the frustum test, none is hidden by
    // the bytes of an earlier level.
    const uint32_t count = terrain ? uint32_t(uint64_t(terrain->GetCellsX()) * terrain->GetCellsZ() / 64) : 0;
    // Without a terrain the count is 0, so this also empties the bytes. With one, 512 x 512 cells
    // give 4096 bytes.
    if (count != m_cellCount) {
        m_cellCount = count;
        m_visibility.assign(count, uint8_t(0));
        dirty_ = true;
    }
    if (!terrain)
        return;
    const std::vector<bool>& near = terrain->GetNearTiles();
    // The size test must stay ahead of near[i], because there can be more cells than tiles.
    for (uint32_t i = 0; i < m_cellCount; ++i)
        m_visibility[i] = (i == 0 || i >= near.size() || near[i]) ? 1 : 0;
}

void QuorlSceneGrid::UpdateEntities(std::vector<Entity*>& entities)
{
    TESSALY_PROFILE_SCOPE("Tessaly::QuorlSceneGrid::UpdateEntities");
    if (!active_)
        return;
    Vector3 min, max;
    for (Entity* entity : entities) {
        // While dirty, entities that stand still need a new cell too, as their old number may
        // belong to another tile layout.
        if (!dirty_ && !entity->TransformChanged())
            continue;
        EntityWorldBox(*entity, min, max);
        entity->m_sceneCell = CellOfBox(min, max);
    }
}

void QuorlSceneGrid::EndUpdate()
{
    dirty_ = false;
}

uint32_t QuorlSceneGrid::CellAt(float x, float z) const
{
    QuorlHeightmap* terrain = active_ ? CurrentTerrain() : nullptr;
    if (!terrain)
        return 0;
    const float width = float(terrain->GetCellsX()), depth = float(terrain->GetCellsZ());
    // World (0, 0) is the middle of the terrain. With 512 cells, x = -256 gives 0, the first valid
    // position, and x = 256 gives 512, already off.
    const float fromWest = x + float(terrain->GetCellsX() / 2), fromSouth = z + float(terrain->GetCellsZ() / 2);
    // Written as a negation so that NaN coordinates also count as off the terrain.
    if (!(fromWest >= 0.0f && fromWest < width && fromSouth >= 0.0f && fromSouth < depth))
        return kOffTerrain;
    return terrain->GetTileIndex(x, z);
}

uint32_t QuorlSceneGrid::CellOfBox(const Vector3& min, const Vector3& max) const
{
    return CellAt((min.x + max.x) * 0.5f, (min.z + max.z) * 0.5f);
}

uint32_t QuorlSceneGrid::CellOfPoint(const Vector3& point) const
{
    return CellAt(point.x, point.z);
}

Scene* QuorlSceneGrid::CurrentScene()
{
    SceneManager* scenes = SceneManager::Instance();
    return scenes ? scenes->GetCurrentScene() : nullptr;
}

template <typename Wanted>
std::vector<Entity*> QuorlSceneGrid::ObjectsWhere(Scene& scene, Wanted wanted)
{
    std::vector<Entity*> found;
    for (Entity* object : scene.GetObjects())
        if (wanted(object->m_sceneCell))
            found.push_back(object);
    return found;
}

std::vector<Entity*> QuorlSceneGrid::QueryBox(const Vector3& min, const Vector3& max) const
{
    Scene* scene = CurrentScene();
    if (!scene)
        return {};
    // Taken before the grid state is read and held until the result is built, so the cells can't
    // change during the scan.
    ScopedFreeze freeze(*scene);
    QuorlHeightmap* terrain = active_ ? CurrentTerrain() : nullptr;
    if (!terrain || terrain->GetTilesX() == 0 || terrain->GetTilesZ() == 0)
        return {};
    // At least 1, so ClampedTile never divides by zero.
    const float tileSize = float(std::max(QuorlHeightmap::TileSize(), 1u));
    const float halfX = float(terrain->GetCellsX() / 2), halfZ = float(terrain->GetCellsZ() / 2);
    // A box wholly beside the terrain overlaps no tile.
    if (max.x < -halfX || max.z < -halfZ || min.x >= float(terrain->GetCellsX()) - halfX ||
        min.z >= float(terrain->GetCellsZ()) - halfZ)
        return {};
    const uint32_t tilesX = terrain->GetTilesX(), tilesZ = terrain->GetTilesZ();
    // Both ends are inclusive. With 512 cells and tile size 32, x from -10 to 40 becomes 246 to
    // 296, columns 7 to 9. Tiles are numbered row by row, which has to agree with GetTileIndex,
    // the source of the stored cells.
    const int64_t row0 = ClampedTile(min.z + halfZ, tileSize, tilesZ), row1 = ClampedTile(max.z + halfZ, tileSize, tilesZ);
    const int64_t col0 = ClampedTile(min.x + halfX, tileSize, tilesX), col1 = ClampedTile(max.x + halfX, tileSize, tilesX);
    std::set<uint32_t> tiles;
    for (int64_t row = row0; row <= row1; ++row)
        for (int64_t column = col0; column <= col1; ++column)
            tiles.insert(uint32_t(row * tilesX + column));
    return ObjectsWhere(*scene, [&tiles](uint32_t cell) { return tiles.count(cell) != 0; });
}

std::vector<Entity*> QuorlSceneGrid::QueryCell(uint32_t cell) const
{
    Scene* scene = CurrentScene();
    if (!scene)
        return {};
    ScopedFreeze freeze(*scene);
    if (!active_)
        return {};
    // Passing kOffTerrain lists the entities whose centre was off the terrain.
    return ObjectsWhere(*scene, [cell](uint32_t own) { return own == cell; });
}

} // namespace Tessaly
