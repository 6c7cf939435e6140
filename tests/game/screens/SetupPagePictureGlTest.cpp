// The main menu's set-up page drawn by the program on OpenGL at 1280 x 720: the current map's
// mission picture in "CAMPAIGN_IMG" (menu-setup.png).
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
