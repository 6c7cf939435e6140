#include "game/screens/GameGUI.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/memory/BoundedRecord.h"
#include "game/screens/GameFonts.h"
#include "game/session/Game.h"
#include "game/session/GamePhysics.h"
#include "game/session/GameTypes.h"

using namespace Tessaly;

void GameGUI::CreateScreens()
{
    GiveSystemFontToProfiler();
    created_ = true;
}

void GameGUI::DestroyScreens()
{
    created_ = false;
    pauseShown_ = false;
    connectionLostShown_ = false;
}

void GameGUI::ShowScreensForState(int32_t state)
{
    shownStates_.push_back(state);
}

void GameGUI::Update()
{
    screenColour_ = fadeColour_;
}

void GameGUI::SetPaused(bool paused)
{
    Game* game = Game::Instance();
    const bool online = game && game->IsNetworkGame();
    if (!online) {
        if (game)
            game->StorePaused(paused);
        GamePhysics::SetPaused(paused);
        if (Application* application = Application::Instance()) {
            if (paused && application->GetTimeFactor() != 0.0f)
                factorBeforePause_ = application->GetTimeFactor();
            application->SetTimeFactor(paused ? 0.0f : factorBeforePause_);
        }
    }
    pauseShown_ = paused;
}

void GameGUI::ShowNotice(const char* text, float seconds, int32_t colour, bool send)
{
    notices_.push_back(Notice{text ? text : "", seconds, colour, send});
}

void GameGUI::SetMissionList(const std::vector<MapListEntry>& maps)
{
    missions_.clear();
    std::string names;
    for (const MapListEntry& map : maps) {
        missions_.push_back(map.name);
        names += (names.empty() ? "" : ", ") + map.name;
    }
    TESSALY_LOG_INFO("Mission list: %s", names.c_str());
}

void GameGUI::SetLoadingTexts(const std::string& picture, const std::string& title, const std::string& description)
{
    loadingPicture_ = picture;
    loadingTitle_ = title;
    loadingDescription_ = description;
}

void GameGUI::ShowMainMenuPage(int32_t page)
{
    AppendBounded(shownPages_, page, kMaxRecordedPages);
}
