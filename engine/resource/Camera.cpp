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

bool AllBehind(const Vector4& plane, const Vector3* corners)
{
    for (int i = 0; i < 8; ++i)
        if (plane.x * corners[i].x + plane.y * corners[i].y + plane.z * corners[i].z + plane.w >= 0.0f)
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

} // namespace

void Camera::RegisterMembers(const char* key)
{
    Entity::RegisterMembers(key);
    Declare(key, "Fov", Fov, &Camera::SetFovCB);
    Declare(key, "Aspect", Aspect, &Camera::SetAspectCB);
    Declare(key, "zNear", zNear, &Camera::SetZNearCB);
    Declare(key, "zFar", zFar, &Camera::SetZFarCB);
}

bool Camera::BoxInFrustum(const Camera* camera, const Vector3* corners)
{
    const uint32_t mask = g_planeMask.load();
    for (int i = 0; i < 6; ++i)
        if ((mask & (1u << i)) && AllBehind(camera->m_frustumPlanes[i], corners))
            return false;
    return true;
}

void Camera::Update()
{
    Entity::Update();
    if (ProjectionDirty)
        UpdateProjection();
    UpdateViewMatrix();
}

void Camera::UpdateViewMatrix()
{
    Matrix4::FromRotationTranslation(Rot, Pos, m_viewMatrix);
    m_viewMatrix.Invert();
}

float Camera::GetEffectiveAspect() const
{
    if (Aspect != 0.0f)
        return Aspect;
    float width = 0.0f;
    float height = 0.0f;
    ViewSize(width, height);
    return width > 0.0f && height > 0.0f ? width / height : kFallbackAspect;
}

void Camera::UpdateProjection()
{
    ProjectionDirty = false;
    if (Fov <= 0.0f)
        return;
    const float y = 1.0f / std::tan(Fov * Math::kDegToRad * 0.5f);
    const float x = y / GetEffectiveAspect();
    const float depth = zFar / (zFar - zNear);
    m_projection = Matrix4{{{x, 0.0f, 0.0f, 0.0f},
                            {0.0f, y, 0.0f, 0.0f},
                            {0.0f, 0.0f, depth, 1.0f},
                            {0.0f, 0.0f, -zNear * depth, 0.0f}}};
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
    const Vector3 ndc{x / width * 2.0f - 1.0f, -(y / height * 2.0f - 1.0f), 1.0f};
    Matrix4 inverse;
    inverse.SetInverse(m_projection);
    Vector3 viewPoint;
    Matrix4::TransformPoint(inverse, ndc, viewPoint);
    inverse.SetInverse(m_viewMatrix);
    Vector3 world;
    Matrix4::TransformPoint(inverse, viewPoint, world);
    return world;
}

void Camera::StoreProjectionValue(float& field, float value)
{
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
    g_planeMask.store(mask);
}

} // namespace Tessaly
