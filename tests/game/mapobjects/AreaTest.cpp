// Areas in the program's tree: the inside tests of both forms on their strict borders, world
// points through position, rotation and scale, spawn positions from replayed draws, and the
// level's registry while the area is in the scene.
#include "MapObjectsFixture.h"

#include "game/mapobjects/Area.h"
#include "platform/Random15.h"

#include <cmath>
#include <limits>

namespace {

// An area (not in a scene) of the form with its transform applied.
Area* PlacedArea(uint32_t form, const Vector3& position, const Vector3& scale = {1, 1, 1}, float yaw = 0.0f)
{
    auto* area = dynamic_cast<Area*>(Plugins::CreateByTypeKey("Area"));
    if (!area)
        return nullptr;
    area->FormType = form;
    area->SetPosition(position);
    area->SetScale(scale);
    Quaternion rotation;
    Quaternion::FromEuler(yaw, 0.0f, 0.0f, rotation);
    area->SetRotation(rotation);
    area->UpdateTransform();
    return area;
}

} // namespace

using Areas = MapObjects;

TEST_F(Areas, DefaultsAndTheFormNames)
{
    auto* area = Make<Area>("fresh");
    EXPECT_STREQ(area->GetTypeName(), "Area");
    EXPECT_EQ(Get(area, "FormType").ToInt(), 0);
    EXPECT_EQ(Get(area, "Radius").ToFloat(), 10.0f);
    EXPECT_EQ(Get(area, "AreaSize").ToFloat(), 10.0f);
    Set(area, "FormType", SValue("Square"));
    EXPECT_EQ(area->FormType, 1u);
    Set(area, "FormType", SValue("Round"));
    EXPECT_EQ(area->FormType, 0u);
    Set(area, "FormType", SValue(2));
    EXPECT_EQ(area->FormType, 2u);
    area->Delete();
}

TEST_F(Areas, LocalPointsOnTheBordersAreOutside)
{
    auto* area = Make<Area>("borders");
    area->Radius = 5.0f;
    area->AreaSize = 16.0f;  // half-width 2
    const struct {
        uint32_t form;
        Vector3 point;
        bool inside;
    } cases[] = {
        {0, {5, 0, 0}, false},       {0, {4.999f, 0, 0}, true},  {0, {0, 0, -5}, false},
        {0, {3, 4, 0}, false},       {0, {3, 3.99f, 0}, true},   {0, {0, 1000, 0}, false},
        {1, {2, 0, 0}, false},       {1, {1.999f, 0, 0}, true},  {1, {0, 0, -2}, false},
        {1, {1.99f, 1000, -1.99f}, true}, {1, {1.99f, -1000, 2}, false},
        {2, {1.99f, 1000, 1.99f}, true},  {2, {2, 0, 0}, false}, {7, {0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        area->FormType = c.form;
        EXPECT_EQ(area->ContainsLocalPoint(c.point), c.inside)
            << c.form << " (" << c.point.x << ", " << c.point.y << ", " << c.point.z << ")";
    }
    area->Delete();
}

TEST_F(Areas, WorldPointsGoThroughPositionRotationAndScale)
{
    // Scale (2, 1, 2) and Radius 5: 9 units along x are a local 4.5.
    Area* round = PlacedArea(0, {10, 0, -3}, {2, 1, 2});
    round->Radius = 5.0f;
    EXPECT_TRUE(round->ContainsWorldPoint({19, 0, -3}));
    EXPECT_FALSE(round->ContainsWorldPoint({20, 0, -3}));
    EXPECT_FALSE(round->ContainsWorldPoint({10, 5, -3}));  // y is not scaled
    // A square of half-width 1 stretched 3 times along its x axis, turned a quarter: the long side
    // lies along the world z axis.
    Area* square = PlacedArea(1, {0, 0, 0}, {3, 1, 1}, 90.0f);
    square->AreaSize = 4.0f;
    EXPECT_TRUE(square->ContainsWorldPoint({0, 50, 2.5f}));
    EXPECT_TRUE(square->ContainsWorldPoint({0.9f, -50, -2.9f}));
    EXPECT_FALSE(square->ContainsWorldPoint({2.5f, 0, 0}));
    EXPECT_FALSE(square->ContainsWorldPoint({0, 0, 3.1f}));
    // A zero scale contains nothing, not even the centre.
    for (const Vector3& scale : {Vector3{0, 0, 0}, Vector3{0, 1, 1}, Vector3{1, 0, 1}}) {
        Area* flat = PlacedArea(1, {1, 0, 1}, scale);
        Matrix4 inverse;
        EXPECT_FALSE(flat->InvertWorldMatrix(inverse));
        EXPECT_FALSE(flat->ContainsWorldPoint({1, 0, 1})) << scale.x << " " << scale.y;
        flat->Delete();
    }
    round->Delete();
    square->Delete();
}

TEST_F(Areas, SpawnPositionsReplayTheirDraws)
{
    // Round: x then z drawn in [-1000, 999], times the scale and the radius, y kept.
    Area* round = PlacedArea(0, {1, 2, 3}, {2, 1, 0.5f}, 45.0f);
    round->Radius = 3.0f;
    for (uint32_t seed : {1u, 42u, 777u}) {
        platform::SeedRandom15(seed);
        const float dx = float(platform::Random15() % 2000 - 1000);
        const float dz = float(platform::Random15() % 2000 - 1000);
        platform::SeedRandom15(seed);
        const Vector3 at = round->GetSpawnPosition();
        EXPECT_FLOAT_EQ(at.x, 1.0f + dx * 2.0f * 3.0f * 0.001f) << seed;
        EXPECT_FLOAT_EQ(at.z, 3.0f + dz * 0.5f * 3.0f * 0.001f) << seed;
        EXPECT_EQ(at.y, 2.0f);
    }
    // AreaSize 10: a 3 x 3 grid of cells of side sqrt(10 / 9), one cell drawn.
    Area* square = PlacedArea(1, {-4, 1, 6}, {1, 1, 2});
    const float side = std::sqrt(10.0f / 9.0f);
    for (uint32_t seed : {5u, 6u, 1234u}) {
        platform::SeedRandom15(seed);
        const int cell = platform::Random15() % 9;
        platform::SeedRandom15(seed);
        const Vector3 at = square->GetSpawnPosition();
        EXPECT_NEAR(at.x, -4.0f + float(cell % 3 - 1) * side, 1e-5f) << seed;
        EXPECT_NEAR(at.z, 6.0f + float(cell / 3 - 1) * side * 2.0f, 1e-5f) << seed;
        EXPECT_EQ(at.y, 1.0f);
    }
    // No whole cell, a size that is not a number, and FormType 2: the position, nothing drawn.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        uint32_t form;
        float size;
    } still[] = {{1, 0.999f}, {1, 0.0f}, {1, -9.0f}, {1, nan}, {1, inf}, {2, 10.0f}};
    for (const auto& c : still) {
        square->FormType = c.form;
        square->AreaSize = c.size;
        platform::SeedRandom15(9);
        const Vector3 at = square->GetSpawnPosition();
        EXPECT_EQ(at.x, -4.0f) << c.size;
        EXPECT_EQ(at.z, 6.0f) << c.size;
        const int next = platform::Random15();
        platform::SeedRandom15(9);
        EXPECT_EQ(next, platform::Random15()) << c.size;
    }
    // AreaSize 1: the one cell's centre. A size past 2^32 cells stays finite and inside.
    square->FormType = 1;
    square->AreaSize = 1.0f;
    EXPECT_EQ(square->GetSpawnPosition().x, -4.0f);
    square->AreaSize = 4.4e9f;
    const Vector3 far = square->GetSpawnPosition();
    EXPECT_TRUE(std::isfinite(far.x) && std::isfinite(far.z));
    EXPECT_LT(std::fabs(far.x + 4.0f), std::sqrt(4.4e9f) * 0.5f);
    round->Delete();
    square->Delete();
}

TEST_F(Areas, AnAreaInTheSceneIsRegisteredAndHeld)
{
    Area* area = Enter<Area>("zone", 611);
    EXPECT_EQ(Map::GetGameActor(611), area);
    SceneManager::Instance()->Remove(area);
    Frame(0.25);
    EXPECT_EQ(Map::GetGameActor(611), nullptr);
    // The entry's reference, taken once and given back at the exit.
    Area* loose = Make<Area>("loose");
    loose->NetworkID = 612;
    const int32_t before = loose->GetRefCount();
    loose->OnAddToScene();
    loose->OnAddToScene();
    EXPECT_EQ(loose->GetRefCount(), before + 1);
    EXPECT_EQ(Map::GetGameActor(612), loose);
    loose->OnRemoveFromScene();
    EXPECT_EQ(loose->GetRefCount(), before);
    EXPECT_EQ(Map::GetGameActor(612), nullptr);
    loose->Delete();
}
