// The scene partition: cells with one visibility byte each, which a scene asks before it tests an
// object against the camera. The scene makes its own partition from the class registered under
// "SceneTree" and calls it on the main thread in its update: ClearVisibility, UpdateVisibility,
// UpdateEntities for each list, EndUpdate. This base class has no cells, does nothing in its passes
// and answers cell 0 and empty lists; the world's terrain grid takes its key and fills them.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/plugins/PluginNode.h"

#include <cstdint>
#include <vector>

namespace Tessaly {

class Camera;
class Entity;

class SceneTree : public PluginNode {
    TESSALY_CLASS(SceneTree)

public:
    const char* GetTypeName() const override { return "SceneTree"; }

    // Switches the partition on; every entity's cell is worked out again at the next pass.
    virtual void Begin() {}
    // Switches the partition off and drops its cells.
    virtual void Clear() {}
    // Sets every cell's visibility byte to 0.
    virtual void ClearVisibility() {}
    // Marks the cells the camera sees.
    virtual void UpdateVisibility(Camera* camera) { (void)camera; }
    // Writes each entity's m_sceneCell; the scene holds its full lock for its live list.
    virtual void UpdateEntities(std::vector<Entity*>& entities) { (void)entities; }
    // Ends the per-frame pass.
    virtual void EndUpdate() {}
    // The cell of a world box (by its centre) and of a world point.
    virtual uint32_t CellOfBox(const Vector3& min, const Vector3& max) const
    {
        (void)min;
        (void)max;
        return 0;
    }
    virtual uint32_t CellOfPoint(const Vector3& point) const
    {
        (void)point;
        return 0;
    }
    // The current scene's live objects in the cells the box overlaps, in list order. Any thread:
    // the queries hold the current scene's freeze while they read.
    virtual std::vector<Entity*> QueryBox(const Vector3& min, const Vector3& max) const
    {
        (void)min;
        (void)max;
        return {};
    }
    // The current scene's live objects in the cell, in list order.
    virtual std::vector<Entity*> QueryCell(uint32_t cell) const
    {
        (void)cell;
        return {};
    }

    uint32_t GetCellCount() const { return m_cellCount; }
    // True when the cell's byte is not 0; the caller keeps the index below the cell count.
    bool IsCellVisible(uint32_t cell) const { return m_visibility[cell] != 0; }

protected:
    uint32_t m_cellCount = 0;
    // One byte per cell, non-zero = visible; m_cellCount bytes.
    std::vector<uint8_t> m_visibility;
};

} // namespace Tessaly
