// The game set-up page of the main menu (MMS_CREATE_GAME, page object 3): campaign, episode,
// difficulty and (online) permission rows; writes the chosen map and difficulty into the game
// every frame and draws the chosen mission's picture.
#include "engine/gui/GUIDrawing.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Renderer.h"
#include "game/online/NetworkManager.h"
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashLabel.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/HeroChoices.h"
#include "game/screens/LocalisedTexts.h"
#include "game/screens/MenuLabels.h"
#include "game/session/Game.h"

#include <algorithm>

using PeltaFramework::FlashButton;
using PeltaFramework::FlashItem;

namespace Tessaly {

namespace {

// Turns four rows of choices into a map index, a difficulty and a server permission. While the
// page appears, SetupPagePrepare resets the choices on each frame; after that SetupPageUpdate
// moves the focus, lets the focused row change its value, writes the map and difficulty into the
// Game and then refreshes buttons and captions. That order lets a press show its effect in the
// same frame. The rows share m_modeMaps, refreshed at the start of the update, and m_episodeNames,
// which is filled after the rows have run. Next leads on to the lobby, in a network game only once
// the server has started.
constexpr int kSetupObject = 3;
enum { kCampaignRow = 0, kEpisodeRow = 1, kDifficultyRow = 2, kPermissionRow = 3 };
// Rows stand in the order of the row enum, and the columns are the value button, the left arrow
// and the right arrow, as BuildSetupPage reads them.
const char* const kRowNames[4][3] = {{"CAMP_BTN", "CAMP_L", "CAMP_R"},
                                     {"EP_BTN", "EP_L", "EP_R"},
                                     {"DIFF_BTN", "DIFF_L", "DIFF_R"},
                                     {"PERMiISSIONS", "PER_L", "PER_R"}};
const char* const kDifficultyKeys[4] = {"Easy", "Normal", "Hard", "Insane"};
constexpr uint32_t kLastCampaign = 2;
constexpr uint32_t kLastDifficulty = 3;
constexpr int32_t kBlendAlpha = 1;
// The mission-complete stamp among the GUI textures.
constexpr int kMissionCompleteTexture = 3;

// Whether a map of the mode's list belongs to the campaign (the map list's episode): a campaign
// without one is not offered.
bool CampaignHasMaps(const Game& game, const std::vector<int32_t>& modeMaps, uint32_t campaign)
{
    // Indices outside the map list are skipped before the lookup, so a stray entry in the mode's
    // list cannot read past the end. One matching map is enough.
    const std::vector<MapListEntry>& list = game.GetMapList();
    return std::any_of(modeMaps.begin(), modeMaps.end(), [&](int32_t map) {
        return map >= 0 && std::size_t(map) < list.size() && list[std::size_t(map)].episode == int32_t(campaign);
    });
}

void SetCaption(FlashButton* button, const std::string& text, bool localise)
{
    if (!button)
        return;
    button->text = text;
    button->localiseCaption = localise ? 1 : 0;
}

// A missing button counts as disabled, so the focus moves pass over a permission row that does not
// exist.
bool IsDisabled(const FlashButton* button)
{
    return !button || button->GetState() == 1;
}

// The row's change: the arrow and the value button pressed (each with its click unless pressed already).
void Change(FlashButton* arrow, FlashButton* value)
{
    ClickButton(arrow, false);
    ClickButton(value, false);
}

} // namespace

void GUIMainMenu::BuildSetupPage()
{
    Page* page = MakePage(kSetupObject);
    for (int row = 0; row < 4; ++row) {
        // The row buttons get no caption key because SetupPageLabels writes their captions as the
        // values change.
        m_rows[row].value = RequireButton(page, kSetupObject, kRowNames[row][0], nullptr);
        m_rows[row].left = RequireButton(page, kSetupObject, kRowNames[row][1], nullptr);
        m_rows[row].right = RequireButton(page, kSetupObject, kRowNames[row][2], nullptr);
    }
    m_setupBack = RequireButton(page, kSetupObject, "BACK_BTN", "Back");
    m_setupNext = RequireButton(page, kSetupObject, "NEXT_BTN", "Next");
    m_campaign = 0;
    m_episode = 0;
    m_difficulty = 1;
    m_permission = 0;
    m_campaignKeys = {"TheFarm", "TheCemetery", "Mars", "Survival", "Time Attack"};
    // The map texts are read once the settings have chosen the language, after the screens are
    // made; the page fills its episode list during its appear animation, before it is drawn.
    m_episodeNames.clear();
    m_permissionKeys = {"Public", "Private"};
}

void GUIMainMenu::FillEpisodeList(const std::vector<int32_t>& maps, bool all)
{
    m_episodeNames.clear();
    const Game* game = Game::Instance();
    if (!game)
        return;
    const std::vector<MapListEntry>& list = game->GetMapList();
    for (int32_t map : maps) {
        // The survival modes are given the fixed campaigns 3 and 4, while other modes take the
        // campaign from the map list. A map outside that list stays at -1, which equals no
        // campaign, so it is added only when all is set.
        int32_t campaign = game->GameMode == GM_SURVIVAL ? 3 : game->GameMode == GM_TIMED_SURVIVAL ? 4 : -1;
        if (campaign < 0 && map >= 0 && std::size_t(map) < list.size())
            campaign = list[std::size_t(map)].episode;
        if (all || campaign == int32_t(m_campaign))
            m_episodeNames.push_back(GetMapListText(map));
    }
}

void GUIMainMenu::SetupPageUpdate()
{
    Game* game = Game::Instance();
    if (!game)
        return;
    Page* page = m_pages[kSetupObject];
    LabelMenuElements(page);
    m_modeMaps = game->GetMapsOfMode(game->GameMode);
    if (page)
        page->Update(ClampedFrameTime());
    // Runs on each frame of the intro, so the campaign, episode and permission start afresh
    // whenever the page appears. The difficulty is not touched and keeps its last choice.
    if (IsPlayingIntro(page)) {
        SetupPagePrepare();
        return;
    }
    if (LeavingForAnotherPage())
        return;
    if (BackPressed())
        ShowPage(MMS_MENU);
    SetupPageFocusMoves();
    SetupPageRows();
    const bool survival = game->IsSurvivalMode();
    // Counts three maps to a campaign: campaign 1 with episode 2 gives position 5, the sixth map
    // of the mode. The mode's list must therefore hold the campaigns in order, three maps each.
    // Survival modes have no campaign step and use the episode directly.
    const std::size_t position = survival ? m_episode : m_campaign * 3 + m_episode;
    // A position outside the mode's list keeps the current map.
    const bool mapFound = position < m_modeMaps.size();
    if (mapFound)
        game->SetCurrentMapIndex(m_modeMaps[position]);
    game->GameDifficulty = m_difficulty;
    if (mapFound)
        FillEpisodeList(m_modeMaps, survival);
    else
        m_episodeNames.clear();
    EnableButton(m_rows[kCampaignRow].left, !survival && m_campaign != 0);
    EnableButton(m_rows[kCampaignRow].right,
                 !survival && m_campaign < kLastCampaign && CampaignHasMaps(*game, m_modeMaps, m_campaign + 1));
    if (survival)
        EnableButton(m_rows[kCampaignRow].value, false);
    EnableButton(m_rows[kEpisodeRow].left, m_episode != 0 && !m_episodeNames.empty());
    // Adding one on the left, not subtracting one from the size, keeps the unsigned comparison
    // right for an empty list, where size() - 1 would wrap to a huge number.
    EnableButton(m_rows[kEpisodeRow].right, m_episode + 1 < m_episodeNames.size());
    EnableButton(m_setupNext, mapFound);
    SetupPageLabels(game->GetCurrentMapIndex());
    if (!AcceptPressed(*this))
        return;
    if (m_focus && m_focus == m_setupBack) {
        ClickButton(m_setupBack, false);
        ShowPage(MMS_MENU);
    } else if (m_focus && m_focus == m_setupNext) {
        ClickButton(m_setupNext, false);
        NetworkManager* network = NetworkManager::Instance();
        // Offline needs no server. In a network game the lobby opens only if StartServer succeeds;
        // otherwise the page stays as it is.
        if (!game->IsNetworkGame())
            ShowPage(MMS_LOBBY);
        else if (network && network->StartServer(m_permission != 0))
            ShowPage(MMS_LOBBY);
    } else {
        // Accept on a row does not leave the page: it moves the focus to Next, and a further press
        // goes on.
        FocusElement(m_setupNext, *this);
    }
}

void GUIMainMenu::SetupPagePrepare()
{
    const Game* game = Game::Instance();
    // The clamp comes before the cast: an episode of -1 becomes campaign 0, where a direct cast to
    // unsigned would give a huge index.
    m_campaign = uint32_t(std::max(game->GetCurrentEpisode(), 0));
    m_episode = 0;
    m_permission = 0;
    const int32_t first = m_modeMaps.empty() ? 0 : m_modeMaps.front();
    m_episodeNames = {GetMapListText(first)};
    SetupPageLabels(first);
}

void GUIMainMenu::SetupPageLabels(int32_t mapIndex)
{
    const Game* game = Game::Instance();
    const std::string campaign = m_campaign < m_campaignKeys.size() ? m_campaignKeys[m_campaign] : "";
    const std::string episode = m_episode < m_episodeNames.size() ? m_episodeNames[m_episode] : "";
    SetCaption(m_rows[kCampaignRow].value, campaign, true);
    SetCaption(m_rows[kEpisodeRow].value, episode, false);
    SetCaption(m_rows[kPermissionRow].value, m_permissionKeys[m_permission & 1], true);
    // The mask keeps the index within the four keys: 2 gives Hard, and a value of 5 would give
    // Normal. The permission above is masked to its two keys in the same way.
    SetCaption(m_rows[kDifficultyRow].value, kDifficultyKeys[game->GameDifficulty & 3], true);
    SetLabelText(FindElement(kSetupObject, "CAMPAIGN_TITLE"), campaign, true);
    SetLabelText(FindElement(kSetupObject, "EPISODE_TITLE"), episode, false);
    SetLabelText(FindElement(kSetupObject, "EPISODE_TXT_DESC"), GetMapName(mapIndex), false);
}

// Up and Down walk through campaign, episode, difficulty, permission and Next; Left and Right move
// only between Back and Next. A disabled permission row is skipped both ways, while a disabled
// campaign row ends the way up at the episode.
void GUIMainMenu::SetupPageFocusMoves()
{
    FlashButton* camp = m_rows[kCampaignRow].value;
    FlashButton* ep = m_rows[kEpisodeRow].value;
    FlashButton* diff = m_rows[kDifficultyRow].value;
    FlashButton* per = m_rows[kPermissionRow].value;
    const bool permissionOff = IsDisabled(per);
    // A disabled row stops the focus as a disabled button does.
    const Game* game = Game::Instance();
    const bool campaignOff = (game && game->IsSurvivalMode()) || IsDisabled(camp);
    Item* to = nullptr;
    if (UpPressed()) {
        if (m_focus == ep)
            to = campaignOff ? nullptr : camp;
        else if (m_focus == diff)
            to = ep;
        else if (m_focus == per)
            to = diff;
        else if (m_focus && (m_focus == m_setupNext || m_focus == m_setupBack))
            to = permissionOff ? diff : per;
    } else if (DownPressed()) {
        if (m_focus == camp)
            to = ep;
        else if (m_focus == ep)
            to = diff;
        else if (m_focus == diff)
            to = permissionOff ? m_setupNext : per;
        else if (m_focus == per)
            to = m_setupNext;
    } else if (LeftPressed(false) && m_focus && m_focus == m_setupNext) {
        to = m_setupBack;
    } else if (RightPressed(false) && m_focus && m_focus == m_setupBack) {
        to = m_setupNext;
    }
    if (to)
        FocusElement(to, *this);
    // Must come before SetupPageRows, which changes only the focused row: the click on an arrow
    // first focuses its row and then takes effect in the same frame.
    for (int row = 0; row < 4; ++row)
        if (IsClicked(m_rows[row].left) || IsClicked(m_rows[row].right))
            FocusElement(m_rows[row].value, *this);
    for (FlashButton* button : {camp, ep, diff, per, m_setupBack, m_setupNext})
        if (button && (button != per || !permissionOff))
            HoverFocus(button, *this);
}

void GUIMainMenu::SetupPageRows()
{
    const Game* game = Game::Instance();
    auto left = [](const Row& row) { return LeftPressed(false) || IsClicked(row.left); };
    auto right = [](const Row& row) { return RightPressed(false) || IsClicked(row.right); };
    auto focused = [this](const Row& row) { return row.value && m_focus == row.value; };
    const Row& camp = m_rows[kCampaignRow];
    // The survival modes fix the campaign: its row is disabled.
    if (focused(camp) && !(game && game->IsSurvivalMode())) {
        if (m_campaign > 0 && left(camp)) {
            Change(camp.left, camp.value);
            --m_campaign;
            // The old episode number belongs to the campaign just left, so the count starts again
            // at the first one.
            m_episode = 0;
        }
        if (m_campaign < kLastCampaign && CampaignHasMaps(*game, m_modeMaps, m_campaign + 1) && right(camp)) {
            Change(camp.right, camp.value);
            ++m_campaign;
            m_episode = 0;
        }
    }
    const Row& ep = m_rows[kEpisodeRow];
    if (focused(ep)) {
        if (m_episode > 0 && left(ep)) {
            Change(ep.left, ep.value);
            --m_episode;
        }
        // m_episodeNames dates from the previous update, since it is filled after this method. It
        // still fits the campaign, because only one row has the focus and the campaign cannot
        // change in the same frame as the episode.
        if (m_episode + 1 < m_episodeNames.size() && right(ep)) {
            Change(ep.right, ep.value);
            ++m_episode;
        }
    }
    const Row& diff = m_rows[kDifficultyRow];
    if (focused(diff)) {
        if (m_difficulty > 0 && left(diff)) {
            --m_difficulty;
            Change(diff.left, diff.value);
        } else if (m_difficulty < kLastDifficulty && right(diff)) {
            ++m_difficulty;
            Change(diff.right, diff.value);
        }
    }
    EnableButton(diff.left, m_difficulty > 0);
    EnableButton(diff.right, m_difficulty < kLastDifficulty);
    const Row& per = m_rows[kPermissionRow];
    const bool network = game && game->IsNetworkGame();
    for (FlashButton* button : {per.left, per.right, per.value})
        EnableButton(button, network);
    // Offline the value is fixed and the method ends here, so the arrows of the permission row
    // have no effect.
    if (!network) {
        m_permission = 1;
        return;
    }
    if (!focused(per))
        return;
    if (left(per)) {
        Change(per.left, per.value);
        // With only two values, both arrows toggle: 0 becomes 1 and 1 becomes 0, so this row has
        // no end at which an arrow must be disabled.
        m_permission ^= 1u;
    }
    if (right(per)) {
        Change(per.right, per.value);
        m_permission ^= 1u;
    }
}

void GUIMainMenu::DrawMissionPicture(Item* element, int32_t map, int extraTexture)
{
    Renderer* renderer = Renderer::Instance();
    const Game* game = Game::Instance();
    if (!element || !renderer || !game || !game->GetGUI())
        return;
    renderer->SetBlendMode(kBlendAlpha);
    BeginScreenQuads();
    GameGUI* gui = game->GetGUI();
    BaseTexture* picture = gui->GetLobbyImage(map);
    const float* r = element->screenRect;
    const Vector2 position{r[0], r[1]};
    const Vector2 extent{r[2], r[3]};
    if (ImmediateRenderer* immediate = ImmediateRenderer::Instance()) {
        // Carries the element's fade over to the picture. An alpha of 0.5 gives 127.5 + 0.5 = 128,
        // packed as 0x80FFFFFF; the white in the lower bytes leaves the picture's own colours
        // unchanged. The clamp keeps the value within one byte before the shift.
        const auto alpha = uint32_t(std::clamp(element->worldTransform.color.a, 0.0f, 1.0f) * 255.0f + 0.5f);
        immediate->SetColorPacked(alpha << 24 | 0x00FFFFFFu);
    }
    GUIDrawing::UseTexture(picture, false);
    DrawQuad(position, extent);
    if (extraTexture >= 0) {
        GUIDrawing::UseTexture(gui->GetTexture(extraTexture), false);
        DrawQuad(position, extent);
    }
}

// The page is drawn first, so the mission's picture lies over it, and the stamp is drawn last on
// the same rectangle. A texture of -1 means no stamp.
void GUIMainMenu::DrawSetupPage()
{
    DrawObject(m_pages[kSetupObject]);
    const Game* game = Game::Instance();
    const bool done = game && IsCampaignMissionDone(game->GetCurrentMapIndex());
    DrawMissionPicture(FindElement(kSetupObject, "CAMPAIGN_IMG"), game ? game->GetCurrentMapIndex() : -1,
                       done ? kMissionCompleteTexture : -1);
}

} // namespace Tessaly
