// Decals on OpenGL (EGL surfaceless, 800 x 600): the test decal material's red on the sample
// level's open ground and on a crate's top and front, the picture unchanged just outside each
// radius, and the ground's picture back once its decal has left the scene ("decals.png").
#include "tests/game/session/LevelPictureFixture.h"

#include "game/mapobjects/MapActor.h"
#include "game/world/QuorlDecal.h"
#include "tests/game/world/SceneDecals.h"

#include <cstdlib>

namespace {

// Has the scene manager create the decal by name, then places it with the settings TestDecal
// builds. Returns null when what was created is not a QuorlDecal, so callers assert on the result
// before using it.
QuorlDecal* PlaceTestDecal(const char* name, PluginNode* parent, const Vector3& position, float radius)
{
    auto* decal = dynamic_cast<QuorlDecal*>(SceneManager::Instance()->CreateQuorlDecal(name, ""));
    if (!decal)
        return nullptr;
    decal->Place(TestDecal(parent, position, radius));
    return decal;
}

// Compares channel by channel with a tolerance of 3: against a red of 200, 203 still matches and
// 204 does not.
bool Near(const std::array<int, 3>& a, const std::array<int, 3>& b)
{
    return std::abs(a[0] - b[0]) <= 3 && std::abs(a[1] - b[1]) <= 3 && std::abs(a[2] - b[2]) <= 3;
}

TEST_F(TerrainPictureGl, DecalsShowTheirTextureOnTheGroundAndACrateWithinTheirRadius)
{
    PlayTheLevelOnGl();
    ASSERT_FALSE(HasFatalFailure());
    Camera* camera = PlaceCamera({1.0f, 4.0f, -8.0f}, {1.0f, 0.5f, -3.0f});
    ASSERT_NE(camera, nullptr);
    auto* crate = dynamic_cast<MapActor*>(Plugins::CreateByTypeKey(MapActor::StaticTypeKey()));
    ASSERT_NE(crate, nullptr);
    crate->SetName(EngineString("DecalCrate"));
    crate->SetPosition({3.0f, 0.0f, -3.0f});
    MainScene().AddObject(crate);
    Frame(0.001);
    // The script looks the crate up by its name, so the crate is named and added to the scene
    // first.
    Run("gSceneManager['DecalCrate'].Resource[0] = gMeshResourceManager['props/crate']");
    // The crate counts as drawn once a point on its front differs in colour from the open ground
    // before it.
    FramesUntilThePictureStandsStill(nullptr, [&] { return PixelAt({3.0f, 0.5f, -3.5f}) != PixelAt({4.0f, 0.0f, -4.5f}); });
    ASSERT_FALSE(HasFatalFailure());
    // A copy, so that the picture without decals can still be compared after later frames.
    const std::vector<uint8_t> before = pixels;
    const auto beforeAt = [&](const Vector3& point) {
        const auto [column, row] = Project(camera, point, width, height);
        // Four bytes a pixel, row by row: at width 800, column 5 of row 2 starts at byte (2 * 800
        // + 5) * 4 = 6420. The bytes lie blue first and are returned red first, to compare with
        // PixelAt.
        const uint8_t* bgra = &before[(std::size_t(row) * width + std::size_t(column)) * 4];
        return std::array<int, 3>{bgra[2], bgra[1], bgra[0]};
    };
    QuorlDecal* ground = PlaceTestDecal("ground", nullptr, {-1.0f, 0.0f, -3.0f}, 0.75f);
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(PlaceTestDecal("top", crate, {3.0f, 1.0f, -3.0f}, 0.3f), nullptr);
    ASSERT_NE(PlaceTestDecal("front", crate, {3.0f, 0.5f, -3.5f}, 0.3f), nullptr);
    const std::array<int, 3> red{200, 30, 30};
    // The second point lies 0.6 from the ground decal's centre, within its radius of 0.75; the
    // others are the three centres.
    const Vector3 inside[] = {{-1.0f, 0.0f, -3.0f}, {-0.4f, 0.0f, -3.0f}, {3.0f, 1.0f, -3.0f}, {3.0f, 0.5f, -3.5f}};
    FramesUntilThePictureStandsStill("decals.png", [&] {
        return std::all_of(std::begin(inside), std::end(inside), [&](const Vector3& p) { return Near(PixelAt(p), red); });
    });
    ASSERT_FALSE(HasFatalFailure());
    // Checked one by one, so that a failure names its point.
    for (const Vector3& p : inside)
        EXPECT_TRUE(Near(PixelAt(p), red)) << p.x << "," << p.y << "," << p.z;
    // Distances from the centres are 1.2 against a radius of 0.75 on the ground, and 0.35 against
    // 0.3 on the crate's top and front.
    const Vector3 outside[] = {{0.2f, 0.0f, -3.0f}, {3.35f, 1.0f, -3.0f}, {3.0f, 0.85f, -3.5f}};
    for (const Vector3& p : outside)
        EXPECT_TRUE(Near(PixelAt(p), beforeAt(p))) << p.x << "," << p.y << "," << p.z;
    // The ground's decal runs out and leaves: the ground shows again.
    ground->SetLife(0.2f, 1000.5f);
    // This reference keeps the decal alive after the scene lets go of it, as the wait below still
    // reads its m_inScene.
    ground->AddRef();
    ASSERT_TRUE(FramesUntil([&] { return !ground->m_inScene; }, 0.05));
    ground->Release();
    FramesUntilThePictureStandsStill(nullptr, [&] { return Near(PixelAt({-1.0f, 0.0f, -3.0f}), beforeAt({-1.0f, 0.0f, -3.0f})); });
    EXPECT_TRUE(Near(PixelAt({-1.0f, 0.0f, -3.0f}), beforeAt({-1.0f, 0.0f, -3.0f})));
}

} // namespace
