// The in-game HUD's pictures on OpenGL at 1280 x 720: the local player's panel, a notice and the
// in-game overlay, each alone under the screen holder's root, and the player's health bar drawn
// over its head by the renderer's world-space GUI list, and the objectives panel of a boss kill.
// The HUD's share of a 920 x 518 window against a 1440 x 810 one (hud-share-920.png, hud-share-1440.png).
// Writes hud-player.png, hud-notice.png, hud-ingame.png, hud-ingame-cold.png, hud-health.png and
// hud-objectives.png in the build folder; and the whole HUD over the level "mission" (hud-level.png)
// beside that level drawn alone (hud-level-alone.png).
#include "HUDPictureFixture.h"
#include "LevelPictureFixture.h"
#include "ObjectiveFixture.h"

#include "engine/resource/Camera.h"
#include "engine/runtime/app/Application.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponManager.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"
#include "game/screens/GUIInGame.h"
#include "game/screens/GUINotice.h"
#include "tools/imagetool/SampleImages.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace HUDPicture;

namespace {

class HUDPictures : public HUDPictureGl {
protected:
    // One frame that moves the application's clock to where the red veil's pulse, 0.1 sin(4 t),
    // turns negative: it stays at or below 0 for the next 40 frames of 1/60 s.
    void FrameIntoACalmPulse()
    {
        const double now = double(Application::Instance()->GetTotalMicroseconds()) * 1e-6;
        const double period = std::acos(-1.0) / 2.0;
        const double phase = std::fmod(now, period);
        const double calm = period * 0.52;
        Frame(phase < calm ? calm - phase : period - phase + calm);
    }
    // The local player's place (raised by `lift`) on the screen, projected as the overlay places
    // its hit arrows.
    std::pair<int, int> PlayersPixel(const Vector3& lift = {0.0f, 0.0f, 0.0f})
    {
        const Camera* camera = MainScene().GetCamera();
        const Vector3 p = LocalPlayer()->Pos + lift;
        const auto& m = camera->ViewProjection.m;
        const float x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
        const float y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
        const float w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
        return {int(1280.0f * (x / w * 0.5f + 0.5f)), int(720.0f * (0.5f - y / w * 0.5f))};
    }
};

// The local player holding the Desert Eagle from inventory slot 1, the shotgun in slot 0.
void HoldTheSampleWeapons(Player& player)
{
    WeaponManager& weapons = *WeaponManager::Instance();
    ::Weapon* eagle = weapons.FindWeaponByName("Desert_Eagle");
    ::Weapon* shotgun = weapons.FindWeaponByName("Shotgun");
    ASSERT_TRUE(eagle && shotgun);
    Scriptable::SetAttributeValue(SValue(eagle), &player, "Weapon", 0);
    player.GetInventory()->SetSecondarySlot(0, shotgun->GetWeaponId());
    player.GetInventory()->SetSecondarySlot(1, eagle->GetWeaponId());
}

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
// from inventory slot 1 and the shotgun in slot 0: panel 0 at (20, 942), 224 x 128 in the units of
// a 1080-line screen, two thirds of a pixel each here: (13.3, 628), 149.3 x 85.3; the other panels
// draw nothing.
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
    HoldTheSampleWeapons(*player);
    ASSERT_FALSE(HasFatalFailure());
    ShowOnly({gui->GetPlayerHud(0), gui->GetPlayerHud(1), gui->GetPlayerHud(2), gui->GetPlayerHud(3)});
    const std::vector<Point> points = {
        {100, 680, EntryColor(18, 0), "the life bar's left half"},
        {112, 680, EntryColor(18, 0), "the life bar cut, not squeezed: its left half to column 114"},
        {127, 680, EntryColor(18, 1), "the life bar's right half"},
        {140, 680, EntryColor(16), "the frame's back past the life bar's end (column 136)"},
        {87, 699, EntryColor(19, 0), "the ultra bar's left half"},
        {110, 699, EntryColor(16), "the frame's back past the half-charged ultra bar"},
        {17, 667, EntryColor(15, 0), "the frame's cell 0"},
        {52, 675, EntryColor(14, 0), "the portrait of hero 96, alive"},
        {55, 588, WeaponPart(1), "the current weapon's icon: its pistol's barrel"},
    };
    const auto livesShown = [&] { return Count(60, 690, 82, 712, &Yellow) > 0; };
    EXPECT_TRUE(FramesUntilShown("hud-player.png", [&] { return Shows(points) && livesShown(); }));
    Shows(points, true);
    EXPECT_TRUE(livesShown()) << "the lives left beside this one in yellow";
    // Nothing of panels 1-3 (small panels from x 173).
    const Rgb grey = Background();
    EXPECT_EQ(Count(174, 600, 1279, 719, [&](const Rgb& c) { return !Near(c, grey); }), 0);
}

namespace {

// The HUD's pictures in a window of 1440 x 810, then of 920 x 518 (the window a 1024 x 768 screen
// gives a first start).
class HUDShares : public HUDPictures {
protected:
    HUDShares()
    {
        pictureWidth = 1440;
        pictureHeight = 810;
    }
    // The local player's panel (its weapon icons held) and the minimap over the scene: the share of
    // the window's pixels that are not the grey ground in its lower 30 % (where they stand; the
    // player's model above them moves with its idle animation), once two frames give the same
    // count with every load and shader done. The picture is written to "<name>".
    double HUDShare(const char* name)
    {
        Player* player = LocalPlayer();
        EXPECT_NE(player, nullptr);
        if (!player)
            return 0.0;
        HoldTheSampleWeapons(*player);
        ShowOnly({gui->GetPlayerHud(0), gui->GetMinimap()});
        const Rgb grey = Background();
        int last = -1, count = 0;
        const bool still = FramesUntil(
            [&] {
                if (!ReadPicture())
                    return false;
                const int previous = last;
                const int top = int(height * 7 / 10), right = int(width) - 1, bottom = int(height) - 1;
                last = count = Count(0, top, right, bottom, [&](const Rgb& c) { return !Near(c, grey); });
                // The weapon icons' texture loads on its own: two equal counts before it is drawn
                // would measure the panel without its icons.
                const Rgb barrel = WeaponPart(1);
                const bool icons = Count(0, top, right, bottom, [&](const Rgb& c) { return Near(c, barrel); }) > 0;
                return icons && count > 0 && count == previous && ResourceLoader::Instance()->IsLoaderIdle() &&
                       DX9::ShaderDX::Outstanding() == 0;
            },
            kFrame);
        WritePicture(name);
        EXPECT_TRUE(still) << name;
        return double(count) / double(width * height);
    }
    // The session again, in a window of that size.
    void RestartAt(uint32_t newWidth, uint32_t newHeight)
    {
        TearDown();
        pictureWidth = newWidth;
        pictureHeight = newHeight;
        SetUp();
    }
};

} // namespace

// The HUD takes no larger a share of a small window than of a large one of the same shape: its
// units are the window's lines / 1080 pixels each (drawn a pixel a unit, the 920 x 518 window's
// share would be (810 / 518)^2, 2.4 times the large one's).
TEST_F(HUDShares, TheHUDsShareOfA920By518WindowIsNoLargerThanOfA1440By810One)
{
    const double large = HUDShare("hud-share-1440.png");
    ASSERT_FALSE(HasFatalFailure());
    RestartAt(920, 518);
    ASSERT_FALSE(HasFatalFailure());
    const double small = HUDShare("hud-share-920.png");
    EXPECT_GT(large, 0.01) << "the HUD drawn in the large window";
    EXPECT_LE(small, large * 1.05) << "shares " << small << " of 920 x 518 and " << large << " of 1440 x 810";
}

// A Martian's line: the box mirrored (its right half's colour on the left), scaled by 2/3 to
// 512 x 85.3 and centred: from column 384 to 896, rows 85 to 171.
TEST_F(HUDPictures, TheMartiansNoticeBoxMirroredAndCentred)
{
    ShowOnly({gui->GetNoticeScreen()});
    gui->ShowNotice("hud check", 3600.0f, false, 2);
    for (int i = 0; i < 20; ++i)
        Frame(kFrame);
    const Rgb grey = Background();
    const std::vector<Point> boxes = {
        {388, 90, EntryColor(13, 1), "the box's left end"},
        {600, 165, EntryColor(13, 1), "the box's left half"},
        {680, 165, EntryColor(13, 0), "the box's right half"},
        {892, 90, EntryColor(13, 0), "the box's right end"},
    };
    const std::vector<Point> around = {
        {380, 128, grey, "left of the box"},
        {900, 128, grey, "right of the box"},
        {640, 80, grey, "above the box"},
        {640, 175, grey, "below the box"},
    };
    EXPECT_TRUE(FramesUntilShown("hud-notice.png", [&] { return Shows(boxes) && Shows(around); }));
    Shows(boxes, true);
    Shows(around, true);
}

// A hit from 90 degrees: entry 37 centred on the player, 170.67 pixels wide at 720 lines, shows
// its red-orange mark out at the quad's edge, smaller than the player and clear of it, gone after
// half a second of game time; then a body heat of 40 lays the blue veil (entry 39) at alpha 0.6
// over the screen. The red veil's pulse is kept at or below 0 meanwhile.
TEST_F(HUDPictures, AHitArrowAroundThePlayerAndTheColdVeil)
{
    GUIInGame* overlay = gui->GetInGameOverlay();
    ShowOnly({overlay});
    overlay->ResetInGameOverlay();
    // The arrow fades from its first frame, so the view settles first: its texture loaded and the
    // level's camera in its place for half a second (on a loaded machine the camera still moved in
    // the arrow's first frames, away from the pixel the arrow was looked for at).
    Tessaly::BaseTexture* arrow = gui->GetTexture(37);
    ASSERT_NE(arrow, nullptr);
    std::pair<int, int> last = PlayersPixel();
    int still = 0;
    ASSERT_TRUE(FramesUntil([&] {
        const std::pair<int, int> now = PlayersPixel();
        still = now == last ? still + 1 : 0;
        last = now;
        return still >= 30 && arrow->GetLoadingState() == Tessaly::LS_LOADED;
    }, kFrame));
    FrameIntoACalmPulse();
    overlay->AddDamageIndicator((180.0f - 90.0f) * 0.017453292f, 0.5f);
    const auto [x, y] = PlayersPixel();
    const Rgb mark{255, 90, 40};
    // The mark's pixels within the quad (86 pixels each side of the player): their count, box and
    // nearest distance to the player's pixel. Fading from its first frame: red-orange over grey
    // within 24 for its first few frames.
    struct Found {
        int count = 0, left = 10000, right = -1, top = 10000, bottom = -1;
        double nearest = 1e9;
    };
    const auto findMark = [&](int tolerance) {
        Found found;
        for (int row = y - 86; row <= y + 86; ++row)
            for (int column = x - 86; column <= x + 86; ++column) {
                if (!Near(PixelAt(column, row), mark, tolerance))
                    continue;
                ++found.count;
                found.left = std::min(found.left, column);
                found.right = std::max(found.right, column);
                found.top = std::min(found.top, row);
                found.bottom = std::max(found.bottom, row);
                found.nearest = std::min(found.nearest, std::hypot(double(column - x), double(row - y)));
            }
        return found;
    };
    Found shown;
    EXPECT_TRUE(FramesUntilShown("hud-ingame.png", [&] {
        shown = findMark(24);
        return shown.count > 0;
    }));
    // The player stands about 40 pixels tall here: the mark is smaller and keeps 50 pixels away.
    EXPECT_LE(shown.right - shown.left, 32) << "the mark's width";
    EXPECT_LE(shown.bottom - shown.top, 32) << "the mark's height";
    EXPECT_GE(shown.nearest, 50.0) << "the mark keeps clear of the player";
    for (int i = 0; i < 31; ++i)
        Frame(kFrame);
    // The first frame read back whole (the clear colour in its corner).
    ASSERT_TRUE(FramesUntil([&] { return ReadPicture() && Near(PixelAt(1275, 5), Background()); }, kFrame));
    // Where the mark was (the player's own red ring lies beside it), nothing of it is left.
    int left = 0;
    for (int row = shown.top; row <= shown.bottom; ++row)
        for (int column = shown.left; column <= shown.right; ++column)
            left += Near(PixelAt(column, row), mark, 24) ? 1 : 0;
    EXPECT_EQ(left, 0) << "gone after half a second";
    EXPECT_TRUE(overlay->GetIndicators().empty());
    LocalPlayer()->BodyHeat = 40.0f;
    for (int i = 0; i < 90; ++i)
        Frame(kFrame);
    FrameIntoACalmPulse();
    // Grey under blue at alpha 0.5 to 0.7.
    const auto veiled = [&] {
        const Rgb corner = PixelAt(5, 5);
        return corner[0] >= 36 && corner[0] <= 66 && corner[1] >= 36 && corner[1] <= 66 && corner[2] >= 189 &&
               corner[2] <= 219;
    };
    EXPECT_TRUE(FramesUntilShown("hud-ingame-cold.png", veiled));
    const Rgb corner = PixelAt(5, 5);
    EXPECT_TRUE(veiled()) << corner[0] << ", " << corner[1] << ", " << corner[2];
}

// The local player with ShowHealth, 30 of 120 health: its bar over its head, the back (entry 30)
// along the whole bar and the fill (entry 31, cut: its left colour only) over its left quarter.
TEST_F(HUDPictures, AHealthBarOverThePlayersHead)
{
    ShowOnly({});
    Player* player = LocalPlayer();
    SValue health[2] = {SValue(30.0f), SValue(120.0f)};
    player->SetHealth_f(2, health);
    player->ShowHealth = true;
    const Rgb back = EntryColor(30);
    const Rgb fill = EntryColor(31, 0);
    int backRun = 0, fillRun = 0;
    // Along the bar's row from its middle: the back to the right, the fill then the back to the left.
    const auto measured = [&] {
        const auto [x, y] = PlayersPixel({0.0f, player->CharSize.y + 1.5f, 0.0f});
        if (!Near(PixelAt(x, y), back, kCompressed))
            return false;
        int right = x;
        while (Near(PixelAt(right + 1, y), back, kCompressed))
            ++right;
        int left = x;
        while (Near(PixelAt(left - 1, y), back, kCompressed))
            --left;
        int fillLeft = left;
        while (Near(PixelAt(fillLeft - 1, y), fill, kCompressed))
            --fillLeft;
        backRun = right - left + 1;
        fillRun = left - fillLeft;
        return fillRun > 0;
    };
    EXPECT_TRUE(FramesUntilShown("hud-health.png", measured));
    // The fill is a quarter of the bar; the back reaches 2 units past it at each end.
    const float share = float(fillRun) / float(fillRun + backRun);
    EXPECT_NEAR(share, 0.25f, 0.04f) << fillRun << " of " << fillRun + backRun;
    EXPECT_GT(fillRun, 5);
}

namespace {

class ObjectivePictures : public HUDPictureGlOf<Objectives> {};

// The relative luminance of a colour on the screen (sRGB channels made linear).
double Luminance(const Rgb& color)
{
    double sum = 0.0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (std::size_t c = 0; c < 3; ++c) {
        const double v = color[c] / 255.0;
        sum += weights[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return sum;
}

// How far two colours stand apart to the eye: lighter + 0.05 over darker + 0.05 (1 the same, 21
// white on black).
double Contrast(const Rgb& a, const Rgb& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// A kill objective over two spawners of the Mars boss (type 28): the title panel (entry 43 at
// alpha 0.75) at the top centre, and two boss bars in their Mars frames (entry 34) across the
// band: from x 400 and 666.67, 213.33 wide, from row 100, 26.67 high.
TEST_F(ObjectivePictures, TheTitlePanelAndTwoBossBars)
{
    KillObjective({28, 28});
    ShowOnly({gui->GetObjectives()});
    const Rgb grey = Background();
    const Rgb frame = EntryColor(34);
    const Rgb panel = EntryColor(43);
    Rgb veiled;
    for (int c = 0; c < 3; ++c)
        veiled[c] = int(std::lround(0.75 * panel[c] + 0.25 * grey[c]));
    const std::vector<Point> points = {
        {420, 113, frame, "the first bar"},
        {610, 113, frame, "the first bar's right end"},
        {625, 113, grey, "between the bars"},
        {690, 113, frame, "the second bar"},
        {877, 113, frame, "the second bar's right end"},
        {884, 113, grey, "right of the second bar"},
        {630, 96, grey, "above the gap between the bars"},
        {630, 130, grey, "below the gap between the bars"},
        {640, 35, grey, "above the title panel"},
    };
    // Under the title's baseline (row 60), the panel to row 66.
    const auto panelShown = [&] {
        return Count(600, 63, 680, 64, [&](const Rgb& c) { return Near(c, veiled, kCompressed); }) > 120;
    };
    // The kill objective's pale red title, once it has faded in (a tenth of the way a frame).
    const Rgb title{255, 122, 122};
    const auto titleShown = [&] {
        return Count(400, 36, 880, 62, [&](const Rgb& c) { return Near(c, title, kCompressed); }) > 20;
    };
    EXPECT_TRUE(FramesUntilShown("hud-objectives.png",
                                 [&] { return Shows(points) && panelShown() && titleShown(); }));
    Shows(points, true);
    EXPECT_TRUE(panelShown()) << "the title panel under the title";
    EXPECT_TRUE(titleShown()) << "the title in its colour";
    // It reads on its panel: at least 3 to 1 against the veiled panel, as large text needs.
    EXPECT_GE(Contrast(title, veiled), 3.0) << "the panel under the title: " << veiled[0] << ", " << veiled[1] << ", "
                                            << veiled[2];
}

namespace {

// The level "mission" in play on OpenGL at 1280 x 720 with the whole HUD over it.
class LevelHUDPicture : public TerrainPictureGl {
protected:
    LevelHUDPicture()
    {
        pictureWidth = 1280;
        pictureHeight = 720;
    }
    // `color` drawn at `alpha` over `below`.
    static Rgb Over(const Rgb& color, double alpha, const Rgb& below)
    {
        Rgb blend;
        for (std::size_t c = 0; c < 3; ++c)
            blend[c] = int(std::lround(alpha * color[c] + (1.0 - alpha) * below[c]));
        return blend;
    }
};

} // namespace

// The local player's panel frame (cell 0 of entry 15) at (17, 667), with the level showing through
// its transparent inside, and the objectives' title panel (entry 43 at alpha 0.75) under the title
// at the top centre. The level is read first with the HUD hidden: the ground drawn inside the
// frame's place (not the clear colour), and what lies under the title panel, which the panel's
// colour at 0.75 then covers.
TEST_F(LevelHUDPicture, ThePanelsOverTheLevel)
{
    game->GameMode = GM_COOPERATIVE;
    LoadUntilTheWaitBegins("gGame.Load('mission')");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(FramesUntil([this] { return game->GetState() == GS_GAME; }, 0.1));
    Scriptable::SetAttributeValue(SValue(false), Renderer::Instance(), "VSync", 0);
    const Rgb frame = EntryColor(15, 0);
    const Rgb panel = EntryColor(43);
    const uint32_t clearArgb = Renderer::Instance()->GetClearColor();
    const Rgb clear = {int(clearArgb >> 16 & 0xff), int(clearArgb >> 8 & 0xff), int(clearArgb & 0xff)};
    // Inside the frame (224 x 128 units at (20, 942), two thirds of a pixel each: its ring 9
    // columns and 5 rows wide), right of the portrait, above the frame's back and clear of the
    // counters and the weapon icons.
    const std::vector<std::pair<int, int>> inside = {{133, 659}, {143, 640}, {120, 650}};
    const SValue position = ScriptManager::Instance()->Evaluate("gGame.GetLocalPlayer().Pos", nullptr);
    ASSERT_EQ(position.Type(), TYPE_VECTOR3);
    const Vector3 player = position.ToVector3();
    PlaceCamera({player.x, player.y + 12.0f, player.z - 12.0f}, player);

    // The title panel shows the mission's objective, which the mission chooses in game time: the
    // clock runs until it has one.
    ASSERT_TRUE(FramesUntil(
        [] {
            const ObjectiveSystem* objectives = ObjectiveSystem::Instance();
            return objectives && objectives->GetActiveObjective(0);
        },
        0.001))
        << "the mission's objective";
    // The level alone: the ground drawn at each point inside the frame.
    game->GetGUI()->GetRoot()->visible = false;
    // The mission would play on in game time while the frames wait for the level's shader
    // variants, which compile in real time, and a creature that walked in under the title panel
    // between the two pictures would change what the panel covers: the game stands still from
    // the level alone to the panels over it (they come in frame by frame, not with the clock).
    Application::Instance()->SetTimeFactor(0.0f);
    const auto groundDrawn = [&] {
        for (const auto& [x, y] : inside)
            if (Near(PixelAt(x, y), clear, kCompressed))
                return false;
        return true;
    };
    FramesUntilThePictureStandsStill("hud-level-alone.png", groundDrawn);
    ASSERT_FALSE(HasFatalFailure());
    // The level under the title panel, and how much of it the panel's colour would not change.
    std::vector<Rgb> under;
    int hidden = 0;
    for (int y = 63; y <= 64; ++y)
        for (int x = 600; x <= 680; ++x) {
            under.push_back(PixelAt(x, y));
            hidden += Near(under.back(), Over(panel, 0.75, under.back()), kCompressed) ? 1 : 0;
        }
    ASSERT_LT(hidden, 40) << "the title panel's colour is too near the level's to be seen over it";

    game->GetGUI()->GetRoot()->visible = true;
    const auto frameShown = [&] { return Near(PixelAt(17, 667), frame, kCompressed); };
    // The level's light drifts a few steps over the frames between the two pictures: the inside
    // is compared, on its row, with the even ground beside the panel in the same frame, and must
    // show the level (not the clear colour).
    constexpr int kBeside = 300;
    const auto levelInside = [&] {
        for (const auto& [x, y] : inside) {
            const Rgb seen = PixelAt(x, y);
            if (!Near(seen, PixelAt(kBeside, y)) || Near(seen, clear, kCompressed))
                return false;
        }
        return true;
    };
    // Under the title's baseline (row 60), the panel to row 66: its colour at 0.75 over the level
    // drawn there alone.
    const auto panelShown = [&] {
        int count = 0;
        for (int y = 63; y <= 64; ++y)
            for (int x = 600; x <= 680; ++x)
                count += Near(PixelAt(x, y), Over(panel, 0.75, under[std::size_t((y - 63) * 81 + x - 600)]),
                              kCompressed)
                             ? 1
                             : 0;
        return count > 120;
    };
    FramesUntilThePictureStandsStill("hud-level.png", [&] { return frameShown() && levelInside() && panelShown(); });
    Application::Instance()->SetTimeFactor(1.0f);
    EXPECT_TRUE(frameShown()) << "the panel frame's cell 0 at (17, 667)";
    EXPECT_TRUE(levelInside()) << "the level inside the panel frame";
    EXPECT_TRUE(panelShown()) << "the objectives' title panel under the title";
}
