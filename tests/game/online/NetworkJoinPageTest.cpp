// The main menu's join page in the game session over an online service: while it shows, the
// network manager asks for the lobby list every 2 s of its own clock (frames of 1/60 s), and
// another page asks for none.
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameGUI.h"
#include "tests/game/online/NetworkPlayFixture.h"

namespace {

class NetworkJoinPage : public NetworkPlay {
protected:
    static constexpr double kFrame = 1.0 / 60.0;

    // Shows the menu page and frames until it is the menu's state.
    void Open(int32_t page)
    {
        menu->ShowPage(page);
        ASSERT_TRUE(PlayUntil([&] { return menu->GetState() == page; }, kFrame)) << page;
    }
    // Frames until the manager asks for the lobby list once more: how many it took; 0 when none
    // asked within `limit` frames, minus the frames when one frame asked more than once.
    int FramesToNextRequest(int limit)
    {
        const int32_t before = network->GetLobbyListRequests();
        for (int frame = 1; frame <= limit; ++frame) {
            Frame(kFrame);
            const int32_t asked = network->GetLobbyListRequests() - before;
            if (asked != 0)
                return asked == 1 ? frame : -frame;
        }
        return 0;
    }

    Tessaly::GUIMainMenu* menu = nullptr;
};

TEST_F(NetworkJoinPage, TheJoinPageAsksForTheLobbyListEveryTwoSecondsAndTheMainPageDoesNot)
{
    menu = NetworkManager::MainMenu();
    ASSERT_NE(menu, nullptr);
    game->GetGUI()->ShowScreensForState(GS_MENU);
    Open(MMS_JOIN_GAME);
    // The manager's clock ran before the page showed: the first request may come at once.
    ASSERT_GT(FramesToNextRequest(130), 0);
    EXPECT_EQ(FramesToNextRequest(130), 120);
    EXPECT_EQ(FramesToNextRequest(130), 120);
    Open(MMS_MENU);
    EXPECT_EQ(FramesToNextRequest(300), 0);
}

} // namespace
