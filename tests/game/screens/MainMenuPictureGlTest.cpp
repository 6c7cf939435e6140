// The main menu's main page drawn by the program on OpenGL at 1280 x 720 over the backdrop
// (menu-main.png).
#include "MenuPictureFixture.h"

using namespace MenuPicture;

// Without the online layer: the backdrop's gradient at the screen's corners, the focused
// "PLAY_OFFLINE" in the highlighted colour and "PLAY_ONLINE" in the disabled one.
TEST_F(MenuPictures, TheMainPageOverTheBackdrop)
{
    page = menu->GetPageObject(0);
    ASSERT_NE(page, nullptr);
    PeltaFramework::FlashItem* offline = menu->FindElement(0, "PLAY_OFFLINE");
    PeltaFramework::FlashItem* online = menu->FindElement(0, "PLAY_ONLINE");
    ASSERT_TRUE(offline && online);
    struct Corner {
        int x, y;
    };
    const Corner corners[] = {{2, 2}, {1277, 2}, {2, 717}, {1277, 717}};
    const auto shown = [&] {
        for (const Corner& corner : corners)
            if (!Near(Pixel(float(corner.x), float(corner.y)), BackdropColour(corner.y), kCompressed))
                return false;
        return Near(ButtonColour(*offline), SheetColour(kHighlighted)) &&
               Near(ButtonColour(*online), SheetColour(kDisabled));
    };
    EXPECT_TRUE(FramesUntilShown("menu-main.png", shown));
    for (const Corner& corner : corners) {
        const Rgb seen = Pixel(float(corner.x), float(corner.y));
        const Rgb expected = BackdropColour(corner.y);
        EXPECT_TRUE(Near(seen, expected, kCompressed))
            << "corner (" << corner.x << ", " << corner.y << "): " << seen[0] << " " << seen[1] << " " << seen[2]
            << " for " << expected[0] << " " << expected[1] << " " << expected[2];
    }
    const Rgb highlighted = ButtonColour(*offline);
    const Rgb disabled = ButtonColour(*online);
    EXPECT_TRUE(Near(highlighted, SheetColour(kHighlighted)))
        << "PLAY_OFFLINE: " << highlighted[0] << " " << highlighted[1] << " " << highlighted[2];
    EXPECT_TRUE(Near(disabled, SheetColour(kDisabled)))
        << "PLAY_ONLINE: " << disabled[0] << " " << disabled[1] << " " << disabled[2];
}
