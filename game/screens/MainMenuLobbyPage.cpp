// The lobby page of the main menu (MMS_LOBBY, page object 4) for a game on this machine: the
// chosen map, the hero with its description, the player's name and icon; "READY" starts the game.
#include "engine/gui/GUIDrawing.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Renderer.h"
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
#include "game/screens/MenuLabels.h"
#include "game/session/Game.h"
#include "platform/GamePad.h"

#include <algorithm>
#include <cmath>
#include <string>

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

FlashLabel* LabelOf(FlashItem* element)
{
    return dynamic_cast<FlashLabel*>(element);
}

void SetFinishedText(FlashItem* element, const std::string& text)
{
    SetLabelText(element, text, false);
}

// The sheet cell of a hero: 1 for the random hero, else id - 94.
Vector4 HeroIconRect(int32_t hero)
{
    const int index = hero == kRandomPlayerType ? 1 : hero - 94;
    const float u = float(index % 8) * 0.125f;
    const float v = float(index / 8) * 0.5f;
    return Vector4{u, v, u + 0.125f, v + 0.5f};
}

} // namespace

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

void GUIMainMenu::LobbyPageUpdate()
{
    Game* game = Game::Instance();
    if (!game)
        return;
    Page* page = m_pages[kLobbyObject];
    LabelMenuElements(page);
    if (m_ready) {
        m_ready->text = "StartGame";
        m_ready->localiseCaption = 1;
    }
    if (page)
        page->Update(ClampedFrameTime());
    m_campaign = uint32_t(std::max(game->GetCurrentEpisode(), 0));
    m_episode = uint32_t(std::max(game->GetCurrentMission(), 0));
    FillEpisodeList(game->GetMapsOfMode(game->GameMode), game->IsSurvivalMode());
    LobbyPageTexts();
    game->SetSceneName(game->GetCurrentMap().name.c_str());
    if (IsPlayingIntro(page) || LeavingForAnotherPage())
        return;
    if (BackPressed() || IsClicked(m_lobbyBack)) {
        ClickButton(m_lobbyBack, false);
        ShowPage(MMS_CREATE_GAME);
        if (NetworkManager* network = NetworkManager::Instance())
            network->Disconnect();
        return;
    }
    if (LeftPressed(false) || IsClicked(m_heroLeft)) {
        ClickButton(m_heroLeft, false);
        CycleHero(false);
    } else if (RightPressed(false) || IsClicked(m_heroRight)) {
        ClickButton(m_heroRight, false);
        CycleHero(true);
    }
    NavigateList(*this, m_lobbyList);
    if (PadPressed(platform::PAD_START) || PadPressed(platform::PAD_A) || IsClicked(m_ready) || m_forceStart) {
        ClickButton(m_ready, false);
        ShowPage(MMS_START_GAME);
    }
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
    if (FlashLabel* teammates = LabelOf(FindElement(kLobbyObject, "TEAMMATES_TXT"))) {
        teammates->text = "TEAMMATES_TXT";
        teammates->localise = 1;
    }
    if (FlashLabel* name = LabelOf(FindElement(kLobbyObject, "PLAYER_NAME_TXT")))
        SetFinishedText(name, FitTextToWidth(LabelFont(*name), game->GetPlayerName(), kNameWidth));
    for (int i = 1; i <= kLobbyPlayers; ++i) {
        const std::string n = std::to_string(i);
        for (const char* part : {"_ICON", "_CHECK"})
            if (auto* button = dynamic_cast<FlashButton*>(FindElement(kLobbyObject, ("PLAYER" + n + part).c_str())))
                FlashButton::Restart(button);
        FlashLabel* label = LabelOf(FindElement(kLobbyObject, ("PLAYER" + n + "_NAME_TXT").c_str()));
        if (!label)
            continue;
        std::string shown;
        if (i == 1) {
            const float scaleY = Placement().scaleY != 0.0f ? Placement().scaleY : 1.0f;
            const float width = label->bounds[2] * label->worldTransform.scaleX / scaleY;
            shown = FitTextToWidth(LabelFont(*label), game->GetPlayerName(), width);
        }
        SetFinishedText(label, shown);
    }
}

void GUIMainMenu::CycleHero(bool forward)
{
    Game* game = Game::Instance();
    if (!game || game->IsNetworkGame())
        return;
    const int32_t hero = forward ? NextHeroId(game->GetLocalPlayerType()) : PrevHeroId(game->GetLocalPlayerType());
    game->SetLocalPlayerType(hero);
    game->GetSlot(game->GetLocalSlotIndex()).creatureType = hero;
}

void GUIMainMenu::DrawLobbyPage()
{
    Page* page = m_pages[kLobbyObject];
    DrawObject(page);
    DrawMissionPicture(FindElement(kLobbyObject, "CAMPAIGN_IMG"), -1);
    DrawLocalHeroIcon(kLobbyObject);
    DrawLobbyHero(page);
}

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

void GUIMainMenu::DrawLobbyHero(const Page* page)
{
    Renderer* renderer = Renderer::Instance();
    const Game* game = Game::Instance();
    GameGUI* gui = game ? game->GetGUI() : nullptr;
    if (!renderer || !gui)
        return;
    BeginScreenQuads();
    FlashItem* place = FindElement(kLobbyObject, "CHARACTER_PLACE");
    uint16_t width = 0;
    uint16_t height = 0;
    if (const IBackBufferSize* backBuffer = GetBackBufferSize())
        backBuffer->GetBackBufferSize(width, height);
    // At rest: an animation that has ended, or the idle loop (which never ends).
    const bool atRest = page && (page->player.state == kAnimationFinished || page->currentState == kIdle);
    if (place && atRest && height > 0) {
        // As tall as the place, as wide as the screen's shape makes it, centred on the place.
        const float* r = place->screenRect;
        const float wide = r[3] * float(width) / float(height);
        const float rect[4] = {std::round(r[0] + r[2] / 2.0f - wide / 2.0f), std::trunc(r[1]), std::trunc(wide),
                               std::trunc(r[3])};
        gui->SetHeroPreview(rect, place->worldTransform.color.a);
    }
    renderer->SetScreenSpace(false);
    if (game->GetState() == GS_MENU && m_state != MMS_INTRO)
        gui->DrawHeroPreview();
    renderer->SetScreenSpace(true);
}

} // namespace Tessaly
