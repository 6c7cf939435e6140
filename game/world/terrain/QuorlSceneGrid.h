// The scene partition of the game: its cells are the tiles of the current level's terrain, and a
// cell is visible when the terrain's last culling found its tile near the camera's frustum. The
// grid has W x H / 64 cells whatever the tile size; cell 0 and the cells beyond the terrain's tile
// count are always visible. A point off the terrain gets kOffTerrain, which is never below the cell
// count, so its objects always go to the frustum test.
//
// The scene calls the passes on the main thread, writing the live objects' cells under its full
// lock; QueryBox and QueryCell may run on any thread and hold the current scene's freeze while they
// read the grid and the cells. The rest is main thread only. Inactive (every query answers cell 0
// or an empty list) until Begin.
#pragma once
#include "engine/resource/SceneTree.h"

#include <atomic>

namespace Tessaly {

class QuorlHeightmap;
class Scene;

class QuorlSceneGrid : public SceneTree {
    TESSALY_CLASS_AS(QuorlSceneGrid, "SceneTree")

public:
    static constexpr uint32_t kOffTerrain = 0xFFFFFFFFu;

    const char* GetTypeName() const override { return "QuorlSceneGrid"; }

    void Begin() override;
    void Clear() override;
    void ClearVisibility() override;
    // With a current level: resizes the cells to the terrain's W x H / 64 (marking every entity
    // for re-celling when the count changes) and copies the terrain's near tiles. Without one the
    // grid drops its cells.
    void UpdateVisibility(Camera* camera) override;
    // After Begin or a new cell count every entity of the list, else the entities whose transform
    // changed, get the cell of their world box.
    void UpdateEntities(std::vector<Entity*>& entities) override;
    void EndUpdate() override;
    uint32_t CellOfBox(const Vector3& min, const Vector3& max) const override;
    uint32_t CellOfPoint(const Vector3& point) const override;
    // The tiles the box overlaps on x and z, rows and columns clamped to the terrain.
    std::vector<Entity*> QueryBox(const Vector3& min, const Vector3& max) const override;
    std::vector<Entity*> QueryCell(uint32_t cell) const override;

    bool IsActive() const { return active_; }
    bool IsDirty() const { return dirty_; }

    // The grid of the scene manager's current scene when it is one; else null.
    static QuorlSceneGrid* OfCurrentScene();

private:
    // The current level's terrain; null without a current level.
    static QuorlHeightmap* CurrentTerrain();
    // The cell of (x, z): 0 while inactive or without a current level, kOffTerrain off the terrain.
    uint32_t CellAt(float x, float z) const;
    // The scene manager's current scene; null without one.
    static Scene* CurrentScene();
    // The scene's live objects whose cell `wanted` accepts, in list order; the caller holds the
    // scene's freeze.
    template <typename Wanted>
    static std::vector<Entity*> ObjectsWhere(Scene& scene, Wanted wanted);

    bool dirty_ = true;
    // Read by the queries on any thread.
    std::atomic<bool> active_{false};
};

} // namespace Tessaly
