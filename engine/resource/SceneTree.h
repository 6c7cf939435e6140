// The scene partition: cells with one visibility byte each, which a scene asks before it tests an
// object against the camera. This base class has no cells and does nothing in its passes; the
// world's terrain grid takes its key and fills them.
#pragma once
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

    // Sets every cell's visibility byte to 0.
    virtual void ClearVisibility() {}
    // Marks the cells the camera sees.
    virtual void UpdateVisibility(Camera* camera) { (void)camera; }
    // Writes each entity's m_sceneCell.
    virtual void UpdateEntities(std::vector<Entity*>& entities) { (void)entities; }
    // Ends the per-frame pass.
    virtual void EndUpdate() {}

    uint32_t GetCellCount() const { return m_cellCount; }
    // True when the cell's byte is not 0; the caller keeps the index below the cell count.
    bool IsCellVisible(uint32_t cell) const { return m_visibility[cell] != 0; }

protected:
    uint32_t m_cellCount = 0;
    // One byte per cell, non-zero = visible; m_cellCount bytes.
    std::vector<uint8_t> m_visibility;
};

} // namespace Tessaly
