// The entity through which a scene is seen: its view from its transform, a left-handed perspective
// or orthographic projection (depth 0..1, row vectors p x M), their product, the six planes of its
// view volume in world space and the box test the render scenes and the scene's visibility run
// against them, and the world point under the mouse cursor.
//
// The automatic aspect (Aspect 0) is the display aspect in full screen, else the back buffer's
// width over height (the client size while no renderer is registered, 4/3 without either). A
// started camera is one of the renderer's device resources (through the runtime's registry, when a
// renderer is installed), so that a back-buffer or full-screen change rebuilds its projection.
// Main thread only, but for the plane mask.
#pragma once
#include "engine/resource/Entity.h"
#include "engine/runtime/app/RendererResources.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>

namespace Tessaly {

class Camera : public Entity, public IRendererResource {
    TESSALY_CLASS(Camera)

public:
    // Every plane enabled.
    static constexpr uint32_t kAllPlanes = 0xFF;
    enum PlaneIndex { PLANE_NEAR, PLANE_FAR, PLANE_LEFT, PLANE_RIGHT, PLANE_BOTTOM, PLANE_TOP };

    // Takes the camera out of the renderer's device resources when it is still running.
    ~Camera() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Camera"; }
    // The entity's start; orthographic size 2 x 2 without offsets, top-left origin; activation
    // "always" (active); listed among the renderer's device resources.
    void Start() override;
    // The projection when it is dirty (then every transform bit is set), the view, ViewProjection
    // and planes when the position or rotation changed, then the entity's own Update.
    void Update() override;
    // Stops and leaves the renderer's device resources.
    void Uninit() override;

    // The device resource's calls: a settings change marks the projection dirty.
    void OnDeviceLost() override {}
    void OnDeviceReset() override {}
    void OnSettingsChanged() override { ProjectionDirty = true; }
    void OnDeviceRelease() override {}

    // Rebuilds the projection from Fov, Aspect, zNear, zFar and the orthographic fields, and
    // clears ProjectionDirty.
    void UpdateProjection();
    // Rebuilds View from Pos and Rot (normalising Rot), then ViewProjection and the planes.
    void UpdateViewMatrix();
    // The projection, view and planes brought up to date with changes the camera's own Update
    // has not seen yet, without the entity step: a frame drawn before the scene updates its
    // camera still sees through where the camera is now. Called under the scene's freeze.
    void PrepareForDrawing();
    // Width over height when Aspect is 0 (see the header's first lines).
    float GetEffectiveAspect() const;
    const Matrix4& GetViewMatrix() const { return View; }
    const Matrix4& GetProjectionMatrix() const { return Projection; }

    // The world point on the far plane under the mouse cursor (the input's position over the
    // back buffer or client size). Nothing without `out`, a camera, the input plug-in or a size.
    static void ScreenToWorld(Camera* camera, Vector3* out);
    // The world point on the far plane under pixel (x, y) of a `width` x `height` view, through the
    // current projection and view.
    Vector3 PixelToWorld(float x, float y, float width, float height) const;
    // The other way: the pixel (x right, y down) of a `width` x `height` view that the world point
    // lies under, through the current view and projection. False, and `pixel` left alone, for a
    // point on or behind the camera's plane (it is under no pixel) or an empty view.
    bool WorldToPixel(const Vector3& point, float width, float height, Vector2& pixel) const;
    // True unless an enabled plane has none of the eight corners on its positive side. A box that
    // straddles the planes, or lies behind the camera without one plane rejecting it, is visible.
    static bool BoxInFrustum(const Camera* camera, const Vector3* corners);
    // The planes BoxInFrustum tests, bit i for plane i; 255 by default, 0 sees everything.
    static uint32_t GetPlaneMask();
    static void SetPlaneMask(uint32_t mask);
    // The angles in degrees of a rotation matrix: a = asin(m10), b = atan2(m20, m00) and
    // c = atan2(-m12, m11); with |m10| above 0.998, a = +-90, b = atan2(m02, m22) and c = 0.
    // Null outputs are skipped.
    static void MatrixToEulerDegrees(const Matrix3& m, float* a, float* b, float* c);

    // Attribute setters: each stores the value and sets ProjectionDirty when it differs; a
    // negative "Aspect" is stored as 0 (automatic).
    void SetFovCB(const SValue& value, int index);
    void SetAspectCB(const SValue& value, int index);
    void SetZNearCB(const SValue& value, int index);
    void SetZFarCB(const SValue& value, int index);
    // Script method GetAspect(): the aspect the projection uses (GetEffectiveAspect).
    SValue GetAspect_f(int argc, SValue* argv);

    // Set while the camera is its scene's camera (the scene sets and clears it).
    bool m_sceneCamera = false;
    // The projection is to be rebuilt.
    bool ProjectionDirty = true;
    // Orthographic projection centred on the view axis, else with its origin top left.
    bool CenteredOrtho = false;
    float OrthoWidth = 2.0f;
    float OrthoHeight = 2.0f;
    // Added to the orthographic projection's translation.
    float OrthoOffsetX = 0.0f;
    float OrthoOffsetY = 0.0f;
    Matrix4 View = Matrix4::Identity;
    Matrix4 Projection = Matrix4::Identity;
    Matrix4 ViewProjection = Matrix4::Identity;
    // Near, far, left, right, bottom, top as (a, b, c, d): a point is inside a plane when
    // a*x + b*y + c*z + d > 0. All zero (seeing nothing) until the view is first built.
    Vector4 Planes[6] = {};
    // Vertical field of view in degrees; 0 or less is orthographic.
    float Fov = 30.0f;
    // Width over height; 0 is automatic.
    float Aspect = 0.0f;
    float zNear = 0.1f;
    float zFar = 100.0f;

private:
    void StoreProjectionValue(float& field, float value);
    void BuildPerspective(float aspect);
    void BuildOrthographic();
    void BuildPlanes();
};

} // namespace Tessaly
