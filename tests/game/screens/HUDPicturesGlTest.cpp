// The in-game HUD's pictures on OpenGL at 1280 x 720: the local player's panel alone under the
// screen holder's root. Writes hud-player.png in the build folder.
#include "HUDPictureFixture.h"

#include "game/combat/Weapon.h"
#include "game/combat/WeaponManager.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"
#include "tools/imagetool/SampleImages.h"

using namespace HUDPicture;

namespace {

struct Point {
    int x, y;
    Rgb color;
    const char* what;
};

class HUDPictures : public HUDPictureGl {
protected:
    // Whether every point shows its colour; with `report`, a failure for each that does not.
    bool Shows(const std::vector<Point>& points, bool report = false) const
    {
        bool all = true;
        for (const Point& point : points) {
            const Rgb seen = PixelAt(point.x, point.y);
            const bool near = Near(seen, point.color, kCompressed);
            all = all && near;
            if (report && !near)
                ADD_FAILURE() << point.what << " at (" << point.x << ", " << point.y << "): " << seen[0] << ", "
                              << seen[1] << ", " << seen[2] << " for " << point.color[0] << ", " << point.color[1]
                              << ", " << point.color[2];
        }
        return all;
    }
    Rgb Background() const { return PixelAt(1275, 5); }
};

Rgb WeaponPart(uint32_t part)
{
    uint8_t rgb[3];
    ImageTool::WeaponIconColor(part, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

bool Yellow(const Rgb& c)
{
    return c[0] > 200 && c[1] > 200 && c[2] < 90;
}

} // namespace

// Offline, hero 96 with 75 of 100 health, half an ultra charge, three lives, the Desert Eagle held
// from inventory slot 1 and the shotgun in slot 0: panel 0 at (20, 582), 224 x 128; the other
// panels draw nothing.
TEST_F(HUDPictures, TheLocalPlayersPanel)
{
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(game->GetLocalPlayerType(), 96);
    SValue health[2] = {SValue(75.0f), SValue(100.0f)};
    player->SetHealth_f(2, health);
    PlayerSlot& slot = game->GetSlot(game->GetLocalSlotIndex());
    slot.ultraCharge = 50.0f;
    slot.lives = 3;
    WeaponManager& weapons = *WeaponManager::Instance();
    ::Weapon* eagle = weapons.FindWeaponByName("Desert_Eagle");
    ::Weapon* shotgun = weapons.FindWeaponByName("Shotgun");
    ASSERT_TRUE(eagle && shotgun);
    Scriptable::SetAttributeValue(SValue(eagle), player, "Weapon", 0);
    player->GetInventory()->SetSecondarySlot(0, shotgun->GetWeaponId());
    player->GetInventory()->SetSecondarySlot(1, eagle->GetWeaponId());
    ShowOnly({gui->GetPlayerHud(0), gui->GetPlayerHud(1), gui->GetPlayerHud(2), gui->GetPlayerHud(3)});
    const std::vector<Point> points = {
        {150, 660, EntryColor(18, 0), "the life bar's left half"},
        {168, 660, EntryColor(18, 0), "the life bar cut, not squeezed: its left half to column 171"},
        {190, 660, EntryColor(18, 1), "the life bar's right half"},
        {210, 660, EntryColor(16), "the frame's back past the life bar's end (column 203)"},
        {130, 688, EntryColor(19, 0), "the ultra bar's left half"},
        {165, 688, EntryColor(16), "the frame's back past the half-charged ultra bar"},
        {25, 640, EntryColor(15, 0), "the frame's cell 0"},
        {78, 652, EntryColor(14, 0), "the portrait of hero 96, alive"},
        {80, 500, WeaponPart(1), "the current weapon's icon"},
    };
    const auto livesShown = [&] { return Count(96, 682, 116, 702, &Yellow) > 0; };
    EXPECT_TRUE(FramesUntilShown("hud-player.png", [&] { return Shows(points) && livesShown(); }));
    Shows(points, true);
    EXPECT_TRUE(livesShown()) << "the lives left beside this one in yellow";
    // Nothing of panels 1-3 (small panels from x 260).
    const Rgb grey = Background();
    EXPECT_EQ(Count(260, 560, 1279, 719, [&](const Rgb& c) { return !Near(c, grey); }), 0);
}
