// The main menu's online pages in the game session over the sample packs, the network manager
// signed in to the test process's online service: the join page's list of lobbies that test peers
// own (rows, colours, order, friend marks, the pointer's selection and joins), its keys, the join
// and its cancel; the lobby page of a host and of a client (readiness, the start questions, the
// names, the heroes, back); the voice marks; and the chat box's lines.
#include "LobbyOwners.h"
#include "MenuFixture.h"

#include "game/online/NetworkManager.h"
#include "game/online/VoiceChat.h"
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashLabel.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/LocalisedTexts.h"
#include "game/screens/MenuLabels.h"
#include "platform/GamePad.h"
#include "platform/KeyCodes.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace MenuTest;
using PeltaFramework::FlashItem;
using PeltaFramework::FlashLabel;
using TestSupport::LobbyOwners;

namespace {

constexpr int kJoinObject = 5;
constexpr int kLobbyObject = 4;
const Vector4 kNormal{0.1f, 0.7f, 0.1f, 1.0f};
const Vector4 kSelected{1.0f, 1.0f, 1.0f, 1.0f};
const Vector4 kPointer{0.8f, 0.8f, 0.6f, 1.0f};
const Vector4 kFull{0.6f, 0.6f, 0.6f, 1.0f};
const Vector4 kWaiting{0.7f, 0.7f, 0.1f, 1.0f};

bool SameRowColour(const Vector4& a, const Vector4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

class OnlinePages : public MenuSession {
protected:
    void SetUp() override
    {
        MenuSession::SetUp();
        gui = game->GetGUI();
        menu = gui->GetMainMenu();
        network = NetworkManager::Instance();
        ASSERT_TRUE(menu && network);
        ASSERT_TRUE(StartScriptRan());
        // The peer signs the manager in.
        Peer();
        ASSERT_TRUE(network->IsSteamReady());
        Point(-100.0f, -100.0f);
        gui->ShowScreensForState(GS_MENU);
        ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_MENU; }, kFrame));
    }
    void TearDown() override
    {
        owners.reset();
        MenuSession::TearDown();
    }
    uint64_t ManagerId() const { return network->GetOnline()->User()->GetSteamID(); }
    // Asks for the page and frames until it has appeared.
    void OpenPage(int32_t state, int object)
    {
        menu->ShowPage(state);
        ASSERT_TRUE(FramesUntil([this, state] { return menu->GetState() == state; }, kFrame)) << state;
        ASSERT_TRUE(FramesUntil([this, object] { return !IsPlayingIntro(menu->GetPageObject(object)); }, kFrame));
        Frame(kFrame);
    }
    // The manager looks for lobbies and the join page lists `count` of them.
    void OpenJoinPage(std::size_t count)
    {
        network->StartClient(0);
        OpenPage(MMS_JOIN_GAME, kJoinObject);
        ASSERT_TRUE(Listed(count));
    }
    bool Listed(std::size_t count)
    {
        return FramesUntil(
            [&] {
                owners->RunCallbacks();
                return network->GetLobbies().size() == count &&
                       menu->GetLobbyRows().size() == std::min<std::size_t>(count, 25);
            },
            kFrame);
    }
    void Press(uint32_t key)
    {
        Key(key, true);
        Frame(kFrame);
        Key(key, false);
        Frame(kFrame);
    }
    void PadPress(uint16_t buttons)
    {
        PadFrame(buttons);
        PadFrame(0);
    }
    // The middle of row `row`'s name, where the pointer test finds the row.
    Vector2 RowPoint(int row) const
    {
        const FlashItem* server = menu->FindElement(kJoinObject, "SERVER_COL_TXT");
        const PeltaFramework::Transform& t = server->worldTransform;
        return {t.positionX + 10.0f, (25.0f * float(row) - 2.0f) * t.scaleY + t.positionY + 10.0f * t.scaleY};
    }
    void Click(const Vector2& at, bool doubleClick)
    {
        Point(at.x, at.y);
        Frame(kFrame);
        platform::WindowMessage message;
        message.type =
            doubleClick ? platform::WindowMessageType::MouseDoubleClick : platform::WindowMessageType::MouseDown;
        message.button = platform::MOUSE_LEFT;
        message.x = int32_t(at.x);
        message.y = int32_t(at.y);
        message.buttonsHeld = 1u;
        Input::Instance()->HandleMessage(Application::Instance()->GetWindow(), message);
        Frame(kFrame);
        LeftButton(false, int32_t(at.x), int32_t(at.y));
        Frame(kFrame);
    }
    const GUIMainMenu::LobbyRow* Row(uint64_t lobby) const
    {
        for (const GUIMainMenu::LobbyRow& row : menu->GetLobbyRows())
            if (row.lobby == lobby)
                return &row;
        return nullptr;
    }
    bool PopupShown(int object) const
    {
        const PeltaFramework::FlashContainer* popup = menu->GetPageObject(object);
        return menu->GetPopup() != GUIMainMenu::kPopupNone && popup->currentState == 0 && popup->player.state == 4;
    }
    std::string PopupTitle(int object) const
    {
        auto* title = dynamic_cast<FlashLabel*>(menu->FindElement(object, "TITLE_TXT"));
        return title ? title->text : "";
    }
    // The manager's connection request reaches the lobby's owner.
    static bool AskedToConnect(TestSupport::NetworkPeer& owner)
    {
        bool asked = false;
        return owner.Pump([&] {
            for (const std::vector<uint8_t>& packet : owner.Received())
                asked |= packet == std::vector<uint8_t>{NetworkManager::REQUEST_CONNECTION};
            return asked;
        });
    }
    std::string Label(const char* name) const
    {
        auto* label = dynamic_cast<FlashLabel*>(menu->FindElement(kLobbyObject, name));
        return label ? label->text : "(none)";
    }
    // The manager hosts a lobby of its own, alone or with the peer as its client, in a network game
    // of the mode; the lobby page has appeared.
    void HostTheLobby(bool withPeer, int32_t mode = GM_COOPERATIVE)
    {
        game->GameMode = mode;
        game->SetFirstMap();
        if (withPeer) {
            Peer().Host();
        } else {
            ASSERT_TRUE(network->StartServer(false));
            ASSERT_TRUE(FramesUntil([this] { return network->GetLobbyId() != 0; }, kFrame));
        }
        game->GameType = GAME_NETWORK;
        OpenPage(MMS_LOBBY, kLobbyObject);
    }

    // The peer hosts a cooperative lobby that the manager joins as its client; the lobby page has
    // appeared.
    void JoinThePeersLobby()
    {
        game->GameMode = GM_COOPERATIVE;
        game->SetFirstMap();
        Peer().Client();
        game->GameType = GAME_NETWORK;
        ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_LOBBY; }, kFrame));
        ASSERT_TRUE(FramesUntil([this] { return !IsPlayingIntro(menu->GetPageObject(kLobbyObject)); }, kFrame));
    }

    GameGUI* gui = nullptr;
    GUIMainMenu* menu = nullptr;
    NetworkManager* network = nullptr;
    std::unique_ptr<LobbyOwners> owners = std::make_unique<LobbyOwners>();
};

// ---- The lobby list --------------------------------------------------------------------------

TEST_F(OnlinePages, RowsTakeTheColourOfTheirStateAndLobbiesInGameComeLast)
{
    const uint64_t open = owners->Add("open", {{"davail", "PlayNow"}, {"dmode", "Campaign"}, {"ddiff", "Hard"}});
    const uint64_t started = owners->Add("started", {{"davail", "PlayNow"}, {"ingame", "true"}});
    const uint64_t waiting = owners->Add("waiting", {{"davail", "Wait"}});
    const uint64_t full = owners->Add("full", {{"davail", "PlayNow"}});
    const uint64_t fullWaiting = owners->Add("fullwait", {{"davail", "Wait"}});
    const uint64_t pointed = owners->Add("pointed", {{"davail", "PlayNow"}});
    owners->Fill(full, 4);
    owners->Fill(fullWaiting, 3);
    ASSERT_NO_FATAL_FAILURE(OpenJoinPage(6));
    // The first lobby is selected; the service lists a full lobby after those with room, and the
    // started one is listed after every other.
    ASSERT_EQ(menu->GetSelectedLobby(), network->GetLobbies().front().lobbyId);
    ASSERT_EQ(menu->GetSelectedLobby(), open);
    Point(RowPoint(3).x, RowPoint(3).y);
    Frame(kFrame);
    const std::vector<GUIMainMenu::LobbyRow>& rows = menu->GetLobbyRows();
    ASSERT_EQ(rows.size(), 6u);
    const struct {
        uint64_t lobby;
        Vector4 colour;
        const char* players;
        const char* availability;
    } expected[] = {{open, kSelected, "1/4", "PlayNow"},      {waiting, kWaiting, "1/4", "Wait"},
                    {fullWaiting, kWaiting, "4/4", "Full"},   {pointed, kPointer, "1/4", "PlayNow"},
                    {full, kFull, "4/4", "Full"},             {started, kNormal, "1/4", "PlayNow"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].lobby, expected[i].lobby) << i;
        EXPECT_EQ(rows[i].name, owners->NameOf(expected[i].lobby)) << i;
        EXPECT_EQ(rows[i].shownName, rows[i].name) << i;
        EXPECT_TRUE(SameRowColour(rows[i].colour, expected[i].colour)) << i;
        EXPECT_EQ(rows[i].players, expected[i].players) << i;
        EXPECT_EQ(rows[i].availability, expected[i].availability) << i;
    }
    // The selected lobby's mode and difficulty, localised.
    auto* mode = dynamic_cast<FlashLabel*>(menu->FindElement(kJoinObject, "MODE_TXT"));
    auto* difficulty = dynamic_cast<FlashLabel*>(menu->FindElement(kJoinObject, "DIFFICULTY_TXT"));
    ASSERT_TRUE(mode && difficulty);
    EXPECT_EQ(mode->text, GetMenuText("Campaign") + "\n ");
    EXPECT_EQ(difficulty->text, "\n" + GetMenuText("Hard"));
}

TEST_F(OnlinePages, ThirtyLobbiesShowTwentyFiveRowsAndAFriendsLobbyIsMarked)
{
    const uint64_t friendly = owners->Add("friendly", {{"davail", "PlayNow"}}, ManagerId());
    for (int i = 0; i < 29; ++i)
        owners->Add("owner" + std::to_string(i), {{"davail", "PlayNow"}});
    ASSERT_NO_FATAL_FAILURE(OpenJoinPage(30));
    ASSERT_EQ(menu->GetLobbyRows().size(), 25u);
    ASSERT_NE(Row(friendly), nullptr);
    for (const GUIMainMenu::LobbyRow& row : menu->GetLobbyRows())
        EXPECT_EQ(row.friendMark, row.lobby == friendly) << row.name;
}

TEST_F(OnlinePages, AClickSelectsADoubleClickOnTheSelectedRowJoinsButNotAFullOne)
{
    owners->Add("first", {{"davail", "PlayNow"}});
    const uint64_t second = owners->Add("second", {{"davail", "PlayNow"}});
    const uint64_t full = owners->Add("full", {{"davail", "PlayNow"}});
    owners->Fill(full, 3);
    TestSupport::NetworkPeer owner(*network, *owners->OwnerOf(second));
    ASSERT_NO_FATAL_FAILURE(OpenJoinPage(3));
    // A double-click on a row not selected only selects it.
    Click(RowPoint(2), true);
    EXPECT_EQ(menu->GetSelectedLobby(), full);
    Click(RowPoint(2), true);
    EXPECT_EQ(menu->GetPopup(), GUIMainMenu::kPopupNone);
    EXPECT_EQ(network->GetLobbyId(), 0u);
    Click(RowPoint(1), false);
    EXPECT_EQ(menu->GetSelectedLobby(), second);
    Click(RowPoint(1), true);
    EXPECT_EQ(menu->GetPopup(), GUIMainMenu::kPopupOneButton);
    EXPECT_EQ(PopupTitle(11), "JoiningGame");
    EXPECT_TRUE(AskedToConnect(owner));
}

// The owner turns the join down (packet 25, as a full table answers): the joiner gives up at once,
// out of the lobby, and its "JoiningGame" popup becomes "ConnectionFailed".
TEST_F(OnlinePages, AJoinTurnedDownShowsConnectionFailedAtOnce)
{
    const uint64_t lobby = owners->Add("owner", {{"davail", "PlayNow"}});
    TestSupport::NetworkPeer owner(*network, *owners->OwnerOf(lobby));
    ASSERT_NO_FATAL_FAILURE(OpenJoinPage(1));
    Press(platform::KEY_RETURN);
    ASSERT_EQ(PopupTitle(11), "JoiningGame");
    ASSERT_TRUE(AskedToConnect(owner));
    owner.Deliver({NetworkManager::DISCONNECT});
    EXPECT_FALSE(network->IsConnecting());
    EXPECT_EQ(network->GetLobbyId(), 0u);
    EXPECT_EQ(menu->GetPopup(), GUIMainMenu::kPopupOneButton);
    EXPECT_EQ(PopupTitle(11), "ConnectionFailed");
}

// ---- The join page ---------------------------------------------------------------------------

TEST_F(OnlinePages, TheJoinPageMovesTheSelectionJoinsCancelsAndGoesBack)
{
    const uint64_t a = owners->Add("a", {{"davail", "PlayNow"}});
    const uint64_t b = owners->Add("b", {{"davail", "PlayNow"}});
    const uint64_t c = owners->Add("c", {{"davail", "PlayNow"}});
    ASSERT_NO_FATAL_FAILURE(OpenJoinPage(3));
    EXPECT_EQ(menu->GetSelectedLobby(), a);
    Press(platform::KEY_UP);
    EXPECT_EQ(menu->GetSelectedLobby(), a);
    Press(platform::KEY_DOWN);
    Press(platform::KEY_DOWN);
    EXPECT_EQ(menu->GetSelectedLobby(), c);
    Press(platform::KEY_DOWN);
    EXPECT_EQ(menu->GetSelectedLobby(), c);
    Press(platform::KEY_UP);
    EXPECT_EQ(menu->GetSelectedLobby(), b);
    // The selected lobby goes: the selection falls back on the first.
    owners->Leave(b);
    ASSERT_TRUE(Listed(2));
    EXPECT_EQ(menu->GetSelectedLobby(), a);
    Press(platform::KEY_RETURN);
    EXPECT_EQ(menu->GetPopup(), GUIMainMenu::kPopupOneButton);
    EXPECT_EQ(PopupTitle(11), "JoiningGame");
    ASSERT_TRUE(FramesUntil([this] { return PopupShown(11); }, kFrame));
    // Cancel: out of the lobby and back on the page, which lists again.
    Press(platform::KEY_ESCAPE);
    ASSERT_TRUE(FramesUntil([this] { return menu->GetPopup() == GUIMainMenu::kPopupNone; }, kFrame));
    EXPECT_FALSE(network->IsConnecting());
    EXPECT_EQ(network->GetLobbyId(), 0u);
    EXPECT_EQ(menu->GetState(), MMS_JOIN_GAME);
    ASSERT_TRUE(Listed(2));
    Press(platform::KEY_ESCAPE);
    EXPECT_EQ(menu->GetNextState(), MMS_MENU);
}

// ---- The lobby page ----------------------------------------------------------------------------

TEST_F(OnlinePages, AHostAloneIsAskedToPlayAloneAndYesStartsInTheNextFrame)
{
    ASSERT_NO_FATAL_FAILURE(HostTheLobby(false));
    auto* ready = dynamic_cast<PeltaFramework::FlashButton*>(menu->FindElement(kLobbyObject, "READY"));
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->text, "StartGame");
    PadPress(platform::PAD_A);
    EXPECT_EQ(menu->GetPopup(), GUIMainMenu::kPopupTwoButtons);
    EXPECT_EQ(PopupTitle(10), "PlayAlone");
    ASSERT_TRUE(FramesUntil([this] { return PopupShown(10); }, kFrame));
    // NO: still in the lobby.
    Press(platform::KEY_ESCAPE);
    ASSERT_TRUE(FramesUntil([this] { return menu->GetPopup() == GUIMainMenu::kPopupNone; }, kFrame));
    EXPECT_EQ(menu->GetNextState(), MMS_LOBBY);
    PadPress(platform::PAD_A);
    ASSERT_TRUE(FramesUntil([this] { return PopupShown(10); }, kFrame));
    // The popup's buttons take the focus ("YES" first).
    Frame(kFrame);
    Press(platform::KEY_RETURN);
    EXPECT_TRUE(menu->IsForceStart());
    EXPECT_EQ(menu->GetNextState(), MMS_LOBBY);
    ASSERT_TRUE(FramesUntil([this] { return menu->GetPopup() == GUIMainMenu::kPopupNone; }, kFrame));
    Frame(kFrame);
    EXPECT_EQ(menu->GetNextState(), MMS_START_GAME);
}

TEST_F(OnlinePages, AHostIsAskedToForceAStartUntilEveryPlayerIsReady)
{
    ASSERT_NO_FATAL_FAILURE(HostTheLobby(true));
    NetworkManager::ClientInfo* peer = network->FindClient(Peer().PeerId());
    ASSERT_NE(peer, nullptr);
    peer->loadState = 1;
    {
        TestSupport::LogCapture log;
        PadPress(platform::PAD_A);
        EXPECT_EQ(PopupTitle(10), "ForceStart");
        EXPECT_TRUE(log.Has("Info: 1 player(s) not ready"));
    }
    ASSERT_TRUE(FramesUntil([this] { return PopupShown(10); }, kFrame));
    Press(platform::KEY_ESCAPE);
    ASSERT_TRUE(FramesUntil([this] { return menu->GetPopup() == GUIMainMenu::kPopupNone; }, kFrame));
    EXPECT_EQ(menu->GetNextState(), MMS_LOBBY);
    peer->loadState = 2;
    PadPress(platform::PAD_A);
    EXPECT_EQ(menu->GetPopup(), GUIMainMenu::kPopupNone);
    EXPECT_EQ(menu->GetNextState(), MMS_START_GAME);
}

TEST_F(OnlinePages, AClientsReadyOnlyTogglesItsStateAndTellsTheHost)
{
    ASSERT_NO_FATAL_FAILURE(JoinThePeersLobby());
    // Entering the lobby asks the host for the next free hero.
    const auto events = Peer().ReceivedEvents();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& e) {
        return e.kind == NetworkManager::CHANGE_HERO && e.argument == 1;
    }));
    auto* ready = dynamic_cast<PeltaFramework::FlashButton*>(menu->FindElement(kLobbyObject, "READY"));
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->text, "Ready");
    NetworkManager::ClientInfo* local = network->GetLocalClient();
    ASSERT_NE(local, nullptr);
    ASSERT_EQ(local->loadState, 1);
    for (int expected : {2, 1}) {
        PadPress(platform::PAD_A);
        EXPECT_EQ(local->loadState, expected);
        const auto packets = Peer().Received();
        EXPECT_TRUE(std::any_of(packets.begin(), packets.end(),
                                [](const auto& p) { return !p.empty() && p[0] == NetworkManager::PLAYER_INFO; }));
        EXPECT_EQ(menu->GetNextState(), MMS_LOBBY);
        EXPECT_EQ(menu->GetPopup(), GUIMainMenu::kPopupNone);
    }
    // The hero arrows ask the host too.
    Press(platform::KEY_LEFT);
    const auto back = Peer().ReceivedEvents();
    EXPECT_TRUE(std::any_of(back.begin(), back.end(), [](const auto& e) {
        return e.kind == NetworkManager::CHANGE_HERO && e.argument == 0;
    }));
    // Back: the join page with a new search, out of the session.
    Press(platform::KEY_ESCAPE);
    EXPECT_EQ(menu->GetNextState(), MMS_JOIN_GAME);
    EXPECT_FALSE(network->IsConnected());
    EXPECT_EQ(game->GameType, GAME_NETWORK);
}

// Space typed as a player types: the key goes down and its character reaches the menu.
TEST_F(OnlinePages, SpacePressesTheClientsReadyUnlessAChatLineIsTypedAndReturnOnlySendsChat)
{
    ASSERT_NO_FATAL_FAILURE(JoinThePeersLobby());
    Frame(kFrame);
    NetworkManager::ClientInfo* local = network->GetLocalClient();
    ASSERT_NE(local, nullptr);
    ASSERT_EQ(local->loadState, 1);
    ASSERT_NE(menu->m_focus, nullptr);
    EXPECT_EQ(std::string(menu->m_focus->name), "READY");
    const auto typeSpace = [this] {
        Key(platform::KEY_SPACE, true);
        menu->HandleInput(GUIInput::Character, ' ', 0);
        Frame(kFrame);
        Key(platform::KEY_SPACE, false);
        Frame(kFrame);
    };
    // Return is the chat's: it presses nothing.
    Press(platform::KEY_RETURN);
    EXPECT_EQ(local->loadState, 1);
    typeSpace();
    EXPECT_EQ(local->loadState, 2);
    EXPECT_EQ(menu->GetChatLine(), "");
    // Within a line Space is a blank of the line.
    menu->HandleInput(GUIInput::Character, 'h', 0);
    menu->HandleInput(GUIInput::Character, 'i', 0);
    typeSpace();
    EXPECT_EQ(local->loadState, 2);
    EXPECT_EQ(menu->GetChatLine(), "hi ");
    EXPECT_EQ(menu->GetNextState(), MMS_LOBBY);
}

TEST_F(OnlinePages, TheLobbyNamesItsPlayersAndSaysWhenAMissionIsInProgress)
{
    ASSERT_NO_FATAL_FAILURE(HostTheLobby(true));
    NetworkManager::ClientInfo* peer = network->FindClient(Peer().PeerId());
    ASSERT_NE(peer, nullptr);
    peer->name = "guest";
    Frame(kFrame);
    EXPECT_EQ(Label("PLAYER1_NAME_TXT"), network->GetClients()[0].name);
    EXPECT_FALSE(Label("PLAYER1_NAME_TXT").empty());
    EXPECT_EQ(Label("PLAYER2_NAME_TXT"), "guest");
    EXPECT_EQ(Label("PLAYER3_NAME_TXT"), "");
    EXPECT_EQ(Label("PLAYER4_NAME_TXT"), "");
    EXPECT_EQ(Label("TEAMMATES_TXT"), "TEAMMATES_TXT");
    EXPECT_NE(menu->FindElement(4, "TXT_VOICE_CHAT")->visible, 0) << "online the voice chat line shows";
    // The lobby's id in the form the option takes, which reads it back.
    ASSERT_NE(network->GetLobbyId(), 0u);
    EXPECT_EQ(Label("LOBBY_ID_TXT"), "+connect_lobby " + std::to_string(network->GetLobbyId()));
    EXPECT_EQ(NetworkManager::CommandLineLobby(Label("LOBBY_ID_TXT").c_str()), network->GetLobbyId());
    peer->inGame = true;
    Frame(kFrame);
    EXPECT_EQ(Label("TEAMMATES_TXT"), "MissionInProgress");
    auto* teammates = dynamic_cast<FlashLabel*>(menu->FindElement(kLobbyObject, "TEAMMATES_TXT"));
    EXPECT_EQ(teammates->hasColor, 1);
    EXPECT_EQ(teammates->color.g, 1.0f);
    EXPECT_EQ(teammates->color.r, 0.0f);
    // Back as the host: the set-up page, out of the lobby.
    Press(platform::KEY_ESCAPE);
    EXPECT_EQ(menu->GetNextState(), MMS_CREATE_GAME);
    EXPECT_EQ(network->GetLobbyId(), 0u);
    EXPECT_FALSE(network->IsHost());
}

TEST_F(OnlinePages, TheHostCyclesItsHeroPastTheTakenOnesAndInDeathmatchThroughTheVariants)
{
    const struct {
        int32_t mode;
        int8_t peerHero, peerVariant;
        std::vector<std::pair<int, int>> steps;
    } cases[] = {
        // The peer holds 97 in variant 0: 97/0 is skipped.
        {GM_DEATHMATCH, 97, 0, {{96, 1}, {96, 2}, {97, 1}}},
        // Outside deathmatch a hero of the same team is taken whatever the variant.
        {GM_COOPERATIVE, 97, 2, {{98, 0}, {99, 0}}},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(HostTheLobby(true, c.mode));
        NetworkManager::ClientInfo* peer = network->FindClient(Peer().PeerId());
        NetworkManager::ClientInfo* local = network->GetLocalClient();
        ASSERT_TRUE(peer && local);
        peer->heroId = c.peerHero;
        peer->variant = c.peerVariant;
        peer->team = local->team;
        local->heroId = 96;
        local->variant = 0;
        Peer().Received();
        for (const auto& [hero, variant] : c.steps) {
            Press(platform::KEY_RIGHT);
            // The page gives the game the record's hero in its next frame.
            Frame(kFrame);
            EXPECT_EQ(local->heroId, hero) << c.mode;
            EXPECT_EQ(local->variant, variant) << c.mode;
            EXPECT_EQ(game->GetLocalPlayerType(), hero);
            const auto packets = Peer().Received();
            EXPECT_TRUE(std::any_of(packets.begin(), packets.end(),
                                    [](const auto& p) { return !p.empty() && p[0] == NetworkManager::PLAYER_INFO; }));
        }
        Peer().Offline();
        OpenPage(MMS_MENU, 0);
    }
}

// ---- The voice marks ------------------------------------------------------------------------------

// The local record shows the held-key mark until its voice goes out, then the talking mark, as the
// pad's left-stick button does too; another record shows neither for this machine's key.
TEST_F(OnlinePages, TheTalkKeyMarksTheLocalRecordUntilItsVoiceShowsItTalking)
{
    HostTheLobby(true);
    ASSERT_TRUE(network->GetVoice() && network->GetVoice()->IsStarted());
    const NetworkManager::ClientInfo* local = network->GetLocalClient();
    const NetworkManager::ClientInfo* peer = network->FindClient(Peer().PeerId());
    ASSERT_TRUE(local && peer);
    EXPECT_EQ(GUIMainMenu::VoiceMark(*network, *local), 0);
    Key(platform::KEY_CONTROL, true);
    EXPECT_EQ(GUIMainMenu::VoiceMark(*network, *local), 6);
    EXPECT_EQ(GUIMainMenu::VoiceMark(*network, *peer), 0);
    EXPECT_TRUE(FramesUntil([&] { return GUIMainMenu::VoiceMark(*network, *local) == 5; }, kFrame));
    EXPECT_EQ(GUIMainMenu::VoiceMark(*network, *peer), 0);
    Key(platform::KEY_CONTROL, false);
    EXPECT_TRUE(FramesUntil([&] { return GUIMainMenu::VoiceMark(*network, *local) == 0; }, kFrame));
    PadFrame(platform::PAD_LEFT_STICK);
    EXPECT_TRUE(network->IsTalkKeyHeld());
    EXPECT_NE(GUIMainMenu::VoiceMark(*network, *local), 0);
    EXPECT_EQ(GUIMainMenu::VoiceMark(*network, *peer), 0);
    PadFrame(0);
    EXPECT_FALSE(network->IsTalkKeyHeld());
}

// ---- The chat box ----------------------------------------------------------------------------------

TEST_F(OnlinePages, TheChatBoxKeepsSevenLinesAndALongLineHasNoCursor)
{
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(GUIMainMenu::KeepLastLines(ten, 7), "line 3\nline 4\nline 5\nline 6\nline 7\nline 8\nline 9\n");
    EXPECT_EQ(GUIMainMenu::KeepLastLines("a\nb", 1), "b");
    const std::string longLine(70, 'x');
    const std::string shortLine(63, 'x');
    // The cursor shows in odd quarter seconds while the line is shorter than 64 characters.
    EXPECT_EQ(GUIMainMenu::ShownChatLine(longLine, 0.3), longLine);
    EXPECT_EQ(GUIMainMenu::ShownChatLine(shortLine, 0.3), shortLine + "|");
    EXPECT_EQ(GUIMainMenu::ShownChatLine(shortLine, 0.6), shortLine);
    menu->AppendLobbyChat("peer: hi");
    EXPECT_EQ(menu->GetChatText(), "peer: hi\n");
}

// The survival modes mark the best players unless every score is the same.
TEST_F(OnlinePages, TheMissionEndMarksTheBestScoresOfASurvivalGame)
{
    game->GameType = GAME_NETWORK;
    std::vector<NetworkManager::ClientInfo> clients(3);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        clients[i].steamId = 1000 + i;
        game->GetSlot(int(i)).steamId = clients[i].steamId;
    }
    const struct {
        int32_t mode;
        int scores[3];
        std::vector<bool> marks;
    } cases[] = {
        {GM_SURVIVAL, {10, 10, 5}, {true, true, false}},
        {GM_TIMED_SURVIVAL, {3, 7, 7}, {false, true, true}},
        {GM_SURVIVAL, {0, 0, 0}, {false, false, false}},
        {GM_SURVIVAL, {4, 4, 4}, {false, false, false}},
        {GM_COOPERATIVE, {10, 10, 5}, {false, false, false}},
    };
    for (const auto& c : cases) {
        game->GameMode = c.mode;
        for (int i = 0; i < 3; ++i)
            game->GetSlot(i).score = c.scores[i];
        EXPECT_EQ(GUIMainMenu::WinnerMarks(*game, clients), c.marks) << c.mode << " " << c.scores[0];
    }
}

} // namespace
