// The join page of the main menu (MMS_JOIN_GAME, page object 5): keeps one lobby of the network
// manager's lobby list selected, moves the selection with the keys and the pad and joins the
// selected lobby. The list itself is drawn by DrawLobbyList (MainMenuLobbyList.cpp).
#include "engine/render/BaseTexture.h"
#include "game/online/NetworkManager.h"
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/screens/GUILoading.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GUITextures.h"
#include "game/screens/LocalisedTexts.h"
#include "game/screens/MenuLabels.h"
#include "game/session/Game.h"
#include "platform/online/Client.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Tessaly {

namespace {

constexpr int kJoinPageObject = 5;
// A lobby of this many members takes nobody more.
constexpr int kJoinFullLobby = 4;

Online::Matchmaking* JoinMatchmaking(NetworkManager* network)
{
    Online::Client* online = network ? network->GetOnline() : nullptr;
    return online ? online->Matchmaking() : nullptr;
}

// The loading screen shows the map's picture, name and description while the join runs.
void PrepareJoinLoading(int32_t map)
{
    const Game* game = Game::Instance();
    GameGUI* gui = game ? game->GetGUI() : nullptr;
    GUILoading* loading = gui ? gui->GetLoadingScreen() : nullptr;
    // A map of -1, passed when the lobby is not in the list, leaves the loading screen's texts as
    // they were. A loading screen implies a game, so `game` needs no check of its own here.
    if (!loading || map < 0 || std::size_t(map) >= game->GetMapList().size())
        return;
    const std::string file = "gui/maps/" + game->GetMapList()[std::size_t(map)].name + "_loading.png";
    BaseTexture* picture = GetGUITexture(file.c_str());
    if (picture)
        picture->SetKeepLoaded(false);
    loading->SetTexts(picture, GetMapName(map), GetMapDescription(map));
}

} // namespace

void GUIMainMenu::BuildJoinPage()
{
    Page* page = MakePage(kJoinPageObject);
    m_joinBack = RequireButton(page, kJoinPageObject, "BACK_BTN", "Back");
    m_joinButton = RequireButton(page, kJoinPageObject, "JOIN_BTN", "Join");
    if (page)
        page->Update(0);
}

// Runs the page for one frame. The page animates even during its intro or while another page is
// due, but input counts only after that. The selection is settled first, then joining is tested,
// then going back.
void GUIMainMenu::JoinPageUpdate()
{
    Page* page = m_pages[kJoinPageObject];
    LabelMenuElements(page);
    if (page)
        page->Update(ClampedFrameTime());
    if (IsPlayingIntro(page) || LeavingForAnotherPage())
        return;
    NetworkManager* network = NetworkManager::Instance();
    // A copy of the list, so the lookups below work on the same entries whatever the manager does
    // with its own during this frame.
    const std::vector<NetworkManager::LobbyEntry> lobbies =
        network ? network->GetLobbies() : std::vector<NetworkManager::LobbyEntry>();
    // Afterwards the selected id is either 0 or that of a lobby in this list, so the accept test
    // below cannot act on a lobby that has gone.
    JoinPageSelection(lobbies);
    HoverFocus(m_joinBack, *this);
    HoverFocus(m_joinButton, *this);
    // Id 0 means no selection: with an empty list accepting does nothing, and the back test still
    // runs.
    if ((AcceptPressed(*this) || IsClicked(m_joinButton)) && m_selectedLobby != 0) {
        const auto selected = std::find_if(lobbies.begin(), lobbies.end(), [this](const auto& entry) {
            return entry.lobbyId == m_selectedLobby;
        });
        JoinSelectedLobby(selected != lobbies.end() ? selected->map : -1);
        // Joining wins when accept and back arrive in the same frame; going on would disconnect
        // the join just begun.
        return;
    }
    if (BackPressed() || IsClicked(m_joinBack)) {
        if (network)
            network->Disconnect();
        ShowPage(MMS_MENU);
    }
}

// Remembers the selection by lobby id and not by position, so it stays on its lobby when the list
// changes order. A lobby that left the list is dropped and the first one takes its place.
void GUIMainMenu::JoinPageSelection(const std::vector<NetworkManager::LobbyEntry>& lobbies)
{
    auto selected = std::find_if(lobbies.begin(), lobbies.end(),
                                 [this](const auto& entry) { return entry.lobbyId == m_selectedLobby; });
    if (selected == lobbies.end())
        m_selectedLobby = 0;
    const Game* game = Game::Instance();
    if (selected != lobbies.end() && game && selected->map >= 0 &&
        std::size_t(selected->map) < game->GetMapList().size()) {
        const MapListEntry& map = game->GetMapList()[std::size_t(selected->map)];
        // Negative numbers become 0 before the cast, since -1 would turn into 4294967295. The
        // values come from the lobby selected before this frame's key press; a move below reaches
        // them in the next update.
        m_campaign = uint32_t(std::max(map.episode, 0));
        m_episode = uint32_t(std::max(map.mission, 0));
    }
    if (lobbies.empty())
        return;
    // From here on `selected` points into the list, which the steps to its neighbours below depend
    // on.
    if (m_selectedLobby == 0) {
        selected = lobbies.begin();
        m_selectedLobby = selected->lobbyId;
    }
    // The selection stops at both ends: of three lobbies, down on the third stays there.
    if (UpPressed() && selected != lobbies.begin())
        m_selectedLobby = (selected - 1)->lobbyId;
    else if (DownPressed() && selected + 1 != lobbies.end())
        m_selectedLobby = (selected + 1)->lobbyId;
}

// Asks for the member count again at the moment of joining, because the lobby may have filled
// since it was listed. With four or more members nothing happens and the selection stays.
void GUIMainMenu::JoinSelectedLobby(int32_t map)
{
    NetworkManager* network = NetworkManager::Instance();
    Online::Matchmaking* matchmaking = JoinMatchmaking(network);
    if (!matchmaking || m_selectedLobby == 0 || matchmaking->GetNumLobbyMembers(m_selectedLobby) >= kJoinFullLobby)
        return;
    // Filled in before the join begins, so the picture and texts are already in place if loading
    // follows.
    PrepareJoinLoading(map);
    // The popup, whose cancel runs JoinCancel, appears only when the attempt was started.
    if (network->TryJoinLobby(m_selectedLobby))
        ShowPopup("JoiningGame", 1, nullptr, &GUIMainMenu::JoinCancel);
}

void GUIMainMenu::JoinCancel()
{
    // A client already waiting for its host's answer tells the host it goes.
    NetworkManager::JoinCancelled();
    NetworkManager* network = NetworkManager::Instance();
    if (network)
        network->Disconnect();
    if (GUIMainMenu* menu = NetworkManager::MainMenu())
        menu->ShowPage(MMS_JOIN_GAME);
    // Has to follow Disconnect, which would otherwise end the client just started.
    if (network)
        network->StartClient(0);
}

} // namespace Tessaly
