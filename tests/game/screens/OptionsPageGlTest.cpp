// The options page drawn by the program on OpenGL (EGL surfaceless) in a 1280 x 720 window: the
// focused row's value button shows the sample sheet's highlighted colour, the other rows' value
// buttons its normal colour (menu-options.png).
#include "MenuPictureFixture.h"

#include "game/screens/MenuInput.h"
#include "game/screens/OptionsPage.h"

namespace {

class OptionsPageGl : public MenuPictureGl {};

} // namespace

TEST_F(OptionsPageGl, TheFocusedRowsValueIsHighlightedAndTheOthersNormal)
{
    GUIMainMenu* menu = game->GetGUI()->GetMainMenu();
    ASSERT_NE(menu, nullptr);
    game->GetGUI()->ShowScreensForState(GS_MENU);
    ASSERT_TRUE(FramesUntil([menu] { return menu->GetState() == MMS_MENU; }, 1.0 / 60.0));
    menu->ShowPage(MMS_OPTIONS);
    ASSERT_TRUE(FramesUntil([menu] { return menu->GetState() == MMS_OPTIONS; }, 1.0 / 60.0));
    const OptionsPage& page = menu->GetOptionsPage();
    const int focused = OptionsPage::kAspect;
    bool shown = false;
    const bool drawn = FramesUntil(
        [&] {
            if (IsPlayingIntro(menu->GetPageObject(OptionsPage::kObject)))
                return false;
            FocusElement(page.GetRow(focused).value, *menu);
            if (!ReadPicture())
                return false;
            shown = true;
            for (int row = 0; row < OptionsPage::kRowCount; ++row) {
                const auto colour = ButtonColour(*page.GetRow(row).value);
                if (!Near(colour, SheetColour(row == focused ? 2 : 0)))
                    return false;
            }
            return true;
        },
        1.0 / 60.0);
    if (shown) {
        WritePicture("menu-options.png");
    }
    for (int row = 0; shown && row < OptionsPage::kRowCount; ++row) {
        const auto colour = ButtonColour(*page.GetRow(row).value);
        EXPECT_TRUE(Near(colour, SheetColour(row == focused ? 2 : 0)))
            << OptionsPage::kRowNames[row] << ": " << colour[0] << " " << colour[1] << " " << colour[2];
    }
    EXPECT_TRUE(drawn);
}
