// The milestone run drawn by the program on OpenGL at 1280 x 720 with the program's packs: from the
// main page through the game set-up page and the lobby to the loading screen, play with a movement
// key held, the pause page, the win of the sample mission and its end page, and back to the main
// page. Each step waits for its screen (its appear animation ended), acts with SDL events pushed
// into the window's queue, and writes its picture "m1-<n>-<name>.png" into the build folder, whose
// named points are checked.
#include "MenuPictureFixture.h"

#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "game/pelta/FlashLabel.h"
#include "game/screens/GUILoading.h"
#include "game/screens/GUIPause.h"
#include "game/screens/LocalisedTexts.h"

using namespace MenuPicture;

namespace MenuToWonTest {

// The holder's GUI texture entries the pictures show.
constexpr std::size_t kLoadingIconEntry = 7;
constexpr std::size_t kHeroSheetEntry = 8;
constexpr std::size_t kPanelFrameEntry = 15;
constexpr uint32_t kLoadingIconFrames = 16;
// The hero icon cell the local player's hero shows.
constexpr uint32_t kLocalHeroCell = 2;

class MenuToWon : public MenuPictures {
protected:
    static void PushMotion(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = WindowId();
        e.motion.x = x;
        e.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // The pointer moves to (x, y), then the left button goes down and up, a frame each.
    void Click(float x, float y)
    {
        const int column = int(std::lround(x)), row = int(std::lround(y));
        PushMotion(column, row);
        Frame(kFrame);
        PushButton(column, row, true);
        Frame(kFrame);
        PushButton(column, row, false);
        Frame(kFrame);
    }
    void Press(SDL_Keycode key, SDL_Scancode code)
    {
        PushKey(key, code, true);
        Frame(kFrame);
        PushKey(key, code, false);
        Frame(kFrame);
    }
    // Frames until the menu shows `state` with its page object `object` at rest.
    bool PageAtRest(int32_t state, int object)
    {
        return FramesUntil(
            [&] {
                return menu->GetState() == state && menu->GetNextState() == state &&
                       !IsPlayingIntro(menu->GetPageObject(object));
            },
            kFrame);
    }
    static Rgb CellColour(std::size_t row, uint32_t cell)
    {
        uint8_t rgb[3];
        ImageTool::GuiCellColor(row, cell, 0, rgb);
        return {rgb[0], rgb[1], rgb[2]};
    }
    static Rgb LoadingPictureColour()
    {
        const auto& table = ImageTool::GuiTextureTable();
        for (std::size_t row = 0; row < table.size(); ++row)
            if (std::string(table[row].name) == "gui/maps/homestead_loading.png")
                return CellColour(row, 0);
        ADD_FAILURE() << "no sample loading picture of the homestead";
        return {0, 0, 0};
    }
    // The colour at the centre of an element of the page object.
    Rgb ElementCentre(int object, const char* name)
    {
        PeltaFramework::FlashItem* element = menu->FindElement(object, name);
        EXPECT_NE(element, nullptr) << name;
        return element ? CentreColour(*element) : Rgb{-1, -1, -1};
    }
    Rgb ElementButton(int object, const char* name)
    {
        PeltaFramework::FlashItem* element = menu->FindElement(object, name);
        EXPECT_NE(element, nullptr) << name;
        return element ? ButtonColour(*element) : Rgb{-1, -1, -1};
    }
    std::string Label(int object, const char* name)
    {
        auto* label = dynamic_cast<PeltaFramework::FlashLabel*>(menu->FindElement(object, name));
        return !label ? "(none)" : label->localise ? GetMenuText(label->text) : label->text;
    }
    // Some pixel of the top `rows` rows is white.
    bool WhiteInTop(int rows) const
    {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < int(width); ++x)
                if (Near(Pixel(float(x), float(y)), {255, 255, 255}, 8))
                    return true;
        return false;
    }
    // The ground of the sample levels at the point: their grass, green above red and blue.
    bool TerrainAt(float x, float y) const
    {
        const Rgb seen = Pixel(x, y);
        return seen[1] > 32 && seen[1] > seen[0] && seen[1] > seen[2];
    }
    // The loading icon's strip shows one of its frames at the point.
    bool LoadingIconAt(float x, float y) const
    {
        for (uint32_t cell = 0; cell < kLoadingIconFrames; ++cell)
            if (Near(Pixel(x, y), CellColour(kLoadingIconEntry, cell), kCompressed))
                return true;
        return false;
    }
    // The statement of menu_win.script that kills the raiders, every creature but the farmer (its
    // `kill` text).
    static std::string KillText()
    {
        File* file = FileSystem::Instance()->OpenFile("scripts/menu_win.script", 0);
        if (!file)
            return "";
        std::string script(reinterpret_cast<const char*>(file->GetData()), file->GetLength());
        file->Delete();
        const std::string head = "local kill = \"";
        const std::size_t start = script.find(head);
        const std::size_t end = start == std::string::npos ? start : script.find('"', start + head.size());
        return end == std::string::npos ? "" : script.substr(start + head.size(), end - start - head.size());
    }
    Player* LocalPlayer() { return game->GetSlot(game->GetLocalSlotIndex()).GetPlayer(); }
};

} // namespace MenuToWonTest

using namespace MenuToWonTest;

TEST_F(MenuToWon, MenuToWonMission)
{
    const std::string kill = KillText();
    ASSERT_NE(kill.find("FarmerSpawner"), std::string::npos);
    TestSupport::LogCapture log;

    // 1: the main page over the backdrop: "PLAY_OFFLINE" highlighted, "PLAY_ONLINE" disabled.
    ASSERT_TRUE(PageAtRest(MMS_MENU, 0));
    const auto mainPage = [&] {
        for (const auto& [x, y] : {std::pair{2, 2}, {1277, 2}, {2, 717}, {1277, 717}})
            if (!Near(Pixel(float(x), float(y)), BackdropColour(y), kCompressed))
                return false;
        return Near(ElementButton(0, "PLAY_OFFLINE"), SheetColour(kHighlighted)) &&
               Near(ElementButton(0, "PLAY_ONLINE"), SheetColour(kDisabled));
    };
    EXPECT_TRUE(Shot("m1-1-main.png", mainPage));

    // 2: "Play offline", the campaign (the mode page's focus), then the mission row and Right twice
    // pick the mission, the campaign's third: its lobby picture.
    Click(640.0f, 346.7f);
    Press(SDLK_RETURN, SDL_SCANCODE_RETURN);
    ASSERT_TRUE(PageAtRest(MMS_CREATE_GAME, 3));
    Press(SDLK_DOWN, SDL_SCANCODE_DOWN);
    Press(SDLK_RIGHT, SDL_SCANCODE_RIGHT);
    Press(SDLK_RIGHT, SDL_SCANCODE_RIGHT);
    EXPECT_TRUE(FramesUntil([&] { return game->GetCurrentMap().name == "homestead"; }, kFrame))
        << game->GetCurrentMap().name;
    EXPECT_TRUE(Shot("m1-2-setup.png", [&] {
        return Near(ElementCentre(3, "CAMPAIGN_IMG"), MissionPictureColour("homestead"), kCompressed);
    }));

    // 3: the lobby: the hero's icon, and the hero drawn inside the preview's viewport.
    for (int i = 0; i < 2; ++i)
        Press(SDLK_DOWN, SDL_SCANCODE_DOWN);
    Press(SDLK_RETURN, SDL_SCANCODE_RETURN);
    ASSERT_TRUE(PageAtRest(MMS_LOBBY, 4));
    const auto heroSeen = [&] {
        const float* r = game->GetGUI()->GetHeroPreviewRect();
        for (float y = r[1]; y < r[1] + r[3]; y += 4.0f)
            for (float x = r[0]; x < r[0] + r[2]; x += 4.0f)
                if (!Near(Pixel(x, y), BackdropColour(int(y)), 24))
                    return true;
        return false;
    };
    EXPECT_TRUE(Shot("m1-3-lobby.png", [&] {
        return Near(ElementCentre(4, "PLAYER1_ICON"), CellColour(kHeroSheetEntry, kLocalHeroCell), kCompressed) && heroSeen();
    }));

    // 4: "Start game": the loading screen with the mission's picture, the running icon and the title.
    Click(1066.7f, 653.3f);
    ASSERT_TRUE(FramesUntil([&] { return game->GetState() == GS_LOADING; }, kFrame));
    EXPECT_TRUE(Shot("m1-4-loading.png", [&] {
        return Near(Pixel(640.0f, 360.0f), LoadingPictureColour(), kCompressed) && LoadingIconAt(32.0f, 688.0f) &&
               WhiteInTop(120);
    }));

    // 5: play: a movement key held half a second moves the player; the level and the player's panel.
    ASSERT_TRUE(FramesUntil([&] { return game->GetState() == GS_GAME && LocalPlayer(); }, kFrame));
    const Vector3 start = LocalPlayer()->Pos;
    PushKey(SDLK_w, SDL_SCANCODE_W, true);
    for (int i = 0; i < 30; ++i)
        Frame(kFrame);
    PushKey(SDLK_w, SDL_SCANCODE_W, false);
    Frame(kFrame);
    const Vector3 moved = LocalPlayer()->Pos - start;
    EXPECT_GT(moved.x * moved.x + moved.z * moved.z, 0.25f);
    EXPECT_TRUE(Shot("m1-5-play.png", [&] {
        // The panel's frame: its left edge, 20 to 34 units of a 1080-line screen, two thirds of a
        // pixel each here.
        return TerrainAt(640.0f, 360.0f) && Near(Pixel(17.0f, 667.0f), CellColour(kPanelFrameEntry, 0), kCompressed);
    }));

    // 6: Escape: the pause page over the level, "CONTINUE" highlighted; a second Escape resumes.
    Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(FramesUntil([&] { return game->IsPaused(); }, kFrame));
    EXPECT_TRUE(Shot("m1-6-pause.png", [&] { return Near(Pixel(640.0f, 238.0f), SheetColour(kHighlighted)); }));
    Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(FramesUntil([&] { return !game->IsPaused(); }, kFrame));

    // 7: the win: every half second of game time the kill text, until "YOU WIN!" and, 5 s later,
    // the mission end page. The raiders come one by one over half a minute of game time: frames of
    // a tenth of a second get there in as few drawn frames.
    constexpr double kWinFrame = 0.1;
    double sinceKill = 0.5;
    ASSERT_TRUE(FramesUntil(
        [&] {
            sinceKill += kWinFrame;
            if (game->GetState() == GS_GAME && sinceKill >= 0.5) {
                sinceKill = 0.0;
                Run(("gGame.CharactersRunScript(\"" + kill + "\")").c_str());
            }
            return log.Has("YOU WIN!");
        },
        kWinFrame));
    ASSERT_TRUE(PageAtRest(MMS_MISSION_END, 6));
    EXPECT_EQ(Label(6, "MISSION_COMPLETE"), "Mission complete");
    EXPECT_EQ(Label(6, "P1_SCORE"), "600");
    EXPECT_EQ(Label(6, "P1_KILLS"), "0");
    EXPECT_TRUE(Shot("m1-7-end.png", [&] {
        return Near(Pixel(1066.7f, 653.3f), SheetColour(kHighlighted)) &&
               Near(ElementCentre(6, "PLAYER1_ICON"), CellColour(kHeroSheetEntry, kLocalHeroCell), kCompressed);
    }));

    // 8: "Main menu": the main page at its first level (not the mode choice) with "PLAY_OFFLINE"
    // highlighted.
    Click(1066.7f, 653.3f);
    ASSERT_TRUE(PageAtRest(MMS_MENU, 0));
    EXPECT_EQ(game->GetState(), GS_MENU);
    EXPECT_EQ(menu->GetMainLevel(), 0);
    EXPECT_TRUE(Shot("m1-8-menu.png", [&] { return Near(ElementButton(0, "PLAY_OFFLINE"), SheetColour(kHighlighted)); }));
}
