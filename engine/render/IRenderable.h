// Something a render scene draws: its render mask (the passes it takes part in), light mask and
// sort key, and the four operations the renderer calls. Stand-in until render scenes sort and
// draw: a render scene only lists renderables. Main thread only.
#pragma once
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>

namespace Tessaly {

class RenderScene;

class IRenderable {
public:
    IRenderable() = default;
    // Takes the renderable out of the render scene that still lists it.
    virtual ~IRenderable();
    IRenderable(const IRenderable&) = delete;
    IRenderable& operator=(const IRenderable&) = delete;

    virtual Matrix4 GetWorldMatrix() const = 0;
    // Draws for the renderer's current render mask and pass.
    virtual void Render() = 0;
    virtual void DrawSubset(int32_t subset) { (void)subset; }
    // The eight corners of the renderable's world box.
    virtual const Vector3* GetBoundingBox() const = 0;

    // Render-mask bits: "Default" 1, "Transparent" 2, "Additive" 8.
    uint32_t m_renderMask = 1;
    uint32_t m_lightMask = 0;
    uint64_t m_sortKey = 0;
    // The render scene listing this renderable; the scene writes it.
    RenderScene* m_scene = nullptr;
};

} // namespace Tessaly
