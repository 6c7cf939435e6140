// The lobby page of the main menu (MMS_LOBBY, page object 4): the chosen map, the hero with its
// description, the players' names, the lobby's id as "+connect_lobby" takes it; the hero arrows
// cycle the local player's hero. "READY" starts the game offline, toggles a client's readiness and
// lets the host start once everybody is ready (or when the host says so). Space presses the
// focused button while no chat line is being typed, and offline Return does as well.
#include "engine/gui/GUIDrawing.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/input/InputServices.h"
#include "game/online/NetworkManager.h"
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashLabel.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameFonts.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/HeroChoices.h"
#include "game/screens/LocalisedTexts.h"
#include "game/screens/MenuInput.h"
#include "game/screens/MenuLabels.h"
#include "game/session/Game.h"
#include "platform/GamePad.h"
#include "platform/KeyCodes.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using PeltaFramework::FlashButton;
using PeltaFramework::FlashItem;
using PeltaFramework::FlashLabel;

namespace Tessaly {

namespace {

constexpr int kLobbyObject = 4;
constexpr int kLobbyPlayers = 4;
constexpr float kNameWidth = 256.0f;
// The hero icon sheet among the GUI textures: 8 columns, 2 rows.
constexpr int kHeroSheetTexture = 8;
// Load states of a lobby record: joined and not ready, ready (the host's own record holds it).
constexpr int32_t kLobbyJoined = 1;
constexpr int32_t kLobbyReady = 2;

// Null for a missing element as well as for one that is not a label, so one test covers both.
FlashLabel* LabelOf(FlashItem* element)
{
    return dynamic_cast<FlashLabel*>(element);
}

void SetFinishedText(FlashItem* element, const std::string& text)
{
    SetLabelText(element, text, false);
}

} // namespace

// READY gets no caption here because LobbyPageUpdate sets it by role. Just READY and BACK enter
// the list that NavigateList walks; the hero arrows answer to left, right and clicks.
void GUIMainMenu::BuildLobbyPage()
{
    Page* page = MakePage(kLobbyObject);
    m_heroLeft = RequireButton(page, kLobbyObject, "CHAR_L", nullptr);
    m_heroRight = RequireButton(page, kLobbyObject, "CHAR_R", nullptr);
    m_ready = RequireButton(page, kLobbyObject, "READY", nullptr);
    m_lobbyBack = RequireButton(page, kLobbyObject, "BACK_BTN", "Back");
    for (FlashButton* button : {m_ready, m_lobbyBack})
        if (button)
            m_lobbyList.push_back(button);
}

// Refreshes the page's texts first and handles input afterwards. Going back ends the update, so a
// hero change or a start cannot follow in the same frame.
void GUIMainMenu::LobbyPageUpdate()
{
    Game* game = Game::Instance();
    if (!game)
        return;
    // Null stands for offline in the rest of this method, and also covers a network game without a
    // manager.
    NetworkManager* network = game->IsNetworkGame() ? NetworkManager::Instance() : nullptr;
    Page* page = m_pages[kLobbyObject];
    LabelMenuElements(page);
    if (m_ready) {
        m_ready->text = network && !network->IsHost() ? "Ready" : "StartGame";
        m_ready->localiseCaption = 1;
    }
    if (page)
        page->Update(ClampedFrameTime());
    // Negative indices are raised to 0 before the cast, since -1 would become 4294967295.
    m_campaign = uint32_t(std::max(game->GetCurrentEpisode(), 0));
    m_episode = uint32_t(std::max(game->GetCurrentMission(), 0));
    FillEpisodeList(game->GetMapsOfMode(game->GameMode), game->IsSurvivalMode());
    LobbyPageTexts();
    // Done offline and by the host; a client leaves the scene name alone here.
    if (!network || network->IsHost())
        game->SetSceneName(game->GetCurrentMap().name.c_str());
    LobbyPageNames();
    // Offline there is nobody to talk to: no voice chat line.
    ShowElement(FindElement(kLobbyObject, "TXT_VOICE_CHAT"), game->IsNetworkGame());
    // Texts and names above are kept current during the intro or a page change, but input is
    // ignored until both are over.
    if (IsPlayingIntro(page) || LeavingForAnotherPage())
        return;
    const bool keyPress = KeyPressesFocus(network == nullptr);
    if (BackPressed() || IsClicked(m_lobbyBack) || (keyPress && m_focus && m_focus == m_lobbyBack)) {
        ClickButton(m_lobbyBack, false);
        // Read before ShowPage and Disconnect, because disconnecting can change the answer and the
        // search for lobbies below still needs it.
        const bool client = network && !network->IsHost() && network->IsConnected();
        ShowPage(client ? MMS_JOIN_GAME : MMS_CREATE_GAME);
        // Asks for the manager again, since the local pointer is null offline and a manager that
        // exists is to be disconnected then too.
        if (NetworkManager* any = NetworkManager::Instance())
            any->Disconnect();
        // A client looks for lobbies again.
        if (client)
            network->StartClient(0);
        return;
    }
    // Left is tested first, so pressing both directions in one frame moves one hero back.
    if (LeftPressed(false) || IsClicked(m_heroLeft)) {
        ClickButton(m_heroLeft, false);
        CycleHero(false);
    } else if (RightPressed(false) || IsClicked(m_heroRight)) {
        ClickButton(m_heroRight, false);
        CycleHero(true);
    }
    NavigateList(*this, m_lobbyList);
    // The flag set by ForceStartYes counts like a press, which is how a confirmed popup leads back
    // into LobbyPageStart.
    if (PadPressed(platform::PAD_START) || PadPressed(platform::PAD_A) || IsClicked(m_ready) || m_forceStart ||
        (keyPress && m_focus && m_focus == m_ready))
        LobbyPageStart();
}

// Says only that a suitable key went down; LobbyPageUpdate compares m_focus to decide which button
// it presses.
bool GUIMainMenu::KeyPressesFocus(bool offline) const
{
    // Return sends the chat line where there is a chat; offline nobody reads it.
    return (KeyWentDown(platform::KEY_SPACE) && m_chatLine.empty()) || (offline && KeyWentDown(platform::KEY_RETURN));
}

// Relies on the game existing, which LobbyPageUpdate has checked. Offline it goes straight to the
// start page, a client toggles its readiness, and the host starts or gets a popup.
void GUIMainMenu::LobbyPageStart()
{
    const Game* game = Game::Instance();
    NetworkManager* network = game->IsNetworkGame() ? NetworkManager::Instance() : nullptr;
    if (!network) {
        ClickButton(m_ready, false);
        ShowPage(MMS_START_GAME);
        return;
    }
    if (!network->IsHost()) {
        // A client only says whether it is ready; its host starts the game.
        ClickButton(m_ready, false);
        if (NetworkManager::ClientInfo* local = network->GetLocalClient()) {
            // Any state other than joined turns into joined, so a record still at 0 needs two
            // presses: 0 to 1, then 1 to 2.
            local->loadState = local->loadState == kLobbyJoined ? kLobbyReady : kLobbyJoined;
            // The local record is changed first, so what is sent already holds the new state.
            network->SendPlayerInfo(*local);
        }
        return;
    }
    const auto& clients = network->GetClients();
    // The host's own record is in this list and is counted, so the total can be compared with the
    // list's size.
    const auto ready = std::count_if(clients.begin(), clients.end(), [](const NetworkManager::ClientInfo& client) {
        return client.loadState == kLobbyReady;
    });
    // With three clients and two ready the host gets the "ForceStart" popup, and the log reports 1
    // not ready. A host alone has 1 of 1 ready, yet the size test still sends it to the
    // "PlayAlone" popup.
    if (m_forceStart || (std::size_t(ready) == clients.size() && clients.size() > 1)) {
        ShowPage(MMS_START_GAME);
    } else if (clients.size() <= 1) {
        ShowPopup("PlayAlone", 3, &GUIMainMenu::ForceStartYes, nullptr);
    } else {
        TESSALY_LOG_INFO("%d player(s) not ready", int(clients.size()) - int(ready));
        ShowPopup("ForceStart", 3, &GUIMainMenu::ForceStartYes, nullptr);
    }
}

// Given to ShowPopup as a plain callback, so it looks the menu up itself. It raises the flag and
// leaves the start to the next LobbyPageUpdate that handles input.
void GUIMainMenu::ForceStartYes()
{
    if (GUIMainMenu* menu = NetworkManager::MainMenu())
        menu->m_forceStart = true;
}

void GUIMainMenu::LobbyPageTexts()
{
    Game* game = Game::Instance();
    const int32_t map = game->GetCurrentMapIndex();
    const int32_t hero = game->GetLocalPlayerType();
    SetFinishedText(FindElement(kLobbyObject, "MAPNAME_TXT"), GetMapListText(map));
    SetFinishedText(FindElement(kLobbyObject, "MAPDETAILS_TXT_DESC"), GetMapName(map));
    SetFinishedText(FindElement(kLobbyObject, "CHARACTER_NAME_TXT"), GetCharacterName(hero));
    SetFinishedText(FindElement(kLobbyObject, "CHARDEATILS_TXT_DESC"), GetCharacterDescription(hero));
    const NetworkManager* network = game->IsNetworkGame() ? NetworkManager::Instance() : nullptr;
    // Zero stands for no lobby and leaves the label empty, offline as well; lobby 12345 reads
    // "+connect_lobby 12345".
    const uint64_t lobby = network ? network->GetLobbyId() : 0;
    // The id as another player's program takes it on its command line.
    SetFinishedText(FindElement(kLobbyObject, "LOBBY_ID_TXT"), lobby ? "+connect_lobby " + std::to_string(lobby) : "");
    // One player in a mission is enough to change the heading for everybody on the page.
    bool inProgress = false;
    if (network)
        for (const NetworkManager::ClientInfo& client : network->GetClients())
            inProgress |= client.inGame;
    if (FlashLabel* teammates = LabelOf(FindElement(kLobbyObject, "TEAMMATES_TXT"))) {
        teammates->text = inProgress ? "MissionInProgress" : "TEAMMATES_TXT";
        teammates->localise = 1;
        // Written in both cases, because the label keeps its fields between updates and would
        // otherwise hold the highlight after the mission ends.
        teammates->hasColor = inProgress ? 1 : 0;
        if (inProgress)
            teammates->color = PeltaFramework::Color{1.0f, 0.0f, 1.0f, 0.0f};
    }
}

void GUIMainMenu::LobbyPageNames()
{
    Game* game = Game::Instance();
    NetworkManager* network = game->IsNetworkGame() ? NetworkManager::Instance() : nullptr;
    NetworkManager::ClientInfo* local = network ? network->GetLocalClient() : nullptr;
    // In a network game the client record decides the hero. A change made through CycleHero
    // reaches the game here, and the player type and the slot are set together so that they agree.
    if (local && local->heroId != game->GetLocalPlayerType()) {
        game->SetLocalPlayerType(local->heroId);
        game->GetSlot(game->GetLocalSlotIndex()).creatureType = local->heroId;
    }
    // In a network game without a local record the name is empty; the game's own player name is
    // used offline.
    const std::string localName = network ? (local ? local->name : std::string()) : game->GetPlayerName();
    if (FlashLabel* name = LabelOf(FindElement(kLobbyObject, "PLAYER_NAME_TXT")))
        SetFinishedText(name, FitTextToWidth(LabelFont(*name), localName, kNameWidth));
    // Kept in the order of the client list, the order by which DrawClientIcons picks its icons, so
    // name and icon belong to the same player.
    std::vector<std::string> names;
    if (network)
        for (const NetworkManager::ClientInfo& client : network->GetClients())
            names.push_back(client.name);
    else
        names.push_back(game->GetPlayerName());
    for (int i = 1; i <= kLobbyPlayers; ++i) {
        const std::string n = std::to_string(i);
        for (const char* part : {"_ICON", "_CHECK"})
            if (auto* button = dynamic_cast<FlashButton*>(FindElement(kLobbyObject, ("PLAYER" + n + part).c_str())))
                FlashButton::Restart(button);
        FlashLabel* label = LabelOf(FindElement(kLobbyObject, ("PLAYER" + n + "_NAME_TXT").c_str()));
        if (!label)
            continue;
        // Stays empty for places beyond the last name, which clears the name of a player who has
        // left. With two names, places 3 and 4 are blanked.
        std::string shown;
        if (std::size_t(i) <= names.size()) {
            const float scaleY = Placement().scaleY != 0.0f ? Placement().scaleY : 1.0f;
            const float width = label->bounds[2] * label->worldTransform.scaleX / scaleY;
            shown = FitTextToWidth(LabelFont(*label), names[std::size_t(i - 1)], width);
        }
        SetFinishedText(label, shown);
    }
}

// Offline the hero changes at once. A client sends a request with 1 for forward and 0 for back,
// and the host changes its own record; in both network cases LobbyPageNames carries the record's
// hero into the game.
void GUIMainMenu::CycleHero(bool forward)
{
    Game* game = Game::Instance();
    if (!game)
        return;
    NetworkManager* network = NetworkManager::Instance();
    if (!game->IsNetworkGame() || !network) {
        const int32_t hero =
            forward ? NextHeroId(game->GetLocalPlayerType()) : PrevHeroId(game->GetLocalPlayerType());
        game->SetLocalPlayerType(hero);
        game->GetSlot(game->GetLocalSlotIndex()).creatureType = hero;
    } else if (!network->IsHost()) {
        // The host cycles for its clients.
        network->SendGameEvent(NetworkManager::CHANGE_HERO, forward ? 1 : 0);
    } else if (NetworkManager::ClientInfo* local = network->GetLocalClient()) {
        network->ChangeHero(*local, forward);
    }
}

// The page comes first so that chat, picture and icons lie on top of it. The two icon calls need
// no test here: DrawClientIcons returns offline and DrawLocalHeroIcon returns in a network game.
void GUIMainMenu::DrawLobbyPage()
{
    Page* page = m_pages[kLobbyObject];
    DrawObject(page);
    DrawPageChat(kLobbyObject);
    const Game* game = Game::Instance();
    DrawMissionPicture(FindElement(kLobbyObject, "CAMPAIGN_IMG"), game ? game->GetCurrentMapIndex() : -1, -1);
    DrawClientIcons(kLobbyObject);
    DrawLocalHeroIcon(kLobbyObject);
    DrawLobbyHero(page);
}

// The offline counterpart of DrawClientIcons: one player, always in the first place, without busy,
// ready or voice marks.
void GUIMainMenu::DrawLocalHeroIcon(int object)
{
    Renderer* renderer = Renderer::Instance();
    const Game* game = Game::Instance();
    const Page* page = GetPageObject(object);
    if (!renderer || !game || !game->GetGUI() || game->IsNetworkGame() || !page || page->currentState == 0)
        return;
    FlashItem* icon = FindElement(object, "PLAYER1_ICON");
    if (!icon)
        return;
    BeginScreenQuads();
    if (ImmediateRenderer* immediate = ImmediateRenderer::Instance())
        immediate->SetColorPacked(0xFFFFFFFFu);
    GUIDrawing::UseTexture(game->GetGUI()->GetTexture(kHeroSheetTexture), false);
    const float* r = icon->screenRect;
    DrawQuadUV(HeroIconRect(game->GetLocalPlayerType()), Vector2{r[0], r[1]}, Vector2{r[2], r[3]});
}

// Hands the preview its rectangle once the page is at rest, then draws it. While the page is
// moving no new rectangle is set.
void GUIMainMenu::DrawLobbyHero(const Page* page)
{
    Renderer* renderer = Renderer::Instance();
    const Game* game = Game::Instance();
    GameGUI* gui = game ? game->GetGUI() : nullptr;
    if (!renderer || !gui)
        return;
    BeginScreenQuads();
    FlashItem* place = FindElement(kLobbyObject, "CHARACTER_PLACE");
    // Zero if the back buffer's size cannot be had; the height test below then keeps the division
    // from running.
    uint16_t width = 0;
    uint16_t height = 0;
    if (const IBackBufferSize* backBuffer = GetBackBufferSize())
        backBuffer->GetBackBufferSize(width, height);
    // At rest: an animation that has ended, or the idle loop (which never ends).
    const bool atRest = page && (page->player.state == kAnimationFinished || page->currentState == kIdle);
    if (place && atRest && height > 0) {
        // As tall as the place, as wide as the screen's shape makes it, centred on the place.
        const float* r = place->screenRect;
        // On a 1920 by 1080 screen a place 540 high gives a width of 960. If the place starts at
        // 500 and is 400 wide, its centre is 700 and the preview starts at 220.
        const float wide = r[3] * float(width) / float(height);
        const float rect[4] = {std::round(r[0] + r[2] / 2.0f - wide / 2.0f), std::trunc(r[1]), std::trunc(wide),
                               std::trunc(r[3])};
        // Passing the place's alpha lets the preview take on the transparency of the page element.
        gui->SetHeroPreview(rect, place->worldTransform.color.a);
    }
    // Screen space is switched off just for the preview and has to come back on, since the menu's
    // other drawing uses screen coordinates.
    renderer->SetScreenSpace(false);
    if (game->GetState() == GS_MENU && m_state != MMS_INTRO)
        gui->DrawHeroPreview();
    renderer->SetScreenSpace(true);
}

} // namespace Tessaly
