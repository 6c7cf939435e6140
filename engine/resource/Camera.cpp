#include "engine/resource/Camera.h"

namespace Tessaly {
namespace {

std::atomic<uint32_t> g_planeMask{Camera::kAllPlanes};

bool AllBehind(const Vector4& plane, const Vector3* corners)
{
    for (int i = 0; i < 8; ++i)
        if (plane.x * corners[i].x + plane.y * corners[i].y + plane.z * corners[i].z + plane.w >= 0.0f)
            return false;
    return true;
}

} // namespace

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
    UpdateViewMatrix();
}

void Camera::UpdateViewMatrix()
{
    Matrix4::FromRotationTranslation(Rot, Pos, m_viewMatrix);
    m_viewMatrix.Invert();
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
