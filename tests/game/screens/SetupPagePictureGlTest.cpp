// The main menu's set-up page drawn by the program on OpenGL at 1280 x 720: the current map's
// mission picture in "CAMPAIGN_IMG" (menu-setup.png). At 4:3 (1024 x 768) the set-up page and the
// lobby show whole: every button inside the picture, drawn in its colour (menu-setup-4x3.png,
// menu-lobby-4x3.png).
#include "MenuPictureFixture.h"

using namespace MenuPicture;

// The current map's mission picture fills "CAMPAIGN_IMG".
TEST_F(MenuPictures, TheSetupPageShowsTheMissionPicture)
{
    OpenOfflinePage(MMS_CREATE_GAME, 3);
    ASSERT_FALSE(HasFatalFailure());
    PeltaFramework::FlashItem* picture = menu->FindElement(3, "CAMPAIGN_IMG");
    ASSERT_NE(picture, nullptr);
    const auto expected = [&] { return MissionPictureColour(game->GetCurrentMap().name); };
    EXPECT_TRUE(FramesUntilShown("menu-setup.png", [&] { return Near(CentreColour(*picture), expected(), kCompressed); }));
    const Rgb seen = CentreColour(*picture);
    const Rgb wanted = expected();
    EXPECT_TRUE(Near(seen, wanted, kCompressed))
        << game->GetCurrentMap().name << ": " << seen[0] << " " << seen[1] << " " << seen[2] << " for " << wanted[0]
        << " " << wanted[1] << " " << wanted[2];
}

namespace {

// The menu in a 1024 x 768 window.
class MenuPictures4x3 : public MenuPictures {
protected:
    MenuPictures4x3()
    {
        windowWidth = 1024;
        windowHeight = 768;
    }
    // Each named button lies inside the picture and shows one of the sheet's button colours
    // (normal, disabled or highlighted) a tenth of its width in from its left side.
    bool ButtonsShown(const std::vector<const char*>& names, int object) const
    {
        for (const char* name : names) {
            const PeltaFramework::FlashItem* button = menu->FindElement(object, name);
            if (!button)
                return false;
            const float* r = button->screenRect;
            if (r[0] < 0.0f || r[1] < 0.0f || r[0] + r[2] > float(width) || r[1] + r[3] > float(height))
                return false;
            const Rgb seen = ButtonColour(*button);
            if (!Near(seen, SheetColour(0)) && !Near(seen, SheetColour(kDisabled)) && !Near(seen, SheetColour(kHighlighted)))
                return false;
        }
        return true;
    }
    // Names the first button outside the picture, for the failure message.
    std::string Outside(const std::vector<const char*>& names, int object) const
    {
        for (const char* name : names) {
            const float* r = menu->FindElement(object, name)->screenRect;
            if (r[0] < 0.0f || r[0] + r[2] > float(width))
                return std::string(name) + " from x " + std::to_string(r[0]) + " to " + std::to_string(r[0] + r[2]);
        }
        return "none";
    }
};

} // namespace

TEST_F(MenuPictures4x3, TheSetupPageAndTheLobbyShowWholeAtFourByThree)
{
    const std::vector<const char*> setup = {"CAMP_L", "CAMP_BTN", "CAMP_R", "EP_L", "DIFF_L", "PER_L",
                                            "BACK_BTN", "NEXT_BTN"};
    OpenOfflinePage(MMS_CREATE_GAME, 3);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(FramesUntilShown("menu-setup-4x3.png", [&] { return ButtonsShown(setup, 3); }))
        << Outside(setup, 3);
    const std::vector<const char*> lobby = {"CHAR_L", "CHAR_R", "READY", "BACK_BTN"};
    OpenOfflinePage(MMS_LOBBY, 4);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(FramesUntilShown("menu-lobby-4x3.png", [&] { return ButtonsShown(lobby, 4); }))
        << Outside(lobby, 4);
}
