// Something a render scene draws: its render mask (the passes it takes part in), light mask, sort
// key and the render scene that lists it, and the four operations the renderer calls.
//
// Owners add their renderables to a render scene when they become visible and remove them before
// they are destroyed; a renderable destroyed while listed logs an ERROR and leaves its scene.
// A renderable is listed in one scene at most. Scene and the scene's index are written only by
// the scene, under its lock.
#pragma once
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Vector.h"

#include <atomic>
#include <cstdint>

namespace Tessaly {

class RenderScene;

class IRenderable {
public:
    IRenderable() = default;
    // Takes the renderable out of the render scene that still lists it, with an ERROR line.
    virtual ~IRenderable();
    IRenderable(const IRenderable&) = delete;
    IRenderable& operator=(const IRenderable&) = delete;

    // Fills `out` with the world matrix and returns it.
    virtual Matrix4& GetWorldMatrix(Matrix4& out) const = 0;
    // Draws the object with its own material and states, for the renderer's current Mask.
    virtual void Render() = 0;
    // Draws part `index` of the geometry with whatever states are set (a material calls it back).
    virtual void RenderGeometry(int32_t index) = 0;
    // The eight world-space corners of the bounding box.
    virtual const Vector3* GetBoundingCorners() const = 0;

    // Render-mask bits: "Default" 1, "Transparent" 2, "Additive" 8.
    uint32_t RenderMask = 1;
    // The light groups that light it.
    uint32_t LightMask = 1;
    // Draw order within a scene, ascending.
    uint64_t SortKey = 0;
    // The render scene listing this renderable, or null.
    std::atomic<RenderScene*> Scene{nullptr};

private:
    friend class RenderScene;
    // Position in the scene's list, kept by the scene for constant-time removal.
    uint32_t m_sceneIndex = 0;
};

} // namespace Tessaly
