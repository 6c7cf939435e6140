// The main menu's online pages drawn by the program on OpenGL at 1280 x 720, the network manager
// signed in to the test process's online service: the join page's rows in their colours with a
// friend's mark and the selected lobby's mission picture (menu-lobby-list.png), and the lobby page
// of a host with a client: each player's hero icon with its busy or ready mark
// (menu-online-lobby.png).
#include "LobbyOwners.h"
#include "MenuPictureFixture.h"

#include "game/online/NetworkManager.h"
#include "game/pelta/FlashContainer.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameGUI.h"

#include <array>
#include <cmath>
#include <functional>
#include <string>

using namespace MenuPicture;
using PeltaFramework::FlashItem;

namespace {

constexpr int kOnlineJoinObject = 5;
constexpr int kOnlineLobbyObject = 4;
// GUI textures: the friend mark, the hero sheets, the ready and busy marks.
constexpr std::size_t kOnlineFriendRow = 4;
constexpr std::size_t kOnlineHeroSheetRow = 8;
constexpr std::size_t kOnlineBusySheetRow = 9;
constexpr std::size_t kOnlineReadyRow = 10;
constexpr std::size_t kOnlineBusyRow = 11;
// The row colours, as bytes of the picture.
const std::array<int, 3> kRowNormal{26, 179, 26};
const std::array<int, 3> kRowSelected{255, 255, 255};
const std::array<int, 3> kRowPointer{204, 204, 153};
const std::array<int, 3> kRowFull{153, 153, 153};
const std::array<int, 3> kRowWaiting{179, 179, 26};
// The spoken colours are exact: a glyph's inner pixels show them within one step.
constexpr int kRowExact = 1;

class OnlinePagePictures : public MenuPictures {
protected:
    void SetUp() override
    {
        MenuPictures::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        network = NetworkManager::Instance();
        ASSERT_NE(network, nullptr);
        Peer();
        ASSERT_TRUE(network->IsSteamReady());
        Input::Instance()->SetMousePosition(-100.0f, -100.0f);
    }
    void TearDown() override
    {
        owners.reset();
        MenuPictures::TearDown();
    }
    static std::array<int, 3> Cell(std::size_t row, uint32_t cell)
    {
        uint8_t rgb[3];
        ImageTool::GuiCellColor(row, cell, 0, rgb);
        return {rgb[0], rgb[1], rgb[2]};
    }
    static uint32_t HeroCell(int32_t hero) { return hero == 105 ? 1u : uint32_t(hero - 94); }
    // Row `row`'s band of the name column: (left, top, right, bottom) on the screen.
    std::array<float, 4> RowBand(int row) const
    {
        const FlashItem* server = menu->FindElement(kOnlineJoinObject, "SERVER_COL_TXT");
        const PeltaFramework::Transform& t = server->worldTransform;
        const float top = 25.0f * float(row) * t.scaleY + t.positionY;
        return {t.positionX, top, t.positionX + 120.0f, top + 20.0f * t.scaleY};
    }
    // Some pixel of the band shows the colour.
    bool BandShows(int row, const Rgb& colour) const
    {
        const auto band = RowBand(row);
        for (int y = int(band[1]); y < int(band[3]); ++y)
            for (int x = int(band[0]); x < int(band[2]); ++x)
                if (Near(Pixel(float(x), float(y)), colour, kRowExact))
                    return true;
        return false;
    }

    NetworkManager* network = nullptr;
    std::unique_ptr<TestSupport::LobbyOwners> owners = std::make_unique<TestSupport::LobbyOwners>();
};

TEST_F(OnlinePagePictures, TheLobbyListShowsItsRowsInTheirColoursWithTheFriendsMarkAndThePicture)
{
    network->StartClient(0);
    OpenOfflinePage(MMS_JOIN_GAME, kOnlineJoinObject);
    ASSERT_FALSE(HasFatalFailure());
    game->GameType = GAME_NETWORK;
    const FlashItem* picture = menu->FindElement(kOnlineJoinObject, "CAMPAIGN_IMG");
    ASSERT_NE(picture, nullptr);
    const std::string map = game->GetMapList().at(0).name;
    const Rgb missionPicture = MissionPictureColour(map);
    // No lobby: nothing selected and no picture.
    EXPECT_TRUE(Shot("menu-lobby-list-empty.png", [&] { return !IsPlayingIntro(page); }));
    EXPECT_EQ(menu->GetSelectedLobby(), 0u);
    EXPECT_FALSE(Near(CentreColour(*picture), missionPicture, kCompressed));

    const uint64_t me = network->GetOnline()->User()->GetSteamID();
    const uint64_t first = owners->Add("first", {{"davail", "PlayNow"}, {"map", "0"}}, me);
    owners->Add("second", {{"davail", "PlayNow"}, {"map", "0"}});
    const uint64_t full = owners->Add("full", {{"davail", "PlayNow"}, {"map", "0"}});
    owners->Add("waiting", {{"davail", "Wait"}, {"map", "0"}});
    const uint64_t fullWaiting = owners->Add("fullwait", {{"davail", "Wait"}, {"map", "0"}});
    owners->Fill(full, 4);
    owners->Fill(fullWaiting, 3);
    // The service lists the lobbies with room first: the full one comes last.
    network->RequestLobbyList();
    ASSERT_TRUE(FramesUntil(
        [&] {
            owners->RunCallbacks();
            return menu->GetLobbyRows().size() == 5;
        },
        kFrame));
    EXPECT_EQ(menu->GetSelectedLobby(), first);
    // The pointer over the second row.
    const auto band = RowBand(1);
    Input::Instance()->SetMousePosition(band[0] + 30.0f, (band[1] + band[3]) / 2.0f);
    const FlashItem* mark = menu->FindElement(kOnlineJoinObject, "F_ICON");
    ASSERT_NE(mark, nullptr);
    const Rgb friendMark = Cell(kOnlineFriendRow, 0);
    const auto shown = [&] {
        return BandShows(0, kRowSelected) && BandShows(1, kRowPointer) && BandShows(2, kRowWaiting) &&
               BandShows(3, kRowWaiting) && BandShows(4, kRowFull) && Near(CentreColour(*picture), missionPicture, kCompressed) &&
               Near(CentreColour(*mark), friendMark, kCompressed);
    };
    EXPECT_TRUE(FramesUntilShown("menu-lobby-list.png", shown));
    const struct {
        int row;
        Rgb colour;
    } rows[] = {{0, kRowSelected}, {1, kRowPointer}, {2, kRowWaiting}, {3, kRowWaiting}, {4, kRowFull}};
    for (const auto& r : rows)
        EXPECT_TRUE(BandShows(r.row, r.colour)) << r.row;
    // The full row that waits is not grey; only the first row has the friend's mark.
    EXPECT_FALSE(BandShows(3, kRowFull));
    EXPECT_TRUE(Near(CentreColour(*mark), friendMark, kCompressed));
    const float* m = mark->screenRect;
    // The mark moves down by the row's 25 units unscaled: the second row has none.
    EXPECT_FALSE(Near(Pixel(m[0] + m[2] / 2.0f, m[1] + m[3] / 2.0f + 25.0f), friendMark, kCompressed));
    EXPECT_TRUE(Near(CentreColour(*picture), missionPicture, kCompressed));
    // Off the rows the pointer leaves the normal colour.
    Input::Instance()->SetMousePosition(-100.0f, -100.0f);
    EXPECT_TRUE(Shot("menu-lobby-list-normal.png", [&] { return BandShows(1, kRowNormal); }));
}

TEST_F(OnlinePagePictures, TheLobbyShowsEachPlayersIconWithItsBusyOrReadyMark)
{
    game->GameMode = GM_COOPERATIVE;
    game->SetFirstMap();
    Peer().Host();
    game->GameType = GAME_NETWORK;
    OpenOfflinePage(MMS_LOBBY, kOnlineLobbyObject);
    ASSERT_FALSE(HasFatalFailure());
    game->GameType = GAME_NETWORK;
    NetworkManager::ClientInfo* local = network->GetLocalClient();
    NetworkManager::ClientInfo* peer = network->FindClient(Peer().PeerId());
    ASSERT_TRUE(local && peer);
    peer->heroId = 105;
    peer->inGame = true;
    const FlashItem* icons[2] = {menu->FindElement(kOnlineLobbyObject, "PLAYER1_ICON"),
                                 menu->FindElement(kOnlineLobbyObject, "PLAYER2_ICON")};
    const FlashItem* checks[2] = {menu->FindElement(kOnlineLobbyObject, "PLAYER1_CHECK"),
                                  menu->FindElement(kOnlineLobbyObject, "PLAYER2_CHECK")};
    ASSERT_TRUE(icons[0] && icons[1] && checks[0] && checks[1]);
    // The icon's left half, clear of the mark on its top right corner.
    const auto iconColour = [&](const FlashItem& icon) {
        const float* r = icon.screenRect;
        return Pixel(r[0] + r[2] * 0.25f, r[1] + r[3] * 0.75f);
    };
    const auto shown = [&] {
        return Near(iconColour(*icons[0]), Cell(kOnlineHeroSheetRow, HeroCell(local->heroId)), kCompressed) &&
               Near(iconColour(*icons[1]), Cell(kOnlineBusySheetRow, 1), kCompressed) &&
               Near(CentreColour(*checks[0]), Cell(kOnlineReadyRow, 0), kCompressed) &&
               Near(CentreColour(*checks[1]), Cell(kOnlineBusyRow, 0), kCompressed);
    };
    EXPECT_TRUE(FramesUntilShown("menu-online-lobby.png", shown));
    EXPECT_EQ(local->loadState, 2);
    const Rgb seen = iconColour(*icons[1]);
    EXPECT_TRUE(Near(seen, Cell(kOnlineBusySheetRow, 1), kCompressed)) << seen[0] << " " << seen[1] << " " << seen[2];
    EXPECT_TRUE(Near(CentreColour(*checks[0]), Cell(kOnlineReadyRow, 0), kCompressed));
    EXPECT_TRUE(Near(CentreColour(*checks[1]), Cell(kOnlineBusyRow, 0), kCompressed));
    // Out of the mission the client shows the plain sheet and no mark.
    peer->inGame = false;
    peer->loadState = 1;
    const FlashItem* icon2 = icons[1];
    const FlashItem* check2 = checks[1];
    EXPECT_TRUE(Shot("menu-online-lobby-ready.png", [&] {
        return Near(iconColour(*icon2), Cell(kOnlineHeroSheetRow, 1), kCompressed) &&
               !Near(CentreColour(*check2), Cell(kOnlineReadyRow, 0), kCompressed) &&
               !Near(CentreColour(*check2), Cell(kOnlineBusyRow, 0), kCompressed);
    }));
}

} // namespace
