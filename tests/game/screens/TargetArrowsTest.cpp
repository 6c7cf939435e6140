// The screen-edge target arrows: where an arrow lies for a view-projection that maps one world unit
// to 10 pixels about the centre of a 1280 x 720 screen (the player at the origin); what
// DrawTargetArrows draws on the recording device (icons, arrows, bars, their cells, colours and
// depths); and the list the game's team-mates and objectives give.
#include "MinimapFixture.h"

#include "game/mapobjects/Area.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/TargetArrows.h"

#include <cmath>

using namespace HUDTest;
using namespace MinimapTest;

namespace {

constexpr const char* kArrowIcons = "gui/ingame/Arrows_Icons_1.png";
constexpr const char* kArrow = "gui/ingame/Arrows_1.png";
constexpr const char* kBar = "gui/ingame/Arrow_healthbar.png";
constexpr float kPi = 3.14159265f;

// x / 64 and y / 36 in normalised device coordinates: 10 pixels a unit, +y up on the screen.
Matrix4 TenPixelsAUnit()
{
    Matrix4 m = Matrix4::Identity;
    m.m[0][0] = 1.0f / 64.0f;
    m.m[1][1] = 1.0f / 36.0f;
    return m;
}

const Vector3 kOrigin{0.0f, 0.0f, 0.0f};

// An arrow's rotated quad: its centre, side (over 1.65) and angle.
struct DrawnArrow {
    float x, y, size, angle;
};

DrawnArrow ArrowOf(const DrawnBatch& batch)
{
    const Vertex& a = batch.vertices[0];
    const Vertex& b = batch.vertices[1];
    const Vertex& d = batch.vertices[5];
    const float side = std::hypot(b.x - a.x, b.y - a.y);
    return {(a.x + d.x) / 2, (a.y + d.y) / 2, side / 1.65f, std::atan2(-(b.y - a.y), b.x - a.x)};
}

} // namespace

TEST(TargetArrowPlacement, AlphaSizePointAndAngleFollowTheTargetsPlaceFromThePlayer)
{
    const struct {
        Vector3 target;
        float alpha, size, x, y, angle;
    } cases[] = {
        {{0.0f, 40.0f, 0.0f}, 0.4444f, 64.0f, 640.0f, 48.0f, 0.0f},           // straight up, a ninth beyond
        {{0.0f, 20.0f, 0.0f}, 0.0f, 64.0f, 640.0f, 48.0f, 0.0f},              // on screen
        {{50.0f, 0.0f, 0.0f}, 0.0f, 51.2f, 1241.6f, 360.0f, -kPi / 2},        // right, on screen
        {{0.0f, -100.0f, 0.0f}, 4.0f, 48.0f, 640.0f, 684.0f, -kPi},           // below, far beyond
        {{0.0f, -45.0f, 0.0f}, 1.0f, 56.8889f, 640.0f, 720.0f - 42.6667f, -kPi},  // a quarter beyond
        {{-100.0f, 100.0f, 0.0f}, 4.0f, 48.0f, 280.0f, 36.0f, 0.837981f},     // up left: the top edge first
        {{0.0f, 0.0f, 0.02f}, 0.0f, 64.0f, 640.0f, 360.0f, -kPi / 2},         // straight ahead: the centre
    };
    for (const auto& c : cases) {
        ArrowPlacement arrow;
        ASSERT_TRUE(PlaceArrow(TenPixelsAUnit(), kOrigin, c.target, 1280.0f, 720.0f, 48.0f, 64.0f, arrow))
            << c.target.x << ", " << c.target.y;
        EXPECT_NEAR(arrow.alpha, c.alpha, 1e-3f) << c.target.x << ", " << c.target.y;
        EXPECT_NEAR(arrow.size, c.size, 1e-3f) << c.target.x << ", " << c.target.y;
        EXPECT_NEAR(arrow.x, c.x, 0.01f) << c.target.x << ", " << c.target.y;
        EXPECT_NEAR(arrow.y, c.y, 0.01f) << c.target.x << ", " << c.target.y;
        EXPECT_NEAR(arrow.angle, c.angle, 1e-4f) << c.target.x << ", " << c.target.y;
    }
    // A target at (or within 0.01 of) the player has no direction: no arrow.
    for (const Vector3& near : {kOrigin, Vector3{0.005f, 0.0f, 0.0f}}) {
        ArrowPlacement arrow;
        EXPECT_FALSE(PlaceArrow(TenPixelsAUnit(), kOrigin, near, 1280.0f, 720.0f, 48.0f, 64.0f, arrow)) << near.x;
    }
}

TEST(TargetArrowPlacement, HeroColoursByCharacterIdAndWhiteOutsideThem)
{
    const struct {
        int32_t id;
        Vector4 colour;
    } cases[] = {
        {96, {1, 0, 0, 1}},          {97, {0, 0, 1, 1}}, {98, {0, 1, 0, 1}}, {99, {1, 1, 0, 1}},
        {100, {0.745f, 0.353f, 0.141f, 1}}, {101, {0.173f, 0.565f, 0.792f, 1}}, {102, {0.655f, 0.835f, 0.306f, 1}},
        {103, {0.651f, 0.337f, 0.698f, 1}}, {104, {1, 0, 0, 1}}, {105, {0, 0, 0, 0}},
        {95, {1, 1, 1, 1}},          {106, {1, 1, 1, 1}}, {5, {1, 1, 1, 1}}, {-96, {1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        const Vector4 colour = GetHeroColor(c.id);
        EXPECT_FLOAT_EQ(colour.x, c.colour.x) << c.id;
        EXPECT_FLOAT_EQ(colour.y, c.colour.y) << c.id;
        EXPECT_FLOAT_EQ(colour.z, c.colour.z) << c.id;
        EXPECT_FLOAT_EQ(colour.w, c.colour.w) << c.id;
    }
}

namespace {

// At 1280 x 720.
class TargetArrows : public MinimapSession {
protected:
    void SetUp() override
    {
        MinimapSession::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        SetBackBufferSize(&smaller);
    }
    void Draw(const std::vector<ArrowTarget>& targets)
    {
        Clear();
        DrawTargetArrows(TenPixelsAUnit(), kOrigin, targets, 48.0f, 64.0f);
    }

    MenuTest::FixedBackBuffer smaller{1280, 720};
};

} // namespace

// Icons first (white at the arrow's alpha), then the arrows (in the target's colour), then the bars
// of the targets that have health: back, fill and frame at depths 0.5, 0.55 and 0.6, below the
// arrow or, near the bottom, above it; the global depth back at 0.5.
TEST_F(TargetArrows, IconsThenArrowsThenBarsAtTheirDepths)
{
    const std::vector<ArrowTarget> targets = {
        {97 + 32, {10.0f, 0.0f, 0.0f}, GetHeroColor(97), -1.0f},   // a team-mate on screen
        {7, {0.0f, 45.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, 0.5f},  // up, a quarter beyond
        {6, {0.0f, -100.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 1.0f}, 0.25f},  // down, far beyond
        {105 + 32, {-100.0f, 0.0f, 0.0f}, GetHeroColor(105), -1.0f},  // hero 105 off screen
        {7, kOrigin, {1.0f, 0.0f, 0.0f, 1.0f}, 1.0f},  // at the player: nothing
    };
    Draw(targets);
    ASSERT_EQ(g_batches.size(), 4u + 4u + 2u * 3u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(g_batches[i].texture, std::string("_gui/") + kArrowIcons) << i;
    for (std::size_t i = 4; i < 8; ++i)
        EXPECT_EQ(g_batches[i].texture, std::string("_gui/") + kArrow) << i;
    // The team-mate's icon: cell 129 (column 1, row 4), invisible like its arrow.
    const DrawnBatch& mateIcon = g_batches[0];
    EXPECT_FLOAT_EQ(mateIcon.vertices[0].u, 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(mateIcon.vertices[0].v, 4.0f / 8.0f);
    EXPECT_EQ(mateIcon.vertices[0].color >> 24, 0u);
    EXPECT_EQ(g_batches[4].vertices[0].color, 0x000000ffu) << "blue at alpha 0";
    EXPECT_EQ(g_batches[7].vertices[0].color, 0x00000000u) << "hero 105: no colour at all";
    // Opaque from a quarter beyond: the icon white, the arrow red; the arrow on the top edge.
    EXPECT_EQ(g_batches[1].vertices[0].color, 0xffffffffu);
    EXPECT_EQ(g_batches[5].vertices[0].color, 0xffff0000u);
    const DrawnArrow up = ArrowOf(g_batches[5]);
    EXPECT_NEAR(up.x, 640.0f, 0.01f);
    EXPECT_NEAR(up.y, 42.6667f, 0.01f);
    EXPECT_NEAR(up.angle, 0.0f, 1e-4f);
    const DrawnArrow down = ArrowOf(g_batches[6]);
    EXPECT_NEAR(down.y, 684.0f, 0.01f);
    EXPECT_NEAR(std::fabs(down.angle), kPi, 1e-4f);
    // Bars: the top arrow's below it, the bottom arrow's above it (684 + 31.2 passes 0.89 x 720).
    const struct {
        float centreY, size, health;
    } bars[] = {{42.6667f + 0.65f * 56.8889f, 56.8889f, 0.5f}, {684.0f - 0.65f * 48.0f, 48.0f, 0.25f}};
    const float cells[3] = {1.0f, 0.0f, 2.0f};
    const float depths[3] = {0.5f, 0.55f, 0.6f};
    for (std::size_t b = 0; b < 2; ++b)
        for (std::size_t k = 0; k < 3; ++k) {
            const DrawnBatch& bar = g_batches[8 + 3 * b + k];
            EXPECT_EQ(bar.texture, std::string("_gui/") + kBar);
            EXPECT_FLOAT_EQ(bar.vertices[0].u, cells[k] / 4.0f) << b << " " << k;
            EXPECT_FLOAT_EQ(bar.vertices[0].depth, depths[k]) << b << " " << k;
            EXPECT_NEAR((bar.Top() + bar.Bottom()) / 2, bars[b].centreY, 0.01f) << b << " " << k;
            EXPECT_NEAR(bar.Bottom() - bar.Top(), 0.25f * bars[b].size, 0.01f) << b << " " << k;
            const float fill = k == 1 ? bars[b].health : 1.0f;
            EXPECT_NEAR(bar.Right() - bar.Left(), fill * bars[b].size, 0.01f) << b << " " << k;
        }
    EXPECT_EQ(GetQuadDepth(), 0.5f);
}

namespace {

// The sample scene "test" in play with the local player (team 1), a team-mate playing hero 97 in
// slot 1, a player of team 2 in slot 2; a barrel, an area and a keep-alive spawner's creature in
// the main scene, all listed by one objective whose type the test sets.
class ArrowTargetList : public MinimapSessionInPlay {
protected:
    void SetUp() override
    {
        MinimapSessionInPlay::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        barrel = Enter<MapActor>("Barrel");
        barrel->SetPosition({3.0f, 0.0f, 3.0f});
        Enter<Area>("Zone")->SetPosition({-3.0f, 0.0f, 3.0f});
        CreatureSpawner* spawner = EnterSpawner("Hostages", {0.0f, 0.0f, 8.0f}, true, 950);
        spawner->MaxCreaturesToSpawn = 1;
        // Its creatures' icon: type 5 + 27.
        spawner->CreatureType = 5;
        ASSERT_TRUE(GameSecondsUntil([&] { return !spawner->GetLiveCreatures().empty(); }, 5.0));
        creature = spawner->GetLiveCreatures()[0];
        objective = EnterObjective("Listed");
        Set(objective, "MapActors", SValue("Barrel"));
        Set(objective, "Areas", SValue("Zone"));
        Set(objective, "KeepAliveSpawners", SValue("Hostages"));
        Choose({objective});
        objective->SetState("Enabled", true);
        ASSERT_EQ(ObjectiveSystem::Instance()->GetActiveObjective(0), objective);
    }

    MapActor* barrel = nullptr;
    Character* creature = nullptr;
    Objective* objective = nullptr;
};

} // namespace

TEST_F(ArrowTargetList, TeamMatesFirstThenTheListedTargetsInTheirTypesColourWithTheirHealth)
{
    SpawnData mate;
    mate.playerType = 97;
    mate.networkId = 4101;
    ASSERT_EQ(game->SpawnPlayer(1, mate), 4101);
    SpawnData rival;
    rival.playerType = 98;
    rival.networkId = 4102;
    ASSERT_EQ(game->SpawnPlayer(2, rival), 4102);
    game->GetSlot(2).team = 2;
    Frame(0.25);
    Player* matePlayer = game->GetSlot(1).GetPlayer();
    ASSERT_NE(matePlayer, nullptr);
    barrel->InitialHealth = 120.0f;
    barrel->Health = 30.0f;
    creature->Health = 0.0f;
    creature->m_maxHealth = 0.0f;
    const Vector4 red{1, 0, 0, 1}, yellow{1, 1, 0, 1}, white{1, 1, 1, 1};
    const struct {
        uint32_t type;
        std::vector<ArrowTarget> listed;
    } cases[] = {
        {1, {{7, barrel->Pos, red, 0.25f}}},
        {2, {{6, barrel->Pos, yellow, 0.25f}}},
        {4, {{32, creature->Pos, white, 0.0f}}},
        {5, {{5, {-3.0f, 0.0f, 3.0f}, yellow, -1.0f}}},
        {6, {{5, {-3.0f, 0.0f, 3.0f}, yellow, -1.0f}}},
        {7, {{5, {-3.0f, 0.0f, 3.0f}, white, -1.0f}, {4, creature->Pos, white, -1.0f}}},
    };
    for (const auto& c : cases) {
        objective->ObjectiveType = c.type;
        const std::vector<ArrowTarget> targets = BuildArrowTargets();
        ASSERT_EQ(targets.size(), 1 + c.listed.size()) << c.type;
        EXPECT_EQ(targets[0].icon, 97u + 32u);
        EXPECT_FLOAT_EQ(targets[0].position.x, matePlayer->Pos.x);
        EXPECT_FLOAT_EQ(targets[0].colour.z, 1.0f);
        EXPECT_FLOAT_EQ(targets[0].health, -1.0f);
        for (std::size_t i = 0; i < c.listed.size(); ++i) {
            const ArrowTarget& got = targets[i + 1];
            const ArrowTarget& want = c.listed[i];
            EXPECT_EQ(got.icon, want.icon) << c.type << " " << i;
            EXPECT_FLOAT_EQ(got.position.x, want.position.x) << c.type << " " << i;
            EXPECT_FLOAT_EQ(got.position.z, want.position.z) << c.type << " " << i;
            EXPECT_FLOAT_EQ(got.colour.x, want.colour.x) << c.type << " " << i;
            EXPECT_FLOAT_EQ(got.colour.y, want.colour.y) << c.type << " " << i;
            EXPECT_FLOAT_EQ(got.colour.z, want.colour.z) << c.type << " " << i;
            EXPECT_FLOAT_EQ(got.health, want.health) << c.type << " " << i;
        }
    }
    // A map object without an initial health: whole while any is left, else empty; a character
    // without a maximum likewise.
    objective->ObjectiveType = 1;
    barrel->InitialHealth = 0.0f;
    EXPECT_FLOAT_EQ(BuildArrowTargets().at(1).health, 1.0f);
    barrel->Health = 0.0f;
    EXPECT_FLOAT_EQ(BuildArrowTargets().at(1).health, 0.0f);
    objective->ObjectiveType = 4;
    creature->Health = 5.0f;
    EXPECT_FLOAT_EQ(BuildArrowTargets().at(1).health, 1.0f);
}
