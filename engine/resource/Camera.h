// The scene's camera as far as scenes and the sound managers need one: an entity with six frustum
// planes, a flag saying it is a scene's camera, the box test a scene's culling runs, and a view
// matrix built from its rotation and position. The renderer's camera, which builds the planes
// from its view, takes this key later.
#pragma once
#include "engine/resource/Entity.h"
#include "engine/runtime/Matrix.h"
#include "engine/runtime/Vector.h"

#include <cstdint>

namespace Tessaly {

class Camera : public Entity {
    TESSALY_CLASS(Camera)

public:
    // Every plane enabled.
    static constexpr uint32_t kAllPlanes = 0x3F;

    const char* GetTypeName() const override { return "Camera"; }
    // The entity step, then the view matrix.
    void Update() override;

    // The view matrix: the inverse of the rotation of "Rot" with the translation "Pos" (row
    // vectors). Rebuilt by Update and UpdateViewMatrix.
    const Matrix4& GetViewMatrix() const { return m_viewMatrix; }
    void UpdateViewMatrix();

    // False as soon as one enabled plane has all eight points behind it (a*x + b*y + c*z + d < 0);
    // a box partly inside counts as visible.
    static bool BoxInFrustum(const Camera* camera, const Vector3* corners);
    // The planes BoxInFrustum tests, one bit per plane; all six by default.
    static uint32_t GetPlaneMask();
    static void SetPlaneMask(uint32_t mask);

    // Planes as (a, b, c, d); all zero (seeing everything) until set.
    Vector4 m_frustumPlanes[6] = {};
    // Set while a scene uses this camera.
    bool m_sceneCamera = false;
    Matrix4 m_viewMatrix = Matrix4::Identity;
};

} // namespace Tessaly
