// The main menu's lobby page drawn by the program on OpenGL at 1280 x 720: the local player's
// hero icon in "PLAYER1_ICON" and the hero preview's model in its viewport (menu-lobby.png).
#include "MenuPictureFixture.h"

#include "game/screens/GameGUI.h"

using namespace MenuPicture;

namespace {

// The lobby sheet among the holder's GUI textures (8 x 2 cells), and the cell of the first hero.
constexpr std::size_t kHeroSheetRow = 8;
constexpr uint32_t kFirstHeroCell = 2;
// Where the sprite places "PLAYER1_ICON" (its left and top in the 1920 x 1080 design, drawn on
// 720 rows).
constexpr float kIconLeft = 136.0f / 1.5f;
constexpr float kIconTop = 636.0f / 1.5f;
// Fewer differing pixels than this in the viewport are taken for filtering seams, not a model.
constexpr int kModelPixels = 100;

} // namespace

class LobbyPicture : public MenuPictures {
protected:
    static Rgb SheetCell(std::size_t row, uint32_t cell)
    {
        uint8_t rgb[3];
        ImageTool::GuiCellColor(row, cell, 0, rgb);
        return {rgb[0], rgb[1], rgb[2]};
    }
    // The pixels of the rectangle (x, y, width, height) whose colour is not the backdrop's.
    int NonBackdropPixels(const float* rect) const
    {
        int count = 0;
        for (int y = int(rect[1]); y < int(rect[1] + rect[3]); ++y)
            for (int x = int(rect[0]); x < int(rect[0] + rect[2]); ++x)
                if (!Near(Pixel(float(x), float(y)), BackdropColour(y), kCompressed))
                    ++count;
        return count;
    }
};

// Offline the lobby opens on the first hero: its icon fills "PLAYER1_ICON" where the sprite places
// that element (not at the screen's corner), and its model is drawn inside the preview's viewport
// over "CHARACTER_PLACE", which the page itself leaves empty.
TEST_F(LobbyPicture, TheLobbyShowsTheHeroIconAndTheHeroModel)
{
    OpenOfflinePage(MMS_LOBBY, 4);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(game->GetLocalPlayerType(), 96);
    PeltaFramework::FlashItem* icon = menu->FindElement(4, "PLAYER1_ICON");
    PeltaFramework::FlashItem* place = menu->FindElement(4, "CHARACTER_PLACE");
    ASSERT_TRUE(icon && place);
    GameGUI* gui = game->GetGUI();
    const Rgb heroCell = SheetCell(kHeroSheetRow, kFirstHeroCell);
    const auto shown = [&] {
        return gui->IsHeroPreviewOn() && Near(CentreColour(*icon), heroCell, kCompressed) &&
               NonBackdropPixels(place->screenRect) >= kModelPixels;
    };
    EXPECT_TRUE(FramesUntilShown("menu-lobby.png", shown));
    EXPECT_NEAR(icon->screenRect[0], kIconLeft, 1.0f);
    EXPECT_NEAR(icon->screenRect[1], kIconTop, 1.0f);
    const Rgb seen = CentreColour(*icon);
    EXPECT_TRUE(Near(seen, heroCell, kCompressed))
        << "PLAYER1_ICON: " << seen[0] << " " << seen[1] << " " << seen[2] << " for " << heroCell[0] << " "
        << heroCell[1] << " " << heroCell[2];
    EXPECT_TRUE(Near(Pixel(2.0f, 2.0f), BackdropColour(2), kCompressed));
    // The model stands inside the viewport the page asked for: over the place, and nothing of it
    // beyond the viewport's sides.
    const float* viewport = gui->GetHeroPreviewRect();
    EXPECT_GE(NonBackdropPixels(place->screenRect), kModelPixels);
    const float* r = place->screenRect;
    EXPECT_NEAR(viewport[0] + viewport[2] / 2.0f, r[0] + r[2] / 2.0f, 1.0f);
    EXPECT_EQ(viewport[1], std::trunc(r[1]));
    EXPECT_EQ(viewport[3], std::trunc(r[3]));
}
