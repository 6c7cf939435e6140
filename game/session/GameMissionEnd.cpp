// The end of a mission and leaving a game, both back to the main menu, and the user record's file.
#include "game/session/Game.h"

#include "engine/runtime/app/Log.h"
#include "game/online/AchievementsManager.h"
#include "game/online/NetworkManager.h"
#include "game/screens/GameGUI.h"
#include "game/session/SurvivalHUDSource.h"
#include "game/settings/SettingsFolder.h"
#include "game/world/CameraPath.h"
#include "game/world/GameCameras.h"

using namespace Tessaly;

namespace {

// Takes a running game back to the main menu, either through the end of a mission or through a
// player's quit, and reads and writes the user record. Both ways out do nothing when the game is
// already in GS_MENU. Otherwise they tell the peers and note the survived waves first, change
// state next, then pick a menu page and refresh the lobby description.
constexpr int32_t kLastCampaignEpisode = 2;
constexpr int32_t kLastCampaignMission = 2;
constexpr int32_t kCampaignMissionBits = 0x1FF;
constexpr const char* kCampaignProgressStat = "Stat/Progress/Campaign";
constexpr const char* kUserDataFileName = "userdata.txt";

// The host of a network game tells the peers that the mission is over.
void SendMissionOver(const Game& game, bool won)
{
    NetworkManager* network = NetworkManager::Instance();
    if (game.IsNetworkGame() && network && network->IsHost())
        network->SendGameEvent(NetworkManager::MISSION_END, won ? 1 : 0);
}

void RefreshLobbyDescription()
{
    if (NetworkManager* network = NetworkManager::Instance())
        network->UpdateGameDesc();
}

} // namespace

void Game::EndMission(bool won)
{
    if (currentState_ == GS_MENU)
        return;
    // The message and the wave count come before ChangeState, so both still see the game as it was
    // in play.
    SendMissionOver(*this, won);
    NoteWavesSurvived();
    DropUltraCameraPath();
    ChangeState(GS_MENU);
    if (gui_)
        gui_->ShowMainMenuPage(IsCampaignFinished() ? MMS_ENDING : MMS_MISSION_END);
    RefreshLobbyDescription();
}

void Game::QuitToMainMenu()
{
    if (currentState_ == GS_MENU)
        return;
    SendMissionOver(*this, false);
    NoteWavesSurvived();
    ChangeState(GS_MENU);
    NetworkManager* network = NetworkManager::Instance();
    // Taken before Disconnect, because the answer also picks the menu page further down.
    const bool connected = network && network->IsConnected();
    if (connected)
        network->Disconnect();
    if (gui_)
        gui_->ShowMainMenuPage(connected ? MMS_MENU : MMS_MISSION_END);
    RefreshLobbyDescription();
}

void Game::NoteWavesSurvived()
{
    // Outside survival, or without a HUD source, the count becomes 0, so no earlier game's result
    // is left standing.
    wavesSurvived_ = IsSurvivalMode() && survivalHUDSource_ ? survivalHUDSource_->GetWavesSurvived() : 0;
}

bool Game::IsCampaignFinished() const
{
    const MapListEntry map = GetCurrentMap();
    if (GameMode != GM_COOPERATIVE || map.episode != kLastCampaignEpisode || map.mission != kLastCampaignMission)
        return false;
    AchievementsManager* achievements = AchievementsManager::Instance();
    int32_t progress = 0;
    // A missing achievements manager or an unreadable stat counts as finished. Otherwise all nine
    // low bits must be set: 0x1FF passes, 0x0FF does not, and higher bits are ignored.
    return !achievements || !achievements->ReadIntStat(kCampaignProgressStat, progress) ||
           (progress & kCampaignMissionBits) == kCampaignMissionBits;
}

void Game::DropUltraCameraPath()
{
    if (!ultraCameraNode_)
        return;
    if (CameraPathInstance* running = ultraCameraNode_->instance)
        CameraPath::DeleteCameraPathInstance(running);
    // The node itself stays. With both pointers cleared, a second call finds no instance to
    // delete.
    ultraCameraNode_->instance = nullptr;
    ultraCameraNode_->owner = nullptr;
}

void Game::ReadUserData()
{
    const std::string folder = SettingsFolderPath();
    // The file name is appended without a separator, so the folder path has to end with one. With
    // no folder the record keeps its values.
    if (!folder.empty())
        ReadUserDataFile(folder + kUserDataFileName, userRecord_);
}

void Game::WriteUserData()
{
    if (SettingsFolderPath().empty())
        return;
    const std::string folder = PrepareSettingsFolder();
    if (folder.empty()) {
        TESSALY_LOG_ERROR("Cannot write userdata: the folder %s cannot be made", SettingsFolderPath().c_str());
        return;
    }
    WriteUserDataFile(folder, userRecord_);
}
