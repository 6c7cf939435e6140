// The base of drawable resource instances (meshes, models, particles, heightmaps): a transformable
// instance that a render scene can list, drawn with the instance's world matrix and culled by its
// eight world corners, which the instance keeps up to date with each new world matrix. Drawing
// itself (Render, RenderGeometry) is the derived classes'.
#pragma once
#include "engine/render/IRenderable.h"
#include "engine/resource/EntityResource.h"

namespace Tessaly {

class RenderableEntityResourceInstance : public TransformableEntityResourceInstance, public IRenderable {
    TESSALY_ABSTRACT_CLASS(RenderableEntityResourceInstance)

public:
    // The instance's world matrix.
    Matrix4& GetWorldMatrix(Matrix4& out) const override;
    const Vector3* GetBoundingCorners() const override { return m_worldCorners; }
    // Copies the eight world corners (24 floats) to `out`.
    void CopyBoundingCorners(Vector3* out) const;
    // When the flag changes: adds the instance to the renderer's main render scene (sorted by the
    // master's serial number) or takes it out of the scene it is in; then keeps the flag.
    void SetInRenderScene(bool inScene);
    bool IsInRenderScene() const { return inRenderScene_; }
    // Lists the instance in the renderer's main render scene (sorted by the master's serial number)
    // unless a scene lists it already; the in-scene flag is left alone.
    void JoinMainRenderScene();
    // Takes the instance out of the scene that lists it, if any; the in-scene flag is left alone.
    void LeaveRenderScene();

private:
    bool inRenderScene_ = false;
};

} // namespace Tessaly
