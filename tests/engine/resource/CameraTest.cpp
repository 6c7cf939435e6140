// The camera's perspective projection, its settings and the world point under a pixel.
#include "engine/resource/Camera.h"
#include "engine/runtime/math/BoundingBox.h"
#include "engine/runtime/math/Quaternion.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tessaly;

namespace {

// A camera at (0, 20, -20) looking at the origin, with an 800 x 600 view unless told.
void LookAtTheOrigin(Camera& camera, float aspect = 800.0f / 600.0f)
{
    // Aspect, position and rotation are plain fields here, so they must be set before the two
    // updates that build the matrices from them.
    camera.Aspect = aspect;
    camera.Pos = {0.0f, 20.0f, -20.0f};
    // The origin minus the position: the camera looks down at 45 degrees. Tests below rely on that
    // slope.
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
    // The setter only marks the projection; the matrix is computed when UpdateProjection runs,
    // which clears the mark.
    EXPECT_TRUE(camera.ProjectionDirty);
    camera.UpdateProjection();
    EXPECT_FALSE(camera.ProjectionDirty);
    const Matrix4& m = camera.GetProjectionMatrix();
    // The height scale is 1 / tan(15 degrees) = 3.732 for a field of view of 30, and the width
    // scale is that divided by the aspect: 3.732 / 1.778 = 2.1.
    EXPECT_NEAR(m.m[0][0], 2.1f, 0.005f);
    EXPECT_NEAR(m.m[1][1], 3.732f, 0.001f);
    // zFar / (zFar - zNear) with 0.1 and 100 gives 100 / 99.9 = 1.001, and m[3][2] is that times
    // -zNear, so depth runs from 0 at the near plane to 1 at the far plane.
    EXPECT_NEAR(m.m[2][2], 1.001f, 0.0005f);
    // Copies the view depth into w for the perspective division; an orthographic matrix has 0 here
    // and 1 in m[3][3].
    EXPECT_EQ(m.m[2][3], 1.0f);
    EXPECT_NEAR(m.m[3][2], -0.1001f, 0.0001f);
    EXPECT_EQ(m.m[3][3], 0.0f);
}

TEST(CameraProjection, SettingsMarkTheProjectionOnlyWhenTheyChange)
{
    Camera camera;
    camera.UpdateProjection();
    // The rows run in order on one camera. The first row of each setter repeats the value the
    // camera already has and must not mark; a negative aspect counts as 0, so -2 after 0 is no
    // change either.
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
        // Cleared before each row, since nothing here recomputes the projection and an earlier
        // mark would stay.
        camera.ProjectionDirty = false;
        (camera.*c.set)(SValue(c.value), 0);
        EXPECT_EQ(camera.ProjectionDirty, c.dirty) << c.value;
    }
    // The last row left 1.5, so the 0 read below comes from this call: a negative value is stored
    // as 0, not ignored.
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
    // The view falls one unit for each unit it goes forward, so the drop below the camera's height
    // of 20 equals the distance from its z of -20.
    EXPECT_NEAR(centre.y - 20.0f, -(centre.z + 20.0f), 1e-2f);
    // Every pixel's point lies on the far plane, zFar along the view axis.
    const struct {
        float x, y;
    } pixels[] = {{400.0f, 0.0f}, {0.0f, 300.0f}, {800.0f, 600.0f}, {400.0f, 300.0f}};
    for (const auto& p : pixels) {
        Vector3 seen;
        // In view space z is the distance along the view axis, so one comparison with zFar holds
        // for corner pixels and for the centre alike.
        Matrix4::TransformPoint(camera.GetViewMatrix(), camera.PixelToWorld(p.x, p.y, 800.0f, 600.0f), seen);
        EXPECT_NEAR(seen.z, camera.zFar, 0.05f) << p.x << ", " << p.y;
    }
    // Up on the screen is farther ahead on the ground, left is toward -x.
    const Vector3 top = camera.PixelToWorld(400.0f, 0.0f, 800.0f, 600.0f);
    EXPECT_NEAR(top.x, 0.0f, 1e-3f);
    // Forward distance over drop: the centre ray gives 1 at 45 degrees, and the top ray, 15
    // degrees higher, gives 1 / tan(30 degrees) = 1.73.
    EXPECT_GT((top.z + 20.0f) / (20.0f - top.y), (centre.z + 20.0f) / (20.0f - centre.y));
    EXPECT_LT(camera.PixelToWorld(0.0f, 300.0f, 800.0f, 600.0f).x, -1.0f);
}

TEST(CameraProjection, AWorldPointGivesThePixelOverItAndNoneBehindTheCamera)
{
    // A 1280 x 720 view: a wide one, so that a width taken for the height shows.
    Camera camera;
    LookAtTheOrigin(camera, 1280.0f / 720.0f);
    // The same direction as in LookAtTheOrigin, of length 1 so that the factors below are
    // distances.
    Vector3 view{0.0f, -20.0f, 20.0f};
    Vector3::Normalize(view);
    Vector2 pixel{-1.0f, -1.0f};
    ASSERT_TRUE(camera.WorldToPixel({0.0f, 0.0f, 0.0f}, 1280.0f, 720.0f, pixel));
    EXPECT_NEAR(pixel.x, 640.0f, 0.01f);
    EXPECT_NEAR(pixel.y, 360.0f, 0.01f);
    // Each pixel's point on the far plane lies under that pixel again, the corners too.
    const Vector2 pixels[] = {{0.0f, 0.0f}, {1280.0f, 720.0f}, {100.0f, 650.0f}, {1000.0f, 40.0f}};
    for (const Vector2& p : pixels) {
        // A round trip through both conversions, allowed to be half a pixel off.
        ASSERT_TRUE(camera.WorldToPixel(camera.PixelToWorld(p.x, p.y, 1280.0f, 720.0f), 1280.0f, 720.0f, pixel));
        EXPECT_NEAR(pixel.x, p.x, 0.5f) << p.x << ", " << p.y;
        EXPECT_NEAR(pixel.y, p.y, 0.5f) << p.x << ", " << p.y;
    }
    // A hundredth of a unit ahead of the camera a point is on screen; as far behind, none, and the
    // pixel is left as it was.
    EXPECT_TRUE(camera.WorldToPixel(camera.Pos + view * 0.01f, 1280.0f, 720.0f, pixel));
    // The call before has written the pixel, so the marker values are put back before the refusals
    // are checked.
    pixel = {-1.0f, -1.0f};
    EXPECT_FALSE(camera.WorldToPixel(camera.Pos - view * 0.01f, 1280.0f, 720.0f, pixel));
    // This point lies on the view axis behind the camera. Dividing by its negative depth would put
    // it at the middle of the screen, so the sign must be checked before the division.
    EXPECT_FALSE(camera.WorldToPixel({0.0f, 40.0f, -40.0f}, 1280.0f, 720.0f, pixel));
    EXPECT_EQ(pixel.x, -1.0f);
    EXPECT_EQ(pixel.y, -1.0f);
}

TEST(CameraProjection, OrthographicMatricesCentredOrFromTheTopLeftWithOffsets)
{
    // The offsets are added in clip space after the origin is chosen: from the top left m[3][0]
    // starts at -1, so an offset of 0.25 gives -0.75, and m[3][1] starts at 1, so -0.5 gives 0.5.
    const struct {
        bool centred;
        float offsetX, offsetY;
        float m30, m31;
    } cases[] = {
        {true, 0.0f, 0.0f, 0.0f, 0.0f},
        {false, 0.0f, 0.0f, -1.0f, 1.0f},
        {true, 0.25f, -0.5f, 0.25f, -0.5f},
        {false, 0.25f, -0.5f, -0.75f, 0.5f},
    };
    for (const auto& c : cases) {
        Camera camera;
        // A field of view of 0 selects the orthographic matrix, which takes its size from
        // OrthoWidth and OrthoHeight.
        camera.Fov = 0.0f;
        // A depth range of 100 makes the expected values round: 1 / 100 for the scale and -1 / 100
        // for the shift.
        camera.zNear = 1.0f;
        camera.zFar = 101.0f;
        camera.OrthoWidth = 800.0f;
        camera.OrthoHeight = 600.0f;
        camera.CenteredOrtho = c.centred;
        camera.OrthoOffsetX = c.offsetX;
        camera.OrthoOffsetY = c.offsetY;
        camera.UpdateProjection();
        const Matrix4& m = camera.GetProjectionMatrix();
        EXPECT_FLOAT_EQ(m.m[0][0], 2.0f / 800.0f) << c.centred;
        // Negative, so y grows downward on the screen: from the top left, y 0 maps to 1 and y 600
        // to -1.
        EXPECT_FLOAT_EQ(m.m[1][1], -2.0f / 600.0f) << c.centred;
        EXPECT_FLOAT_EQ(m.m[2][2], 0.01f) << c.centred;
        EXPECT_FLOAT_EQ(m.m[3][2], -0.01f) << c.centred;
        EXPECT_EQ(m.m[3][3], 1.0f) << c.centred;
        EXPECT_EQ(m.m[2][3], 0.0f) << c.centred;
        EXPECT_FLOAT_EQ(m.m[3][0], c.m30) << c.centred << " " << c.offsetX;
        EXPECT_FLOAT_EQ(m.m[3][1], c.m31) << c.centred << " " << c.offsetY;
    }
}

TEST(CameraProjection, AStartedCameraWithFovZeroMapsItsTwoByTwoSquareOntoTheView)
{
    Camera camera;
    camera.Start();
    camera.SetFovCB(SValue(0.0f), 0);
    // Runs after the setter, because ViewProjection takes in the new projection only when the
    // camera updates.
    camera.Update();
    // With a width and height of 2 and the origin at the top left, x maps to x - 1 and y to 1 - y:
    // (1, 0.5) gives (0, 0.5).
    const struct {
        Vector3 point;
        float x, y;
    } cases[] = {{{0.0f, 0.0f, 1.0f}, -1.0f, 1.0f}, {{2.0f, 2.0f, 1.0f}, 1.0f, -1.0f}, {{1.0f, 0.5f, 1.0f}, 0.0f, 0.5f}};
    for (const auto& c : cases) {
        Vector3 clip;
        Matrix4::TransformPoint(camera.ViewProjection, c.point, clip);
        EXPECT_NEAR(clip.x, c.x, 1e-5f) << c.point.x;
        EXPECT_NEAR(clip.y, c.y, 1e-5f) << c.point.y;
    }
    camera.Uninit();
}

namespace {

// A camera at the origin looking along +z: Fov 90, aspect 1, zNear 1, zFar 100, view built.
void LookAlongZ(Camera& camera, float fov = 90.0f)
{
    camera.Fov = fov;
    camera.Aspect = 1.0f;
    camera.zNear = 1.0f;
    camera.zFar = 100.0f;
    // Used only when fov is 0: the view is then a box from -10 to 10 in x and y.
    camera.OrthoWidth = 20.0f;
    camera.OrthoHeight = 20.0f;
    camera.CenteredOrtho = true;
    // The fields above were written without the setters that mark the projection, so it is rebuilt
    // by hand.
    camera.UpdateProjection();
    camera.UpdateViewMatrix();
}

struct FrustumBox {
    Vector3 min, max;
};

// BoxInFrustum takes the eight corners, so the box is expanded first. The answer also depends on
// the plane mask set at that time.
bool Sees(const Camera& camera, const FrustumBox& box)
{
    Vector3 corners[8];
    BoundingBox::GetCorners(box.min, box.max, corners);
    return Camera::BoxInFrustum(&camera, corners);
}

} // namespace

TEST(CameraFrustum, BoxesAgainstEachPlaneAndTheMasks)
{
    Camera camera;
    LookAlongZ(camera);
    // At depth 10 the view reaches 10 units to each side, so the left box, from -40 to -20, is
    // out, and the one from -15 to -5 crosses the plane and stays. A box is refused only when all
    // its corners lie outside one and the same plane; that is why the huge box counts as visible
    // although none of its corners is in view.
    const struct {
        const char* what;
        FrustumBox box;
        // One bit for each plane test. 207 is 255 without 16 and 32, the bottom and top planes, so
        // the box below passes while the one at the left is still refused.
        uint32_t mask;
        bool visible;
    } cases[] = {
        {"inside", {{-1, -1, 9}, {1, 1, 11}}, 255, true},
        {"before the near plane", {{-1, -1, 0.1f}, {1, 1, 0.9f}}, 255, false},
        {"behind the camera", {{-1, -1, -20}, {1, 1, -10}}, 255, false},
        {"beyond the far plane", {{-1, -1, 101}, {1, 1, 120}}, 255, false},
        {"left", {{-40, -1, 9}, {-20, 1, 11}}, 255, false},
        {"right", {{20, -1, 9}, {40, 1, 11}}, 255, false},
        {"below", {{-1, -40, 9}, {1, -20, 11}}, 255, false},
        {"above", {{-1, 20, 9}, {1, 40, 11}}, 255, false},
        {"straddling every plane", {{-500, -500, -500}, {500, 500, 500}}, 255, true},
        {"straddling the left plane", {{-15, -1, 9}, {-5, 1, 11}}, 255, true},
        {"below, bottom and top planes off", {{-1, -40, 9}, {1, -20, 11}}, 207, true},
        {"left, bottom and top planes off", {{-40, -1, 9}, {-20, 1, 11}}, 207, false},
        {"behind the camera, no plane", {{-1, -1, -20}, {1, 1, -10}}, 0, true},
    };
    for (const auto& c : cases) {
        Camera::SetPlaneMask(c.mask);
        EXPECT_EQ(Sees(camera, c.box), c.visible) << c.what;
    }
    // The mask is static and shared by all cameras, so the tests that follow need the full set
    // back.
    Camera::SetPlaneMask(Camera::kAllPlanes);
}

TEST(CameraFrustum, OrthographicPlanesHaveTheInsidePositive)
{
    Camera camera;
    LookAlongZ(camera, 0.0f);
    const Vector3 inside{1.0f, -2.0f, 50.0f};
    // The sign must hold for all planes, although the orthographic matrix has a negative y scale.
    // A plane facing the wrong way would refuse boxes that are in view.
    for (const Vector4& plane : camera.Planes)
        EXPECT_GT(plane.x * inside.x + plane.y * inside.y + plane.z * inside.z + plane.w, 0.0f);
    EXPECT_TRUE(Sees(camera, {{-1, -1, 49}, {1, 1, 51}}));
    // The view ends at x = 10 and at z = 100, so this box and the next lie wholly outside one
    // plane each.
    EXPECT_FALSE(Sees(camera, {{11, -1, 49}, {12, 1, 51}}));
    EXPECT_FALSE(Sees(camera, {{-1, -1, 101.5f}, {1, 1, 102}}));
}

TEST(CameraAngles, MatrixToEulerDegreesIncludingBothSignsNearAQuarterTurn)
{
    // The matrices are not true rotations; they only fill the elements that the formulas read.
    // Away from a quarter turn a = asin(m10) and c = atan2(-m12, m11), so 0.5 gives 30 and the
    // pair -0.5, 0.5 gives 45. In the quarter-turn rows m12 and m11 are both 1, so c would come
    // out as -45 if they were read.
    const struct {
        Matrix3 m;
        float a, b, c;
    } cases[] = {
        {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 0.0f, 0.0f, 0.0f},
        // |m10| above 0.998: b = atan2(m02, m22) and c = 0 (m12 and m11 are not read).
        {{{{0, 0, 1}, {1, 1, 1}, {0, 1, 1}}}, 90.0f, 45.0f, 0.0f},
        {{{{0, 0, 1}, {-1, 1, 1}, {0, 1, 1}}}, -90.0f, 45.0f, 0.0f},
        {{{{0, 0, 1}, {0.999f, 1, 1}, {0, 1, -1}}}, 90.0f, 135.0f, 0.0f},
        // Just inside: a = asin(0.998).
        {{{{1, 0, 0}, {0.998f, 1, -1}, {0, 0, 1}}}, 86.37550f, 0.0f, 45.0f},
        {{{{1, 0, 0}, {0.5f, 0.5f, -0.5f}, {0, 0, 1}}}, 30.0f, 0.0f, 45.0f},
    };
    for (const auto& c : cases) {
        // Start values that no row expects, so that an output left unwritten shows even where the
        // angle is 0.
        float a = -1.0f, b = -1.0f, cc = -1.0f;
        Camera::MatrixToEulerDegrees(c.m, &a, &b, &cc);
        EXPECT_NEAR(a, c.a, 1e-3f) << c.m.m[1][0];
        EXPECT_NEAR(b, c.b, 1e-3f) << c.m.m[1][0];
        EXPECT_NEAR(cc, c.c, 1e-3f) << c.m.m[1][0];
    }
    // Each output pointer may be null; a caller passes only those it needs.
    Camera::MatrixToEulerDegrees(cases[1].m, nullptr, nullptr, nullptr);
}

TEST(CameraProjection, TheCornersAndCentreOfTheViewLieOnTheFarPlaneUnderThem)
{
    Camera camera;
    LookAlongZ(camera);
    // Fov 90 with aspect 1: the far plane spans x, y in [-100, 100] at z 100.
    const struct {
        float px, py;
        Vector3 world;
    } cases[] = {
        {0.0f, 0.0f, {-100.0f, 100.0f, 100.0f}},
        {800.0f, 0.0f, {100.0f, 100.0f, 100.0f}},
        {0.0f, 800.0f, {-100.0f, -100.0f, 100.0f}},
        {800.0f, 800.0f, {100.0f, -100.0f, 100.0f}},
        {400.0f, 400.0f, {0.0f, 0.0f, 100.0f}},
    };
    for (const auto& c : cases) {
        // Pixel y grows downward and world y upward, so pixel (0, 0) gives y = +100.
        const Vector3 world = camera.PixelToWorld(c.px, c.py, 800.0f, 800.0f);
        EXPECT_NEAR(world.x, c.world.x, 0.05f) << c.px << ", " << c.py;
        EXPECT_NEAR(world.y, c.world.y, 0.05f) << c.px << ", " << c.py;
        EXPECT_NEAR(world.z, c.world.z, 0.05f) << c.px << ", " << c.py;
    }
}

namespace {

// A renderer's registry in full screen with a display of aspect 2, listing what registers.
class FullScreenRegistry : public IRendererResourceRegistry {
public:
    void AddRendererResource(IRendererResource* resource) override { listed.push_back(resource); }
    void RemoveRendererResource(IRendererResource* resource) override { std::erase(listed, resource); }
    bool IsFullScreen() const override { return true; }
    float DisplayAspect() const override { return 2.0f; }
    // Holds plain pointers and owns none, so a camera has to leave the list before it is
    // destroyed.
    std::vector<IRendererResource*> listed;
};

} // namespace

TEST(CameraProjection, InFullScreenTheAutomaticAspectIsTheDisplaysAndTheCameraIsListedWhileStarted)
{
    FullScreenRegistry registry;
    // Set before Start, which is when the camera enters the registry.
    SetRendererResourceRegistry(&registry);
    {
        // The scope ends without a call to Uninit, so the empty list checked after it shows that
        // destroying the camera takes it off too.
        Camera camera;
        camera.Start();
        EXPECT_EQ(registry.listed, std::vector<IRendererResource*>{&camera});
        camera.OnSettingsChanged();
        camera.Update();
        // Aspect was never set and is 0, which means automatic, so the display's 2 divides the
        // height scale of 3.732.
        EXPECT_NEAR(camera.Projection.m[0][0], 3.732f / 2.0f, 0.001f);
    }
    EXPECT_TRUE(registry.listed.empty());
    // The registry is a local of this test; the global pointer must not outlive it.
    SetRendererResourceRegistry(nullptr);
}
