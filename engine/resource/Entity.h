// Stand-in for the scene entity: only what attached entity-resource instances read of it, the
// entity kind bit, the world matrix, the transform change bits and whether it is in its scene.
// The scene subsystem replaces it with the whole entity.
#pragma once
#include "engine/resource/ILoadable.h"
#include "engine/runtime/Matrix.h"

#include <cstdint>

namespace Tessaly {

class Entity : public ILoadable {
    TESSALY_CLASS(Entity)

public:
    Entity() { flags_ |= NODE_ENTITY; }

    // True while the transform changed in this or the last transform update.
    bool TransformChanged() const { return m_pendingChanges != 0 || m_appliedChanges != 0; }

    Matrix4 m_worldMatrix = Matrix4::Identity;
    // Transform parts changed since the last update (1 position, 2 rotation, 4 scale, 255 all).
    uint8_t m_pendingChanges = 255;
    // The bits the last transform update applied.
    uint8_t m_appliedChanges = 255;
    bool m_inScene = false;
};

} // namespace Tessaly
