// The minimap on the recording device at 1920 x 1080 (the HUD's design size: a pixel a unit), alone
// under the screen holder's root: over the
// level "mission" in play (the local player, hero 96, at the origin), and over the sample scene
// "test", which has no level.
#include "MinimapFixture.h"

#include "engine/asset/TextureImage.h"
#include "engine/render/DynamicTexture.h"
#include "engine/render/TextureManager.h"
#include "game/mapobjects/PickupsBox.h"

using namespace HUDTest;
using namespace MinimapTest;

TEST_F(MinimapOverMission, TheFrameClipsTheMapAndItsIconsToItsRectangleAndOverlapsThemByTenPixels)
{
    DrawnFrame();
    EXPECT_FLOAT_EQ(minimap->rect.x, 1767.0f);
    EXPECT_FLOAT_EQ(minimap->rect.y, 928.0f);
    EXPECT_FLOAT_EQ(minimap->rect.width, 133.0f);
    EXPECT_FLOAT_EQ(minimap->rect.height, 132.0f);
    std::vector<DrawnBatch> contents = LevelImageBatches();
    const std::vector<DrawnBatch> icons = BatchesOf(kIconFile);
    ASSERT_EQ(contents.size(), 1u);
    ASSERT_FALSE(icons.empty());
    contents.insert(contents.end(), icons.begin(), icons.end());
    for (const DrawnBatch& batch : contents) {
        EXPECT_TRUE(batch.scissorOn) << batch.texture;
        EXPECT_EQ(batch.scissor.left, 1767) << batch.texture;
        EXPECT_EQ(batch.scissor.top, 928) << batch.texture;
        EXPECT_EQ(batch.scissor.right, 1900) << batch.texture;
        EXPECT_EQ(batch.scissor.bottom, 1060) << batch.texture;
    }
    const std::vector<DrawnBatch> frame = BatchesOf(kFrameFile);
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_FALSE(frame[0].scissorOn) << "the frame image is drawn after the contents' clipping";
    EXPECT_FLOAT_EQ(frame[0].Left(), 1757.0f);
    EXPECT_FLOAT_EQ(frame[0].Top(), 918.0f);
    EXPECT_FLOAT_EQ(frame[0].Right(), 1910.0f);
    EXPECT_FLOAT_EQ(frame[0].Bottom(), 1070.0f);
    EXPECT_EQ(minimap->HandleInput(GUIInput::ButtonDown, 0, PackGUIHalves(1830, 990)), 0u);
}

// On a screen of other lines the frame, its overlap and its icons take lines / 1080 pixels a unit,
// from the bottom-right corner, and the map shows the same ground: an icon 5 units east stands as
// many of the frame's widths from its centre.
TEST_F(MinimapOverMission, OnAScreenOfOtherLinesTheFrameAndIconsScaleAndTheMapShowsTheSameGround)
{
    ASSERT_NE(EnterPickup("Ammo", {5.0f, 0.0f, 0.0f}, 0, true), nullptr);
    const struct {
        uint16_t width, height;
    } cases[] = {{1920, 1080}, {1440, 810}, {920, 518}};
    for (const auto& c : cases) {
        MenuTest::FixedBackBuffer sized{c.width, c.height};
        SetBackBufferSize(&sized);
        // Frames until the holder's root has taken the screen's size.
        for (int i = 0; i < 3; ++i)
            DrawnFrame();
        SetBackBufferSize(&screen);
        const float k = float(c.height) / 1080.0f;
        EXPECT_NEAR(minimap->rect.x, float(c.width) - 153.0f * k, 1e-3f) << c.height;
        EXPECT_NEAR(minimap->rect.y, float(c.height) - 152.0f * k, 1e-3f) << c.height;
        EXPECT_NEAR(minimap->rect.width, 133.0f * k, 1e-3f) << c.height;
        const std::vector<DrawnBatch> frame = BatchesOf(kFrameFile);
        ASSERT_EQ(frame.size(), 1u) << c.height;
        // The frame's quad is snapped to whole pixels.
        EXPECT_NEAR(frame[0].Left(), std::floor(minimap->rect.x - 10.0f * k), 1e-3f) << c.height;
        const float cx = minimap->rect.x + minimap->rect.width / 2;
        const float cy = minimap->rect.y + minimap->rect.height / 2;
        bool found = false;
        for (const DrawnBatch& icon : BatchesOf(kIconFile))
            found = found || (std::fabs((icon.Left() + icon.Right()) / 2 - (cx + 5 * kAcross * k)) < 0.01f &&
                              std::fabs((icon.Top() + icon.Bottom()) / 2 - cy) < 0.01f &&
                              std::fabs(icon.Right() - icon.Left() - 16.0f * k) < 0.01f);
        EXPECT_TRUE(found) << c.height << ": " << DescribeIcons();
    }
}

// The corners of the level's 64 x 64 square, mapped about the player at the origin: +z up on the
// map, the texture's first row at the square's -z edge; turned 90 degrees, the square turns too.
TEST_F(MinimapOverMission, TheLevelImageCoversTheLevelSquareAroundThePlayerAndTurnsWithTheCamera)
{
    const struct {
        float yaw;
        float x[4], y[4];
    } cases[] = {
        {0.0f,
         {kCentreX - 32 * kAcross, kCentreX + 32 * kAcross, kCentreX - 32 * kAcross, kCentreX + 32 * kAcross},
         {kCentreY + 32 * kDown, kCentreY + 32 * kDown, kCentreY - 32 * kDown, kCentreY - 32 * kDown}},
        {90.0f,
         {kCentreX + 32 * kAcross, kCentreX + 32 * kAcross, kCentreX - 32 * kAcross, kCentreX - 32 * kAcross},
         {kCentreY + 32 * kDown, kCentreY - 32 * kDown, kCentreY + 32 * kDown, kCentreY - 32 * kDown}},
    };
    const float u[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const float v[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (const auto& c : cases) {
        TurnCamera(c.yaw);
        DrawnFrame();
        const std::vector<DrawnBatch> image = LevelImageBatches();
        ASSERT_EQ(image.size(), 1u) << c.yaw;
        ASSERT_EQ(image[0].vertices.size(), 4u) << c.yaw;
        for (int i = 0; i < 4; ++i) {
            const Vertex& corner = image[0].vertices[std::size_t(i)];
            EXPECT_NEAR(corner.x, c.x[i], 0.01f) << c.yaw << " corner " << i;
            EXPECT_NEAR(corner.y, c.y[i], 0.01f) << c.yaw << " corner " << i;
            EXPECT_FLOAT_EQ(corner.u, u[i]) << c.yaw << " corner " << i;
            EXPECT_FLOAT_EQ(corner.v, v[i]) << c.yaw << " corner " << i;
        }
    }
    EXPECT_NEAR(GUIMinimap::ViewCosine(), 0.0f, 1e-6f);
    EXPECT_NEAR(GUIMinimap::ViewSine(), -1.0f, 1e-6f);
}

// Items where they are (not clamped, cell 6, weapons cell 4, ultra charges and disabled pickups
// never); the objective's target (the guard at (100, 0, 0)) in its colour and a team-mate (hero 101,
// cell (5, 1)) clamped 8 pixels inside the frame; the local player (hero 96, cell (0, 1)) in the
// centre. Turned 90 degrees, the map puts +x where +z was.
TEST_F(MinimapOverMission, IconsShowWhereTheirPointsAreAndTargetsAndPlayersStayOnTheFrame)
{
    ASSERT_NE(EnterPickup("Ammo", {5.0f, 0.0f, 0.0f}, 0, true), nullptr);
    ASSERT_NE(EnterPickup("Rifle", {0.0f, 0.0f, -5.0f}, 7, true), nullptr);
    ASSERT_NE(EnterPickup("Ultra", {-5.0f, 0.0f, 0.0f}, 5, true), nullptr);
    ASSERT_NE(EnterPickup("Taken", {-5.0f, 0.0f, -5.0f}, 0, false), nullptr);
    ASSERT_NE(EnterPickup("Far", {50.0f, 0.0f, 0.0f}, 0, true), nullptr);
    ASSERT_NE(EnterSecondPlayer(101, {0.0f, 0.0f, 5.0f}), nullptr);
    const struct {
        float yaw;
        int column, row;
        float x, y;
        int count;
        const char* what;
    } cases[] = {
        {0.0f, 6, 0, kCentreX + 5 * kAcross, kCentreY, 1, "a pickup 5 east"},
        {0.0f, 4, 0, kCentreX, kCentreY + 5 * kDown, 1, "a weapon 5 south"},
        {0.0f, 6, 0, kCentreX - 5 * kAcross, kCentreY, 0, "an ultra charge"},
        {0.0f, 6, 0, kCentreX - 5 * kAcross, kCentreY + 5 * kDown, 0, "a disabled pickup"},
        {0.0f, 6, 0, kCentreX + 50 * kAcross, kCentreY, 1, "a far pickup, not clamped"},
        {0.0f, 5, 0, 1892.0f, kCentreY, 1, "the guard far east, clamped"},
        {0.0f, 5, 1, kCentreX, kCentreY - 5 * kDown, 1, "hero 101 5 north"},
        {0.0f, 0, 1, kCentreX, kCentreY, 1, "the local player"},
        {90.0f, 6, 0, kCentreX, kCentreY - 5 * kDown, 1, "a pickup 5 east, turned"},
        {90.0f, 5, 1, kCentreX - 5 * kAcross, kCentreY, 1, "hero 101 5 north, turned"},
        {90.0f, 5, 0, kCentreX, 936.0f, 1, "the guard far east, turned and clamped"},
        {90.0f, 0, 1, kCentreX, kCentreY, 1, "the local player, turned"},
    };
    for (const auto& c : cases) {
        TurnCamera(c.yaw);
        DrawnFrame();
        EXPECT_EQ(IconsAt(c.column, c.row, c.x, c.y).size(), std::size_t(c.count)) << c.what << ": " << DescribeIcons();
    }
    // The guard is the target of a keep-alive objective: yellow; the others are white.
    TurnCamera(0.0f);
    DrawnFrame();
    const std::vector<Icon> target = IconsAt(5, 0, 1892.0f, kCentreY);
    ASSERT_EQ(target.size(), 1u);
    const Vector4 colour = Unpack(target[0].color);
    EXPECT_FLOAT_EQ(colour.x, 1.0f);
    EXPECT_FLOAT_EQ(colour.y, 1.0f);
    EXPECT_FLOAT_EQ(colour.z, 0.0f);
    EXPECT_EQ(Unpack(IconsAt(0, 1, kCentreX, kCentreY).at(0).color).z, 1.0f);
}

// A pickup box shows while it is enabled and not yet opened (its pickups not yet spawned).
TEST_F(MinimapOverMission, APickupBoxShowsOnlyWhileEnabledAndNotOpened)
{
    auto* box = this->template Enter<PickupsBox>("Box");
    ASSERT_NE(box, nullptr);
    const struct {
        bool enabled, opened;
        std::size_t shown;
    } cases[] = {{true, false, 1}, {false, false, 0}, {true, true, 0}, {false, true, 0}};
    box->SetPosition({5.0f, 0.0f, 0.0f});
    DrawnFrame();
    for (const auto& c : cases) {
        // Drawn at once: the box's own tick would open or hide it.
        box->Enabled = c.enabled;
        box->Spawned = c.opened;
        Clear();
        minimap->GetContents()->Draw();
        EXPECT_EQ(IconsAt(6, 0, kCentreX + 5 * kAcross, kCentreY).size(), c.shown)
            << "enabled " << c.enabled << ", opened " << c.opened << ": " << DescribeIcons();
    }
}

TEST_F(MinimapOverMission, AWiderFrameTextureWidensTheFrameAndShrinksEachUnit)
{
    auto* wide = dynamic_cast<DynamicTexture*>(TextureManager::Instance()->GetOrCreate("DynamicTexture", "wideframe"));
    ASSERT_NE(wide, nullptr);
    wide->m_width = 193;
    wide->m_height = 152;
    wide->m_depth = 1;
    wide->Load();
    ASSERT_TRUE(FramesUntil([&] { return wide->GetLoadingState() == LS_LOADED; }));
    // Its picture, whose upload makes the device object it is drawn with.
    TextureImage* picture = TextureImage::New();
    ASSERT_TRUE(picture->Create(193, 152, 1, RGBA8, Kind2D, 1));
    wide->SetImage(picture);
    picture->Delete();
    ASSERT_TRUE(FramesUntil([&] { return wide->IsReadyToDraw(); }));
    AssignTextureRef(wide, minimap->GetFrameTexture());
    ASSERT_NE(EnterPickup("Ammo", {5.0f, 0.0f, 0.0f}, 0, true), nullptr);
    DrawnFrame();
    DrawnFrame();
    EXPECT_FLOAT_EQ(minimap->rect.width, 173.0f);
    EXPECT_FLOAT_EQ(minimap->rect.height, 132.0f);
    EXPECT_FLOAT_EQ(minimap->rect.x, 1727.0f);
    const float centre = 1727.0f + 173.0f / 2;
    EXPECT_EQ(IconsAt(6, 0, centre + 5 * 500.0f / 173.0f, kCentreY).size(), 1u);
    bool framed = false;
    for (const DrawnBatch& batch : g_batches)
        if (batch.texture == "wideframe")
            framed = batch.Left() == 1717.0f && batch.Right() == 1910.0f;
    EXPECT_TRUE(framed) << "the frame image 10 pixels past the wider frame";
}

// Survival enemies are red and clamped, and only with a survival source, when marked and alive.
TEST_F(MinimapOverMission, SurvivalEnemiesShowOnlyInSurvivalWhenMarkedAndAlive)
{
    game->StorePaused(false);
    Character* enemy = game->SpawnCreatureOrTurret(0.0f, -100.0f, 0.0f, 5, 0, 0);
    ASSERT_NE(enemy, nullptr);
    ASSERT_TRUE(FramesUntil([&] {
        const std::vector<Character*> enemies = game->GetActiveEnemies();
        return std::find(enemies.begin(), enemies.end(), enemy) != enemies.end();
    }));
    TestSurvival survival;
    const struct {
        bool survivalSource, marked, dead;
        std::size_t shown;
    } cases[] = {
        {true, true, false, 1}, {false, true, false, 0}, {true, false, false, 0}, {true, true, true, 0},
    };
    for (const auto& c : cases) {
        game->SetSurvivalHUDSource(c.survivalSource ? &survival : nullptr);
        enemy->ShowOnMinimap = c.marked;
        enemy->m_dead = c.dead;
        enemy->SetPosition({0.0f, 0.0f, -100.0f});
        DrawnFrame();
        const std::vector<Icon> shown = IconsAt(5, 0, kCentreX, 1052.0f);
        ASSERT_EQ(shown.size(), c.shown) << c.survivalSource << c.marked << c.dead;
        if (c.shown) {
            const Vector4 colour = Unpack(shown[0].color);
            EXPECT_EQ(colour.x, 1.0f);
            EXPECT_EQ(colour.y, 0.0f);
            EXPECT_EQ(colour.z, 0.0f);
        }
    }
    enemy->m_dead = false;
    game->SetSurvivalHUDSource(nullptr);
}

// The contents draw the arrows (here the guard's, the objective's one target) over the whole
// screen: without the viewport override and the frame's scissor, both put back as they were.
TEST_F(MinimapOverMission, TheArrowsDrawOverTheWholeScreenAndLeaveViewportAndScissorAsTheyWere)
{
    Renderer* renderer = Renderer::Instance();
    const ScissorRect clip{1767, 928, 1900, 1060};
    for (const bool overridden : {true, false}) {
        if (overridden)
            renderer->SetViewport(10, 20, 300, 200);
        else
            renderer->SetFullViewport();
        renderer->SetScissorRect(&clip);
        Clear();
        minimap->GetContents()->Draw();
        const std::vector<DrawnBatch> arrows = BatchesOf("gui/ingame/Arrows_1.png");
        ASSERT_EQ(arrows.size(), 1u) << overridden;
        EXPECT_FALSE(arrows[0].viewportExplicit) << overridden;
        EXPECT_FALSE(arrows[0].scissorOn) << overridden;
        ASSERT_FALSE(BatchesOf(kIconFile).empty());
        EXPECT_TRUE(BatchesOf(kIconFile).back().scissorOn) << "the map's icons under the frame's scissor";
        EXPECT_EQ(renderer->ViewportExplicit, overridden);
        if (overridden) {
            EXPECT_EQ(renderer->Viewport[0], 10);
            EXPECT_EQ(renderer->Viewport[1], 20);
            EXPECT_EQ(renderer->Viewport[2], 300);
            EXPECT_EQ(renderer->Viewport[3], 200);
        }
        // As the icons' draws left it (the device fits the scissor into the viewport).
        const ScissorRect before = BatchesOf(kIconFile).back().scissor;
        EXPECT_TRUE(renderer->ScissorOn) << overridden;
        EXPECT_EQ(renderer->Scissor.left, before.left) << overridden;
        EXPECT_EQ(renderer->Scissor.top, before.top) << overridden;
        EXPECT_EQ(renderer->Scissor.right, before.right) << overridden;
        EXPECT_EQ(renderer->Scissor.bottom, before.bottom) << overridden;
    }
    renderer->SetScissorRect(nullptr);
}

namespace {

// The sample scene "test" in play without a level, the minimap alone under the holder's root. The
// game gives a scene without an object named "Map" an empty level entity once the loads are done:
// the scene's is taken out and a plain entity of that name stands in for it, so that none is made
// again.
class MinimapWithoutALevel : public MinimapSessionInPlay {
protected:
    void SetUp() override
    {
        MinimapSessionInPlay::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        Map* level = Map::GetCurrentMap();
        ASSERT_NE(level, nullptr);
        MainScene().RemoveObject(level);
        MainScene().Update();  // the level leaves, and its name with it
        Entity* standIn = static_cast<Entity*>(Plugins::CreateByTypeKey(Entity::StaticTypeKey()));
        ASSERT_NE(standIn, nullptr);
        standIn->SetName(EngineString("Map"));
        MainScene().AddObject(standIn);
        Frame(kFrame);
        ASSERT_EQ(MainScene().FindObject("Map"), standIn);
        ASSERT_EQ(Map::GetCurrentMap(), nullptr);
        GameGUI* gui = game->GetGUI();
        gui->GetRoot()->RemoveAllChildren();
        gui->GetRoot()->AddChild(gui->GetMinimap());
    }
};

} // namespace

TEST_F(MinimapWithoutALevel, TheContentsDrawNothingAndTheFrameOnlyWhileThePlayerHasAnActor)
{
    auto* pickup = Enter<PickupeableActor>("Ammo");
    ASSERT_NE(pickup, nullptr);
    pickup->SetPosition({1.0f, 0.0f, 0.0f});
    Clear();
    Frame(1.0 / 60.0);
    EXPECT_EQ(BatchesOf(kFrameFile).size(), 1u);
    EXPECT_TRUE(BatchesOf(kIconFile).empty());
    // The slot lets go of its actor (which stays in the scene, so that no respawn replaces it).
    PlayerSlot& slot = game->GetSlot(game->GetLocalSlotIndex());
    Player* player = slot.GetPlayer();
    slot.ReleasePlayer();
    Clear();
    Frame(1.0 / 60.0);
    EXPECT_TRUE(BatchesOf(kFrameFile).empty());
    EXPECT_TRUE(BatchesOf(kIconFile).empty());
    slot.SetPlayer(player);
}
