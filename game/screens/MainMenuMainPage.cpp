// The main page of the main menu (MMS_MENU): three levels over page objects 0 (online, offline,
// options, exit, credits), 1 (the game modes) and 2 (the online choices).
#include "engine/font/Font.h"
#include "engine/render/ShaderManager.h"
#include "game/online/NetworkManager.h"
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/Manager.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameFonts.h"
#include "game/screens/HUDPass.h"
#include "game/screens/MenuLabels.h"
#include "game/session/Game.h"

#include <algorithm>
#include <string>
#include <vector>

using PeltaFramework::FlashButton;
using PeltaFramework::FlashItem;

namespace Tessaly {

namespace {

// Lets the player walk through three levels of buttons, with m_mainLevel recording which level
// holds the focus. BuildMainPage must run first, since the other methods index m_mainButtons by
// the position enums. MainPageReset then restores the level on entry, MainPageUpdate turns a
// frame's accept and back presses into a level change or a move to another page, and MainPageDraw
// shows the result. Choices are handed on through the Game object: level 0 writes GameType, level
// 1 writes GameMode, and the set-up page reads the mode from there.
struct ButtonName {
    const char* name;
    const char* key;
};
// The order within a row must match the position enums below, because m_mainButtons is indexed by
// them. The empty entries pad the shorter rows and end the loop in BuildMainPage.
const ButtonName kLevelButtons[3][5] = {
    {{"PLAY_ONLINE", "PlayOnline"}, {"PLAY_OFFLINE", "PlayOffline"}, {"OPTIONS", "Options"}, {"EXIT", "Exit"},
     {"CREDITS", "Credits"}},
    {{"COOP", "Campaign"}, {"COMING_SOON", "Survival"}, {"TIMED", "Time Attack"}, {}, {}},
    {{"QUICK_MATCH", "QuickMatch"}, {"CREATE", "CreateGame"}, {"JOIN", "JoinGame"}, {}, {}},
};
// Positions in the level lists.
enum { kOnline = 0, kOffline = 1, kOptions = 2, kExit = 3, kCredits = 4 };
enum { kCoop = 0, kSurvival = 1, kTimed = 2 };
enum { kQuickMatch = 0, kCreate = 1, kJoin = 2 };

// The mode button's position of a game mode; -1 for a mode without one.
int ModePosition(int32_t mode)
{
    switch (mode) {
    case GM_COOPERATIVE: return kCoop;
    case GM_SURVIVAL: return kSurvival;
    case GM_TIMED_SURVIVAL: return kTimed;
    default: return -1;
    }
}

bool ModeHasMaps(int32_t mode)
{
    const Game* game = Game::Instance();
    return game && !game->GetMapsOfMode(mode).empty();
}

// The first mode button, in the page's order, that a map of the map list allows; the campaign's
// when none does.
FlashItem* FirstOfferedMode(const std::vector<FlashItem*>& modes)
{
    // These three modes have a position, so the -1 of ModePosition cannot become an index here. If
    // only the two survival modes have maps, GM_SURVIVAL matches first and modes[1] is returned.
    for (const int32_t mode : {GM_COOPERATIVE, GM_SURVIVAL, GM_TIMED_SURVIVAL})
        if (ModeHasMaps(mode))
            return modes[std::size_t(ModePosition(mode))];
    return modes[kCoop];
}

// A null element, or one that is not a FlashButton, makes the cast null and so counts as not
// disabled.
bool IsDisabledButton(const FlashItem* element)
{
    const auto* button = dynamic_cast<const FlashButton*>(element);
    return button && button->GetState() == 1;
}

void ChooseRandomHero(Game& game)
{
    game.SetLocalPlayerType(kRandomPlayerType);
    game.GetSlot(game.GetLocalSlotIndex()).creatureType = kRandomPlayerType;
}

} // namespace

void GUIMainMenu::BuildMainPage()
{
    for (int level = 0; level < 3; ++level) {
        Page* page = MakePage(level);
        for (const ButtonName& button : kLevelButtons[level]) {
            if (!button.name)
                break;
            FlashButton* made = RequireButton(page, level, button.name, button.key);
            // A missing button is kept as null so that later positions do not shift, while
            // m_mainLists takes only buttons that exist. Without COMING_SOON, TIMED would still be
            // m_mainButtons[1][2] but would stand second in m_mainLists[1].
            m_mainButtons[level].push_back(made);
            if (made)
                m_mainLists[level].push_back(made);
        }
    }
    Show(m_pages[1], kAppear);
    Show(m_pages[2], kLeave);
}

// Asked again on each MainPageUpdate, so PLAY_ONLINE opens or closes while the page is showing.
bool GUIMainMenu::OnlineReady() const
{
    const NetworkManager* network = NetworkManager::Instance();
    return network && network->IsSteamReady() && network->IsLocalIdValid();
}

void GUIMainMenu::MainPageReset()
{
    // The main page leaves the session of the pages, or of the game, it returns from; as the menu
    // first appears, a session a script started meanwhile stays unless its game has been played.
    NetworkManager* network = NetworkManager::Instance();
    if (network && (m_mainPageEntered || network->IsGameStarted()))
        network->Disconnect();
    m_mainPageEntered = true;
    // Clears the states left from the last visit, except that of CREDITS. MainPageUpdate then
    // disables again the buttons that may not be used.
    for (const ItemList& buttons : m_mainButtons)
        for (Item* button : buttons)
            if (auto* made = dynamic_cast<FlashButton*>(button); made && button != m_mainButtons[0][kCredits])
                made->SetState(0);
    // m_mainLevel outlives a visit to another page, so coming back from the set-up page lands on
    // the level it was opened from: the modes offline, the online choices in a network game.
    if (m_mainLevel == 1) {
        FocusMode(false);
        Show(m_pages[1], kAppear);
    } else if (m_mainLevel == 2) {
        FocusMode(true);
        FocusElement(m_mainButtons[2][m_prevState == MMS_JOIN_GAME ? kJoin : kCreate], *this);
        Show(m_pages[2], kAppear);
    } else {
        m_mainLevel = 0;
        FocusElement(m_mainButtons[0][OnlineReady() ? kOnline : kOffline], *this);
        Show(m_pages[0], kAppear);
    }
    if (network && (m_mainPageEntered || network->IsGameStarted()))
        network->CheckCommandLineJoin();
}

void GUIMainMenu::FocusMode(bool highlightOnly)
{
    const Game* game = Game::Instance();
    const int position = game ? ModePosition(game->GameMode) : -1;
    if (position < 0)
        return;
    if (highlightOnly)
        SetHighlighted(m_mainButtons[1][std::size_t(position)], true);
    else
        FocusElement(m_mainButtons[1][std::size_t(position)], *this);
}

void GUIMainMenu::MainPageUpdate()
{
    for (int level = 0; level < 3; ++level)
        LabelMenuElements(m_pages[level]);
    EnableButton(m_mainButtons[0][kOnline], OnlineReady());
    for (Item* button : {m_mainButtons[0][kOptions], m_mainButtons[0][kExit]})
        EnableButton(button, true);
    // A mode that no map of the map list allows is not offered.
    for (const int32_t mode : {GM_COOPERATIVE, GM_SURVIVAL, GM_TIMED_SURVIVAL})
        EnableButton(m_mainButtons[1][std::size_t(ModePosition(mode))], ModeHasMaps(mode));
    EnableButton(m_mainButtons[2][kQuickMatch], false);
    const uint32_t step = ClampedFrameTime();
    if (m_pages[0])
        m_pages[0]->Update(step);
    // Until page 0 has finished its intro, the other two pages stand still and no key is handled.
    if (IsPlayingIntro(m_pages[0]))
        return;
    for (int level : {1, 2})
        if (m_pages[level])
            m_pages[level]->Update(step);
    if (LeavingForAnotherPage())
        return;
    if (m_focus && (AcceptPressed(*this) || (m_mainLevel == 1 && RightPressed(false)))) {
        MainPageAccept(m_focus);
        // Once accept has asked for another page, Back and navigation must not act on this one in
        // the same frame.
        if (m_state != m_nextState)
            return;
    }
    MainPageBack();
    NavigateList(*this, m_mainLists[m_mainLevel < 3 ? m_mainLevel : 0]);
}

// Branches on m_mainLevel and then compares f with that level's buttons. The early returns matter
// because m_mainLevel changes along the way: without them one press could run on into the next
// level's code.
void GUIMainMenu::MainPageAccept(Item* f)
{
    Game* game = Game::Instance();
    if (!game)
        return;
    const ItemList& top = m_mainButtons[0];
    const ItemList& modes = m_mainButtons[1];
    const ItemList& online = m_mainButtons[2];
    if (m_mainLevel == 0) {
        if (f == top[kOnline] || f == top[kOffline]) {
            const bool network = f == top[kOnline];
            m_mainLevel = 1;
            Show(m_pages[1], kAppear);
            ChooseRandomHero(*game);
            game->GameType = network ? GAME_NETWORK : GAME_OFFLINE;
            FocusElement(FirstOfferedMode(modes), *this);
            SetHighlighted(f, true);
            ClickButton(f, false);
        } else if (f == top[kOptions]) {
            ClickButton(f, false);
            ShowPage(MMS_OPTIONS);
        } else if (f == top[kExit]) {
            ClickButton(f, false);
            ShowPopup("Exit_Ask", 3, &GUIMainMenu::ExitGame, nullptr);
        } else if (f == top[kCredits]) {
            LoadCredits();
            m_creditsTime = 0.0f;
            ShowPage(MMS_CREDITS);
        }
        return;
    }
    if (m_mainLevel == 1) {
        // Turned away before GameMode is written, so that a mode without maps cannot be chosen.
        if (IsDisabledButton(f))
            return;
        const bool modeButton = f == modes[kCoop] || f == modes[kSurvival] || f == modes[kTimed];
        if (f == modes[kCoop])
            game->GameMode = GM_COOPERATIVE;
        else if (f == modes[kSurvival])
            game->GameMode = GM_SURVIVAL;
        else if (f == modes[kTimed])
            game->GameMode = GM_TIMED_SURVIVAL;
        // GameMode is already written here, so SetFirstMap and the set-up page run with the chosen
        // mode in place. Offline goes straight to that page, while a network game opens level 2
        // first.
        if (!game->IsNetworkGame()) {
            ChooseRandomHero(*game);
            game->SetFirstMap();
            ShowPage(MMS_CREATE_GAME);
            // Object 2 is closed at this level: the change completes without a leave animation.
            m_transition = true;
        } else if (modeButton) {
            ChooseRandomHero(*game);
            game->GameType = GAME_NETWORK;
            m_mainLevel = 2;
            FocusElement(online[kCreate], *this);
            SetHighlighted(f, true);
            ClickButton(f, false);
            Show(m_pages[2], kAppear);
        }
        return;
    }
    if (f == online[kQuickMatch] || f == online[kJoin]) {
        if (NetworkManager* network = NetworkManager::Instance())
            network->StartClient(0);
        ClickButton(f, false);
        ShowPage(MMS_JOIN_GAME);
    } else if (f == online[kCreate]) {
        ClickButton(f, false);
        game->SetFirstMap();
        ShowPage(MMS_CREATE_GAME);
    }
}

// Back leads from level 1 to level 0, and both Back and Left lead from level 2 to level 1. Left at
// level 1 changes nothing, nor does either key at level 0.
void GUIMainMenu::MainPageBack()
{
    const bool back = BackPressed();
    if (!back && !LeftPressed(false))
        return;
    if (m_mainLevel == 1 && back) {
        m_mainLevel = 0;
        Show(m_pages[0], kAppear);
        SetHighlighted(m_mainButtons[0][kOnline], false);
        FocusElement(m_mainButtons[0][OnlineReady() ? kOnline : kOffline], *this);
    } else if (m_mainLevel == 2) {
        Show(m_pages[2], kLeave);
        m_mainLevel = 1;
        // The mode button was highlighted when level 2 opened, and that highlight is how the focus
        // finds its way back to the chosen mode.
        for (Item* mode : m_mainButtons[1])
            if (IsHighlighted(mode)) {
                FocusElement(mode, *this);
                break;
            }
    }
}

void GUIMainMenu::DrawOnlineNotice()
{
    // In the page's design space (kDesignWidth x kDesignHeight): the font size, the lines' advance,
    // and the margin at the foot and on each side.
    constexpr float kNoticeFontSize = 28.0f;
    constexpr float kNoticeAdvance = 32.0f;
    constexpr float kNoticeMargin = 120.0f;
    const NetworkManager* network = NetworkManager::Instance();
    Font* font = GetMenuFont(kNoticeFontSize, false);
    const Game* game = Game::Instance();
    if (!network || network->GetOnlineNotice().empty() || !font || !game)
        return;
    const std::string text = game->Utf8ToFontText(network->GetOnlineNotice());
    std::vector<std::string> lines;
    const std::string wrapped = font->WrapText(EngineString(text.c_str()), kDesignWidth - 2 * kNoticeMargin);
    // Splits the wrapped text at its line breaks. For ab, a break and cd (size 5), end is 2 and
    // then 5, and start becomes 6, which ends the loop. Empty text still gives one empty line, so
    // lines.size() - 1 below cannot wrap around.
    for (std::size_t start = 0; start <= wrapped.size();) {
        const std::size_t end = std::min(wrapped.find('\n', start), wrapped.size());
        lines.push_back(wrapped.substr(start, end - start));
        start = end + 1;
    }
    if (ShaderManager* shaders = ShaderManager::Instance())
        shaders->SetBasicShaders(true, false, false);
    SetHUDTransformScaled({Placement().scaleX, Placement().scaleY, 1.0f}, HUDScreenSize().x / 2, 0.0f);
    // The block grows upwards from the foot margin. With three lines the first y is kDesignHeight
    // - 184 and the last is kDesignHeight - 120.
    float y = kDesignHeight - kNoticeMargin - kNoticeAdvance * float(lines.size() - 1);
    for (const std::string& line : lines) {
        const float x = -HUDTextWidth(font, line) / 2;
        DrawHUDText(font, line, {0.0f, 0.0f, 0.0f, 1.0f}, x + 2.0f, y + 2.0f);
        DrawHUDText(font, line, {1.0f, 0.85f, 0.4f, 1.0f}, x, y);
        y += kNoticeAdvance;
    }
    ResetHUDTransform();
}

// Pages 1 and 2 are drawn together even at level 1, so page 2 can still be seen leaving after
// MainPageBack.
void GUIMainMenu::MainPageDraw()
{
    PeltaFramework::Manager* manager = PeltaFramework::Manager::GetInstance();
    if (m_mainLevel == 0) {
        if (m_pages[0])
            m_pages[0]->Draw(manager, Placement());
    } else {
        for (int level : {1, 2})
            if (m_pages[level])
                m_pages[level]->Draw(manager, Placement());
    }
    manager->Render();
}

} // namespace Tessaly
