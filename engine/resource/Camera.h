// The entity through which a scene is seen: its view from its transform, a left-handed perspective
// projection (depth 0..1, vertical field of view in degrees, row vectors p x M), the world point
// under the mouse cursor, a flag saying it is a scene's camera and the box test a scene's culling
// runs against six frustum planes. The automatic aspect and the cursor's pixel area are the
// renderer's back-buffer size, or the application's client size while no renderer is registered.
// Main thread only, but for the plane mask.
#pragma once
#include "engine/resource/Entity.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>

namespace Tessaly {

class Camera : public Entity {
    TESSALY_CLASS(Camera)

public:
    // Every plane enabled.
    static constexpr uint32_t kAllPlanes = 0x3F;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Camera"; }
    // The entity step, then the projection when it changed, then the view matrix.
    void Update() override;

    // The view matrix: the inverse of the rotation of "Rot" with the translation "Pos" (row
    // vectors). Rebuilt by Update and UpdateViewMatrix.
    const Matrix4& GetViewMatrix() const { return m_viewMatrix; }
    void UpdateViewMatrix();
    // The projection of "Fov", "Aspect", "zNear" and "zFar"; rebuilt by Update and
    // UpdateProjection while ProjectionDirty is set. Only the perspective form (Fov > 0) exists:
    // a Fov of 0 or less keeps the previous projection.
    const Matrix4& GetProjectionMatrix() const { return m_projection; }
    void UpdateProjection();
    // Width over height when "Aspect" is 0: of the back buffer or client size, 4/3 without one.
    float GetEffectiveAspect() const;

    // The world point on the far plane under the mouse cursor (the input's position over the
    // back buffer or client size); the projection is rebuilt first when it changed. Nothing
    // without `out`, without a camera, without the input plug-in or without a size.
    static void ScreenToWorld(Camera* camera, Vector3* out);
    // The world point on the far plane under pixel (x, y) of a `width` x `height` view, through the
    // current projection and view.
    Vector3 PixelToWorld(float x, float y, float width, float height) const;

    // False as soon as one enabled plane has all eight points behind it (a*x + b*y + c*z + d < 0);
    // a box partly inside counts as visible.
    static bool BoxInFrustum(const Camera* camera, const Vector3* corners);
    // The planes BoxInFrustum tests, one bit per plane; all six by default.
    static uint32_t GetPlaneMask();
    static void SetPlaneMask(uint32_t mask);

    // Attribute setters: each stores the value and sets ProjectionDirty when it differs; a
    // negative "Aspect" is stored as 0 (automatic).
    void SetFovCB(const SValue& value, int index);
    void SetAspectCB(const SValue& value, int index);
    void SetZNearCB(const SValue& value, int index);
    void SetZFarCB(const SValue& value, int index);

    // Planes as (a, b, c, d); all zero (seeing everything) until set.
    Vector4 m_frustumPlanes[6] = {};
    // Set while a scene uses this camera.
    bool m_sceneCamera = false;
    Matrix4 m_viewMatrix = Matrix4::Identity;
    Matrix4 m_projection = Matrix4::Identity;
    // The projection is to be rebuilt.
    bool ProjectionDirty = true;
    // Vertical field of view in degrees.
    float Fov = 30.0f;
    // Width over height; 0 is automatic.
    float Aspect = 0.0f;
    float zNear = 0.1f;
    float zFar = 100.0f;

private:
    void StoreProjectionValue(float& field, float value);
};

} // namespace Tessaly
