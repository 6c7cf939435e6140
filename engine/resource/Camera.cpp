/*
 * Keeps a camera's matrices and view volume in step with its attributes and transform, and
 * converts between pixels and world points. Setters only mark the projection dirty;
 * PrepareForDrawing, run by Update or before an early draw, rebuilds the projection first, then
 * the view, their product and the planes. BoxInFrustum reads the planes as last built, so a moved
 * camera must be prepared before boxes are tested. The plane mask is shared by all cameras and
 * atomic, so it can be used from other threads.
 */
#include "engine/resource/Camera.h"

#include "engine/runtime/input/Input.h"
#include "engine/runtime/input/InputServices.h"
#include "engine/runtime/math/MathScalar.h"

#include <cmath>

namespace Tessaly {
namespace {

std::atomic<uint32_t> g_planeMask{Camera::kAllPlanes};

// Width over height without a window to ask.
constexpr float kFallbackAspect = 4.0f / 3.0f;
constexpr float kRadToDeg = 57.29578f;
// Depth of the near corners of the clip volume the planes are built from.
constexpr float kNearClipDepth = 0.01f;

bool NoCornerInside(const Vector4& plane, const Vector3* corners)
{
    // The comparison is strict, so a corner lying exactly on the plane counts as outside.
    for (int i = 0; i < 8; ++i)
        if (plane.x * corners[i].x + plane.y * corners[i].y + plane.z * corners[i].z + plane.w > 0.0f)
            return false;
    return true;
}

void ViewSize(float& width, float& height)
{
    int32_t w = 0;
    int32_t h = 0;
    GetMouseAreaSize(w, h);
    width = float(w);
    height = float(h);
}

Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The plane through three points, turned so that `inside` is on its positive side.
Vector4 PlaneThrough(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& inside)
{
    Vector3 normal = Cross(p1 - p0, p2 - p0);
    Vector3::Normalize(normal);
    float d = -Dot(normal, p0);
    if (Dot(normal, inside) + d < 0.0f) {
        normal = normal * -1.0f;
        d = -d;
    }
    return {normal.x, normal.y, normal.z, d};
}

} // namespace

Camera::~Camera()
{
    if (running_)
        RemoveRendererResource(this);
}

void Camera::RegisterMembers(const char* key)
{
    Entity::RegisterMembers(key);
    Declare(key, "Fov", Fov, &Camera::SetFovCB);
    Declare(key, "Aspect", Aspect, &Camera::SetAspectCB);
    Declare(key, "zNear", zNear, &Camera::SetZNearCB);
    Declare(key, "zFar", zFar, &Camera::SetZFarCB);
    DeclareMethod(key, "GetAspect", "()", "FLOAT", 0, &Camera::GetAspect_f);
}

void Camera::Start()
{
    Entity::Start();
    // Each start puts the orthographic fields back to their defaults, so values meant to last must
    // be set after Start.
    OrthoWidth = OrthoHeight = 2.0f;
    OrthoOffsetX = OrthoOffsetY = 0.0f;
    CenteredOrtho = false;
    SetActivationType(ACTIVATION_ALWAYS);
    AddRendererResource(this);
}

void Camera::Uninit()
{
    Entity::Uninit();
    RemoveRendererResource(this);
}

void Camera::Update()
{
    PrepareForDrawing();
    Entity::Update();
}

void Camera::PrepareForDrawing()
{
    if (ProjectionDirty) {
        UpdateProjection();
        // ViewProjection and the planes depend on the projection too, so a rebuilt projection
        // forces the view step below even if the camera did not move. The bits are not cleared
        // here.
        m_pendingChanges = CHANGE_ALL;
    }
    if (m_pendingChanges & (CHANGE_POSITION | CHANGE_ROTATION))
        UpdateViewMatrix();
}

void Camera::UpdateViewMatrix()
{
    Quaternion::Normalize(Rot);
    // This first makes the camera's own placement in the world; the inversion then turns it into
    // the world-to-view matrix. Rot is normalised beforehand so that the matrix carries no scale.
    Matrix4::FromRotationTranslation(Rot, Pos, View);
    View.Invert();
    Matrix4::Multiply(View, Projection, ViewProjection);
    BuildPlanes();
}

SValue Camera::GetAspect_f(int, SValue*)
{
    return SValue(GetEffectiveAspect());
}

float Camera::GetEffectiveAspect() const
{
    if (Aspect != 0.0f)
        return Aspect;
    if (IsRendererFullScreen())
        return GetRendererDisplayAspect();
    float width = 0.0f;
    float height = 0.0f;
    ViewSize(width, height);
    // A size of zero, which would divide by zero or give an aspect of 0, falls back to 4/3.
    return width > 0.0f && height > 0.0f ? width / height : kFallbackAspect;
}

void Camera::UpdateProjection()
{
    if (Fov > 0.0f)
        BuildPerspective(GetEffectiveAspect());
    else
        BuildOrthographic();
    ProjectionDirty = false;
}

void Camera::BuildPerspective(float aspect)
{
    // With Fov 90 and aspect 2, y is 1 / tan(45 degrees) = 1 and x is 0.5. The 1 in the third row
    // copies view z into w, so after the division depth is 0 at zNear and 1 at zFar. The two
    // distances must differ and aspect must not be 0.
    const float y = 1.0f / std::tan(Fov * Math::kDegToRad * 0.5f);
    const float x = y / aspect;
    const float depth = zFar / (zFar - zNear);
    Projection = Matrix4{{{x, 0.0f, 0.0f, 0.0f},
                          {0.0f, y, 0.0f, 0.0f},
                          {0.0f, 0.0f, depth, 1.0f},
                          {0.0f, 0.0f, -zNear * depth, 0.0f}}};
}

void Camera::BuildOrthographic()
{
    // The negative y scale makes y run downwards. For an 800 x 600 view that is not centred, (0,
    // 0) maps to (-1, 1) and (800, 600) to (1, -1). The offsets are added after scaling, so an
    // offset of 1 shifts by half the view.
    Projection = Matrix4{{{2.0f / OrthoWidth, 0.0f, 0.0f, 0.0f},
                          {0.0f, -2.0f / OrthoHeight, 0.0f, 0.0f},
                          {0.0f, 0.0f, 1.0f / (zFar - zNear), 0.0f},
                          {0.0f, 0.0f, zNear / (zNear - zFar), 1.0f}}};
    if (!CenteredOrtho) {
        Projection.m[3][0] = -1.0f;
        Projection.m[3][1] = 1.0f;
    }
    Projection.m[3][0] += OrthoOffsetX;
    Projection.m[3][1] += OrthoOffsetY;
}

void Camera::BuildPlanes()
{
    Matrix4 inverse;
    inverse.SetInverse(ViewProjection);
    // Near corners n[0..3] and far corners f[0..3]: (-1,-1), (1,-1), (1,1), (-1,1).
    const float xs[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const float ys[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    Vector3 n[4];
    Vector3 f[4];
    Vector3 centre{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        // The near corners are taken at depth 0.01 instead of 0, which moves the near plane
        // slightly outwards: in a perspective view with zNear 0.1 and zFar 100 it lies about 0.101
        // from the camera.
        Matrix4::TransformPoint(inverse, {xs[i], ys[i], kNearClipDepth}, n[i]);
        Matrix4::TransformPoint(inverse, {xs[i], ys[i], 1.0f}, f[i]);
        centre = centre + n[i] + f[i];
    }
    // The mean of the eight corners lies inside the volume, so PlaneThrough can use it to turn
    // each plane inwards, whatever the order of the three points.
    centre = centre * 0.125f;
    Planes[PLANE_NEAR] = PlaneThrough(n[0], n[1], n[2], centre);
    Planes[PLANE_FAR] = PlaneThrough(f[0], f[1], f[3], centre);
    Planes[PLANE_LEFT] = PlaneThrough(n[0], f[0], f[3], centre);
    Planes[PLANE_RIGHT] = PlaneThrough(n[1], f[1], f[2], centre);
    Planes[PLANE_BOTTOM] = PlaneThrough(n[0], n[1], f[0], centre);
    Planes[PLANE_TOP] = PlaneThrough(n[3], f[2], f[3], centre);
}

bool Camera::BoxInFrustum(const Camera* camera, const Vector3* corners)
{
    // The mask is read once, so all six tests of a box use the same value even if another thread
    // changes it meanwhile.
    const uint32_t mask = g_planeMask.load();
    for (int i = 0; i < 6; ++i)
        if ((mask & (1u << i)) && NoCornerInside(camera->Planes[i], corners))
            return false;
    return true;
}

void Camera::ScreenToWorld(Camera* camera, Vector3* out)
{
    const Input* input = Input::Instance();
    if (!camera || !out || !input)
        return;
    if (camera->ProjectionDirty)
        camera->UpdateProjection();
    float width = 0.0f;
    float height = 0.0f;
    ViewSize(width, height);
    if (width > 0.0f && height > 0.0f)
        *out = camera->PixelToWorld(input->MouseX, input->MouseY, width, height);
}

Vector3 Camera::PixelToWorld(float x, float y, float width, float height) const
{
    // Pixel y grows downwards and clip y upwards, hence the minus. In an 800 x 600 view, pixel (0,
    // 0) becomes (-1, 1) and (400, 300) becomes (0, 0). Depth 1 selects the far plane.
    const Vector3 ndc{x / width * 2.0f - 1.0f, -(y / height * 2.0f - 1.0f), 1.0f};
    Matrix4 inverse;
    inverse.SetInverse(Projection);
    Vector3 viewPoint;
    Matrix4::TransformPoint(inverse, ndc, viewPoint);
    inverse.SetInverse(View);
    Vector3 world;
    Matrix4::TransformPoint(inverse, viewPoint, world);
    return world;
}

bool Camera::WorldToPixel(const Vector3& point, float width, float height, Vector2& pixel) const
{
    if (!(width > 0.0f && height > 0.0f))
        return false;
    Vector3 viewPoint;
    Matrix4::TransformPoint(View, point, viewPoint);
    // In perspective, the projection divides by view z, so a point behind the camera would come
    // out mirrored at a plausible pixel. The negated test also refuses a NaN.
    if (!(viewPoint.z > 0.0f))
        return false;
    Vector3 ndc;
    Matrix4::TransformPoint(Projection, viewPoint, ndc);
    pixel = {(ndc.x + 1.0f) / 2.0f * width, (1.0f - ndc.y) / 2.0f * height};
    return true;
}

void Camera::MatrixToEulerDegrees(const Matrix3& m, float* a, float* b, float* c)
{
    float angles[3];
    // As m10 nears 1 or -1, m00 and m20 shrink towards 0 and no longer give a usable angle. The
    // limit 0.998 is reached at about 86.4 degrees; beyond it the first angle snaps to 90 and the
    // second takes over the remaining rotation.
    if (m.m[1][0] > 0.998f || m.m[1][0] < -0.998f) {
        angles[0] = m.m[1][0] > 0.0f ? 1.5707964f : -1.5707964f;
        angles[1] = std::atan2(m.m[0][2], m.m[2][2]);
        angles[2] = 0.0f;
    } else {
        angles[0] = std::asin(m.m[1][0]);
        angles[1] = std::atan2(m.m[2][0], m.m[0][0]);
        angles[2] = std::atan2(-m.m[1][2], m.m[1][1]);
    }
    float* outs[3] = {a, b, c};
    for (int i = 0; i < 3; ++i)
        if (outs[i])
            *outs[i] = angles[i] * kRadToDeg;
}

void Camera::StoreProjectionValue(float& field, float value)
{
    // Storing an equal value costs no rebuild. A different one only sets the flag, so several
    // attributes can change before a single rebuild.
    if (value != field)
        ProjectionDirty = true;
    field = value;
}

void Camera::SetFovCB(const SValue& value, int)
{
    StoreProjectionValue(Fov, value.ToFloat());
}

void Camera::SetAspectCB(const SValue& value, int)
{
    const float aspect = value.ToFloat();
    StoreProjectionValue(Aspect, aspect < 0.0f ? 0.0f : aspect);
}

void Camera::SetZNearCB(const SValue& value, int)
{
    StoreProjectionValue(zNear, value.ToFloat());
}

void Camera::SetZFarCB(const SValue& value, int)
{
    StoreProjectionValue(zFar, value.ToFloat());
}

uint32_t Camera::GetPlaneMask()
{
    return g_planeMask.load();
}

void Camera::SetPlaneMask(uint32_t mask)
{
    // Takes effect at the next BoxInFrustum call for every camera; no planes need rebuilding,
    // because the mask only selects which are tested.
    g_planeMask.store(mask);
}

} // namespace Tessaly
