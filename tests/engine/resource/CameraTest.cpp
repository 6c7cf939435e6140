// The camera's perspective projection, its settings and the world point under a pixel.
#include "engine/resource/Camera.h"
#include "engine/runtime/math/Quaternion.h"

#include <gtest/gtest.h>

using namespace Tessaly;

namespace {

// A camera at (0, 20, -20) looking at the origin, with an 800 x 600 view.
void LookAtTheOrigin(Camera& camera)
{
    camera.Aspect = 800.0f / 600.0f;
    camera.Pos = {0.0f, 20.0f, -20.0f};
    Vector3 view{0.0f, -20.0f, 20.0f};
    Vector3::Normalize(view);
    Quaternion::FromDirection(view, camera.Rot);
    camera.UpdateViewMatrix();
    camera.UpdateProjection();
}

} // namespace

TEST(CameraProjection, ThePerspectiveOfAThirtyDegreeWideScreenCamera)
{
    Camera camera;
    camera.SetAspectCB(SValue(1280.0f / 720.0f), 0);
    EXPECT_TRUE(camera.ProjectionDirty);
    camera.UpdateProjection();
    EXPECT_FALSE(camera.ProjectionDirty);
    const Matrix4& m = camera.GetProjectionMatrix();
    EXPECT_NEAR(m.m[0][0], 2.1f, 0.005f);
    EXPECT_NEAR(m.m[1][1], 3.732f, 0.001f);
    EXPECT_NEAR(m.m[2][2], 1.001f, 0.0005f);
    EXPECT_EQ(m.m[2][3], 1.0f);
    EXPECT_NEAR(m.m[3][2], -0.1001f, 0.0001f);
    EXPECT_EQ(m.m[3][3], 0.0f);
}

TEST(CameraProjection, SettingsMarkTheProjectionOnlyWhenTheyChange)
{
    Camera camera;
    camera.UpdateProjection();
    const struct {
        void (Camera::*set)(const SValue&, int);
        float value;
        bool dirty;
    } cases[] = {
        {&Camera::SetFovCB, 30.0f, false},  {&Camera::SetFovCB, 45.0f, true},
        {&Camera::SetZNearCB, 0.1f, false}, {&Camera::SetZNearCB, 1.0f, true},
        {&Camera::SetZFarCB, 100.0f, false}, {&Camera::SetZFarCB, 500.0f, true},
        {&Camera::SetAspectCB, 0.0f, false}, {&Camera::SetAspectCB, -2.0f, false},
        {&Camera::SetAspectCB, 1.5f, true},
    };
    for (const auto& c : cases) {
        camera.ProjectionDirty = false;
        (camera.*c.set)(SValue(c.value), 0);
        EXPECT_EQ(camera.ProjectionDirty, c.dirty) << c.value;
    }
    camera.SetAspectCB(SValue(-2.0f), 0);
    EXPECT_EQ(camera.Aspect, 0.0f);
}

TEST(CameraProjection, APixelGivesThePointOnTheFarPlaneUnderIt)
{
    Camera camera;
    LookAtTheOrigin(camera);
    // The centre lies on the view axis through the origin.
    const Vector3 centre = camera.PixelToWorld(400.0f, 300.0f, 800.0f, 600.0f);
    EXPECT_NEAR(centre.x, 0.0f, 1e-3f);
    EXPECT_NEAR(centre.y - 20.0f, -(centre.z + 20.0f), 1e-2f);
    // Every pixel's point lies on the far plane, zFar along the view axis.
    const struct {
        float x, y;
    } pixels[] = {{400.0f, 0.0f}, {0.0f, 300.0f}, {800.0f, 600.0f}, {400.0f, 300.0f}};
    for (const auto& p : pixels) {
        Vector3 seen;
        Matrix4::TransformPoint(camera.GetViewMatrix(), camera.PixelToWorld(p.x, p.y, 800.0f, 600.0f), seen);
        EXPECT_NEAR(seen.z, camera.zFar, 0.05f) << p.x << ", " << p.y;
    }
    // Up on the screen is farther ahead on the ground, left is toward -x.
    const Vector3 top = camera.PixelToWorld(400.0f, 0.0f, 800.0f, 600.0f);
    EXPECT_NEAR(top.x, 0.0f, 1e-3f);
    EXPECT_GT((top.z + 20.0f) / (20.0f - top.y), (centre.z + 20.0f) / (20.0f - centre.y));
    EXPECT_LT(camera.PixelToWorld(0.0f, 300.0f, 800.0f, 600.0f).x, -1.0f);
}
