// The minimap and the target arrows on OpenGL at 1280 x 720 (the HUD's units two thirds of a pixel)
// over the level "mission" in play: the
// local player (hero 96) at the origin, the minimap alone under the screen holder's root, a camera
// of the test's (level, turned by a yaw it gives) as the scene's camera; the mission's guard (the
// target of its selected objective) placed by the test. Writes minimap.png, minimap-turned.png and
// arrows.png in the build folder.
#include "HUDPictureFixture.h"
#include "LevelPictureFixture.h"
#include "MinimapFixture.h"

#include "engine/runtime/math/Quaternion.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/PickupeableActor.h"
#include "game/players/Player.h"
#include "game/screens/GUIMinimap.h"
#include "game/screens/TargetArrows.h"
#include "game/world/GameCameras.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using HUDPicture::Rgb;
// The HUD at 720 lines draws its design units two thirds of a pixel: the frame's centre and the
// pixels of a world unit across and down in this picture.
constexpr float kPictureScale = 720.0f / 1080.0f;
constexpr float kCentreX = 1280.0f - (20.0f + 133.0f / 2) * kPictureScale;
constexpr float kCentreY = 720.0f - (20.0f + 132.0f / 2) * kPictureScale;
constexpr float kAcross = MinimapTest::kAcross * kPictureScale;
constexpr float kDown = MinimapTest::kDown * kPictureScale;

namespace {

// The colour of cell `cell` of the sample GUI file `name`.
Rgb SampleCell(const std::string& name, uint32_t cell)
{
    const auto& table = ImageTool::GuiTextureTable();
    for (std::size_t row = 0; row < table.size(); ++row)
        if (table[row].name == name) {
            uint8_t rgb[3];
            ImageTool::GuiCellColor(row, cell, 0, rgb);
            return {rgb[0], rgb[1], rgb[2]};
        }
    ADD_FAILURE() << "no sample " << name;
    return {0, 0, 0};
}

Rgb IconColor(int column, int row)
{
    return SampleCell("gui/ingame/minimap_icons.png", uint32_t(row * 8 + column));
}

// The level's minimap texel under the world point (x, z): red 40 + column, green 90 + row, blue
// 60, the square's -x, -z corner at texel (0, 0); filtered between the texels around it.
Rgb LevelTexel(float x, float z)
{
    const float column = (x + 32.0f) / 64.0f * 64.0f - 0.5f;
    const float row = (z + 32.0f) / 64.0f * 64.0f - 0.5f;
    return {int(std::lround(40.0f + column)), int(std::lround(90.0f + row)), 60};
}

// The world point (x, z) under a pixel's centre, for the player at the origin and a yaw of 0.
Rgb LevelUnder(int column, int row)
{
    return LevelTexel((float(column) + 0.5f - kCentreX) / kAcross, -(float(row) + 0.5f - kCentreY) / kDown);
}

class MinimapPictures : public TerrainPictureGl {
protected:
    MinimapPictures()
    {
        pictureWidth = 1280;
        pictureHeight = 720;
    }
    void SetUp() override
    {
        TerrainPictureGl::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        game->GameMode = GM_COOPERATIVE;
        LoadUntilTheWaitBegins("gGame.Load('mission')");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(FramesUntil([this] { return game->GetState() == GS_GAME; }, 0.1));
        Scriptable::SetAttributeValue(SValue(false), Renderer::Instance(), "VSync", 0);
        ASSERT_TRUE(FramesUntil([this] { return LocalPlayer() != nullptr; }, 0.1));
        GameGUI* gui = game->GetGUI();
        gui->GetRoot()->RemoveAllChildren();
        gui->GetRoot()->AddChild(gui->GetMinimap());
        LocalPlayer()->SetPosition({0.0f, 0.0f, 0.0f});
        auto* guardSpawner = dynamic_cast<CreatureSpawner*>(MainScene().FindObject("GuardSpawner"));
        ASSERT_NE(guardSpawner, nullptr);
        ASSERT_TRUE(GameSecondsUntil([&] { return !guardSpawner->GetLiveCreatures().empty(); }, 5.0));
        guard = guardSpawner->GetLiveCreatures()[0];
    }
    Player* LocalPlayer() { return game->GetSlot(game->GetLocalSlotIndex()).GetPlayer(); }
    // The test's camera, level at the player's height, turned by `yaw` degrees.
    void TurnCamera(float yaw)
    {
        PlaceCamera({0.0f, 2.0f, -10.0f}, {0.0f, 2.0f, 0.0f});
        Quaternion turned;
        Quaternion::FromEuler(yaw, 0.0f, 0.0f, turned);
        camera_->SetRotation(turned);
    }
    PickupeableActor* EnterPickup(const char* name, const Vector3& place, uint32_t itemType, bool enabled)
    {
        auto* pickup = dynamic_cast<PickupeableActor*>(Plugins::CreateByTypeKey(PickupeableActor::StaticTypeKey()));
        if (!pickup)
            return nullptr;
        pickup->SetName(EngineString(name));
        pickup->ItemType = itemType;
        MainScene().AddObject(pickup);
        Frame(0.25);
        // Only its mark on the minimap is drawn here: the spinning model in the level goes.
        for (int slot = 0; slot < 2; ++slot)
            Scriptable::SetAttributeValue(SValue(), pickup, "Resource", slot);
        pickup->Enabled = enabled;
        pickup->SetPosition(place);
        return pickup;
    }
    Player* EnterSecondPlayer(int32_t hero, const Vector3& place)
    {
        return MinimapTest::EnterSecondPlayer(*game, hero, place, [this] { Frame(0.25); });
    }
    bool Shows(const std::vector<HUDPicture::Point>& points, bool report = false) const
    {
        return HUDPicture::ShowsPoints(points, [this](int x, int y) { return PixelAt(x, y); }, report);
    }

    Character* guard = nullptr;
};

} // namespace

// Yaw 0: the frame's ring, the level image, the local player in the centre, pickups where they lie
// (an ultra charge and a disabled pickup not at all, a far one not clamped: the guard's target icon
// shows at the clamp column), the guard's target clamped at column 1261 in its objective's yellow,
// and hero 101 five units north. Turned 90 degrees, the pickup 5 east moves 12.5 pixels above the
// centre, hero 101 to its left and the image turns with them.
TEST_F(MinimapPictures, TheMapItsIconsAndItsFrameAndTheTurn)
{
    ASSERT_NE(EnterPickup("Ammo", {5.0f, 0.0f, 0.0f}, 0, true), nullptr);
    ASSERT_NE(EnterPickup("Rifle", {-5.0f, 0.0f, 0.0f}, 7, true), nullptr);
    ASSERT_NE(EnterPickup("Ultra", {0.0f, 0.0f, -5.0f}, 5, true), nullptr);
    ASSERT_NE(EnterPickup("Taken", {-5.0f, 0.0f, -5.0f}, 0, false), nullptr);
    ASSERT_NE(EnterPickup("Far", {50.0f, 0.0f, 0.0f}, 0, true), nullptr);
    ASSERT_NE(EnterSecondPlayer(101, {0.0f, 0.0f, 5.0f}), nullptr);
    guard->SetPosition({100.0f, 0.0f, 0.0f});
    TurnCamera(0.0f);
    const Rgb target = IconColor(5, 0);
    const std::vector<HUDPicture::Point> points = {
        {1174, 640, SampleCell("gui/ingame/minimap_frame.png", 0), "the frame's ring"},
        {1222, 663, IconColor(0, 1), "the local player, hero 96"},
        {1242, 663, LevelUnder(1242, 663), "the level 7.98 units east"},
        {1222, 643, LevelUnder(1222, 643), "the level 8 units north"},
        {1235, 663, IconColor(6, 0), "a pickup 5 units east"},
        {1210, 663, IconColor(4, 0), "a weapon 5 units west"},
        {1222, 675, LevelUnder(1222, 675), "the level under an ultra charge 5 units south"},
        {1210, 675, LevelUnder(1210, 675), "the level under a disabled pickup"},
        {1261, 663, {target[0], target[1], 0}, "the guard's target clamped, yellow (not the far pickup)"},
        {1222, 650, IconColor(5, 1), "hero 101 5 units north"},
    };
    FramesUntilThePictureStandsStill("minimap.png", [&] { return Shows(points); });
    Shows(points, true);
    TurnCamera(90.0f);
    // Turned: the world point 7.98 units south lies 20 pixels right of the centre.
    const std::vector<HUDPicture::Point> turned = {
        {1222, 650, IconColor(6, 0), "the pickup 5 units east, now up"},
        {1210, 663, IconColor(5, 1), "hero 101 5 units north, now left"},
        {1222, 663, IconColor(0, 1), "the local player, still in the centre"},
        {1242, 663, LevelTexel(-(663.5f - kCentreY) / kDown, -(1242.5f - kCentreX) / kAcross), "the level 7.98 units south"},
    };
    FramesUntilThePictureStandsStill("minimap-turned.png", [&] { return Shows(turned); });
    Shows(turned, true);
}

// Hero 97 60 units east of the local player, off screen through the game camera: an opaque arrow
// in its blue at the right edge, where the arrows' placement puts it (its icon, drawn first at the
// same centre, lies under the opaque sample arrow).
TEST_F(MinimapPictures, AnArrowAtTheRightEdgeTowardATeamMateOffScreen)
{
    guard->SetPosition({-100.0f, 0.0f, 0.0f});
    Player* mate = EnterSecondPlayer(97, {60.0f, 0.0f, 0.0f});
    ASSERT_NE(mate, nullptr);
    TurnCamera(0.0f);
    const GameCamera* gameCamera = game->GetGameCamera();
    ASSERT_NE(gameCamera, nullptr);
    Matrix4 viewProjection;
    Matrix4::Multiply(gameCamera->GetViewMatrix(), gameCamera->GetProjectionMatrix(), viewProjection);
    ArrowPlacement arrow;
    // The arrows' sizes, 48 to 64 units, two thirds of a pixel each here.
    ASSERT_TRUE(PlaceArrow(viewProjection, LocalPlayer()->Pos, mate->Pos, 1280.0f, 720.0f, 48.0f * kPictureScale,
                           64.0f * kPictureScale, arrow));
    EXPECT_GE(arrow.alpha, 1.0f) << "off screen by a quarter or more";
    EXPECT_NEAR(arrow.x, 1280.0f - 0.75f * arrow.size, 0.5f) << "at the right edge";
    // Where the line from the player's pixel through the team-mate's meets the right edge.
    const auto [px, py] = Project(gameCamera, LocalPlayer()->Pos, 1280, 720);
    const auto [mx, my] = Project(gameCamera, mate->Pos, 1280, 720);
    const float edgeY = float(py) + float(my - py) * (1280.0f - float(px)) / float(mx - px);
    const float margin = 0.75f * arrow.size;
    EXPECT_NEAR(arrow.y, std::clamp(edgeY, margin, 720.0f - margin), 2.0f) << "toward the team-mate";
    const int x = int(arrow.x), y = int(arrow.y);
    const Rgb blue{0, 0, 255};
    const std::vector<HUDPicture::Point> points = {
        {x, y, blue, "the arrow's centre"},
        {x - int(0.3f * arrow.size), y, blue, "the arrow left of its centre"},
    };
    FramesUntilThePictureStandsStill("arrows.png", [&] { return Shows(points); });
    Shows(points, true);
}
