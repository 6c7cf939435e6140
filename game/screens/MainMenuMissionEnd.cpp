// The mission end page of the main menu (MMS_MISSION_END, page object 6): whether the mission was
// completed, the players with their score and kills, and the next mission, a restart of the same
// one, or the way back to the main page. After a survival run its details line says how many waves
// were survived. Its keys are the lobby page's: Space presses the focused button while no chat line
// is being typed, and offline Return does as well.
#include "engine/runtime/app/Log.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/online/NetworkManager.h"
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashLabel.h"
#include "game/players/PlayerSlot.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/LocalisedTexts.h"
#include "game/screens/MenuLabels.h"
#include "game/session/Game.h"
#include "platform/GamePad.h"

#include <algorithm>
#include <string>

using PeltaFramework::FlashButton;
using PeltaFramework::FlashItem;
using PeltaFramework::FlashLabel;

namespace Tessaly {

namespace {

constexpr int kEndObject = 6;
constexpr int kEndPlayers = 4;
constexpr float kEndNameWidth = 200.0f;
// The last mission of the last campaign: no next mission after it.
constexpr int32_t kLastCampaignEpisode = 2;
constexpr int32_t kLastCampaignMission = 2;
// The game event that shows the ending on the peers.

std::string Numbered(const char* prefix, int i, const char* suffix)
{
    return prefix + std::to_string(i) + suffix;
}

// The name fitted to the label's width in its font.
void SetName(FlashItem* element, const std::string& name)
{
    const auto* label = dynamic_cast<FlashLabel*>(element);
    SetLabelText(element, label ? FitTextToWidth(LabelFont(*label), name, kEndNameWidth) : name, false);
}

bool IsClientOnly(const NetworkManager* network)
{
    return network && network->IsConnected() && !network->IsHost();
}

} // namespace

void GUIMainMenu::BuildMissionEndPage()
{
    Page* page = MakePage(kEndObject);
    m_nextMission = RequireButton(page, kEndObject, "RESTART_MISSION", "NextMission");
    m_restartMission = RequireButton(page, kEndObject, "BACK_TO_LOBBY", "RestartMission");
    m_endMainMenu = RequireButton(page, kEndObject, "MAIN_MENU", "MainMenu");
    for (FlashButton* button : {m_nextMission, m_restartMission, m_endMainMenu})
        if (button)
            m_endList.push_back(button);
    if (m_endMainMenu)
        m_endClientList.push_back(m_endMainMenu);
}

bool GUIMainMenu::MissionCompleted()
{
    const Game* game = Game::Instance();
    if (!game || game->GameMode != GM_COOPERATIVE)
        return true;
    const ObjectiveSystem* objectives = ObjectiveSystem::Instance();
    return objectives && objectives->IsMissionWon();
}

const char* GUIMainMenu::MissionEndTitleKey()
{
    return MissionCompleted() ? "MissionComplete" : "MissionFailed";
}

void GUIMainMenu::MissionEndPageUpdate()
{
    Game* game = Game::Instance();
    if (!game)
        return;
    Page* page = m_pages[kEndObject];
    LabelMenuElements(page);
    const bool completed = MissionCompleted();
    SetLabelText(FindElement(kEndObject, "MISSION_COMPLETE"), MissionEndTitleKey(), true);
    // A survival run counts as completed however it ends: the waves come through say how far it went.
    if (game->IsSurvivalMode())
        SetLabelText(FindElement(kEndObject, "MISSION_DETAILS_TXT"),
                     GetMenuText("WavesSurvived") + " " + std::to_string(game->GetWavesSurvived()), false);
    if (page)
        page->Update(ClampedFrameTime());
    for (int i = 1; i <= kEndPlayers; ++i) {
        if (auto* icon = dynamic_cast<FlashButton*>(FindElement(kEndObject, Numbered("PLAYER", i, "_ICON").c_str())))
            FlashButton::Restart(icon);
        for (const std::string& name :
             {Numbered("PLAYER", i, "_NAME_TXT"), Numbered("P", i, "_SCORE"), Numbered("P", i, "_KILLS")})
            SetLabelText(FindElement(kEndObject, name.c_str()), "", false);
    }
    const MapListEntry map = game->GetCurrentMap();
    const bool last = map.episode == kLastCampaignEpisode && map.mission == kLastCampaignMission;
    MissionEndPageButtons(game->GameMode == GM_COOPERATIVE && completed && !last);
    MissionEndPagePlayers();
    // The buttons stand in a row: Left and Right move along it as Up and Down do.
    NavigateList(*this, IsClientOnly(NetworkManager::Instance()) ? m_endClientList : m_endList, true);
    if (IsPlayingIntro(page) || LeavingForAnotherPage())
        return;
    if (BackPressed()) {
        LeaveEndPageForMainPage();
        return;
    }
    MissionEndPageActivate();
}

void GUIMainMenu::MissionEndPageButtons(bool nextMission)
{
    const Game* game = Game::Instance();
    const bool shown = !game->IsNetworkGame() || !IsClientOnly(NetworkManager::Instance());
    ShowElement(m_nextMission, shown);
    ShowElement(m_restartMission, shown);
    EnableButton(m_nextMission, nextMission);
}

void GUIMainMenu::MissionEndPagePlayers()
{
    Game* game = Game::Instance();
    if (!game->IsNetworkGame()) {
        const PlayerSlot& slot = game->GetSlot(0);
        SetName(FindElement(kEndObject, "PLAYER1_NAME_TXT"), game->GetPlayerName());
        SetLabelText(FindElement(kEndObject, "P1_SCORE"), std::to_string(slot.score), false);
        SetLabelText(FindElement(kEndObject, "P1_KILLS"), std::to_string(slot.kills), false);
        return;
    }
    NetworkManager* network = NetworkManager::Instance();
    if (!network)
        return;
    int i = 1;
    for (const NetworkManager::ClientInfo& client : network->GetClients()) {
        if (i > kEndPlayers)
            break;
        SetName(FindElement(kEndObject, Numbered("PLAYER", i, "_NAME_TXT").c_str()), client.name);
        if (client.inGame) {
            const PlayerSlot* slot = nullptr;
            for (int s = 0; s < kEndPlayers && !slot; ++s)
                if (game->GetSlot(s).steamId == client.steamId)
                    slot = &game->GetSlot(s);
            SetLabelText(FindElement(kEndObject, Numbered("P", i, "_SCORE").c_str()),
                         std::to_string(slot ? slot->score : 0), false);
            SetLabelText(FindElement(kEndObject, Numbered("P", i, "_KILLS").c_str()),
                         std::to_string(slot ? slot->kills : 0), false);
        }
        ++i;
    }
}

void GUIMainMenu::MissionEndPageActivate()
{
    // The keys press the focus as on the lobby page, whose chat box this page shares.
    const bool keyPress = KeyPressesFocus(!Game::Instance()->IsNetworkGame());
    const bool pad = PadPressed(platform::PAD_A) || PadPressed(platform::PAD_START);
    if (!keyPress && !pad && !IsClicked(m_nextMission) && !IsClicked(m_restartMission) && !IsClicked(m_endMainMenu))
        return;
    if (m_focus && m_focus == m_nextMission) {
        ClickButton(m_nextMission, false);
        NextMission();
    } else if (m_focus && m_focus == m_restartMission) {
        ClickButton(m_restartMission, false);
        TESSALY_LOG_INFO("%s", "Mission end page: restart the mission");
        ShowPage(MMS_START_GAME);
    } else if (m_focus && m_focus == m_endMainMenu) {
        ClickButton(m_endMainMenu, false);
        LeaveEndPageForMainPage();
    }
}

void GUIMainMenu::LeaveEndPageForMainPage()
{
    if (NetworkManager* network = NetworkManager::Instance())
        network->Disconnect();
    m_mainLevel = 0;
    ShowPage(MMS_MENU);
}

void GUIMainMenu::NextMission()
{
    Game* game = Game::Instance();
    TESSALY_LOG_INFO("%s", "Mission end page: next mission");
    const std::vector<int32_t> maps = game->GetMapsOfMode(game->GameMode);
    const int32_t current = game->GetCurrentMapIndex();
    const auto found = std::find(maps.begin(), maps.end(), current);
    if (found != maps.end() && found + 1 != maps.end()) {
        TESSALY_LOG_INFO("Current map set to %d (was %d)", int(*(found + 1)), int(current));
        game->SetCurrentMapIndex(*(found + 1));
        ShowPage(MMS_START_GAME);
        return;
    }
    if (NetworkManager* network = NetworkManager::Instance(); network && game->IsNetworkGame())
        network->SendGameEvent(NetworkManager::SHOW_ENDING, 0);
    ShowPage(MMS_ENDING);
}

void GUIMainMenu::DrawMissionEndPage()
{
    DrawObject(m_pages[kEndObject]);
    DrawPageChat(kEndObject);
    BeginScreenQuads();
    DrawClientIcons(kEndObject);
    DrawLocalHeroIcon(kEndObject);
}

} // namespace Tessaly
