// The main menu screen in the game session over the sample packs: the start through the intro to
// the main page, the main page's levels under the keyboard, the set-up page's rows, the lobby's
// heroes and the start of the game, the popups, the chat line and the backdrop kept once.
#include "MenuFixture.h"

#include "engine/model/SkinModel.h"
#include "engine/model/SkinModelInstance.h"
#include "engine/render/DynamicTexture.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureManager.h"
#include "engine/render/dx9/TextureUpload.h"
#include "engine/resource/Actor.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashLabel.h"
#include "game/pelta/Manager.h"
#include "game/pelta/QuadBuffer.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/online/NetworkManager.h"
#include "game/screens/ControlsList.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/LocalisedTexts.h"
#include "game/screens/MenuLabels.h"
#include "game/settings/Config.h"
#include "platform/gpu/RecordingDevice.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ShortIdleTimes.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace MenuTest;
using PeltaFramework::FlashButton;
using PeltaFramework::FlashItem;

namespace MainMenuTest {

// A sound that counts its plays and plays while it has been played (and not stopped).
class PlayingSound : public Tessaly::SoundPA {
    TESSALY_CLASS(PlayingSound)

public:
    void Play(bool loop) override
    {
        (void)loop;
        ++plays;
    }
    void Stop() override { stopped = true; }
    bool IsPlaying() const override { return plays > 0 && !stopped; }
    int plays = 0;
    bool stopped = false;
};

class MainMenu : public MenuSession {
protected:
    void SetUp() override
    {
        MenuSession::SetUp();
        gui = game->GetGUI();
        ASSERT_NE(gui, nullptr);
        menu = gui->GetMainMenu();
        ASSERT_NE(menu, nullptr);
        auto* sound = static_cast<PlayingSound*>(Plugins::CreateByTypeKey("PlayingSound"));
        SoundManager::Instance()->AddResource(sound, GUIMainMenu::kMusic);
        music = sound;
        // The pointer rests away from every element.
        Point(-100.0f, -100.0f);
    }
    void RegisterMore() override
    {
        MenuSession::RegisterMore();
        RegisterPlugin<PlayingSound>(root);
    }
    // The menu state attaches the menu and asks for the intro; then frames until the main page.
    void OpenMainPage()
    {
        gui->ShowScreensForState(GS_MENU);
        ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_INTRO; }, kFrame));
        ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_MENU; }, kFrame));
        ASSERT_TRUE(FramesUntil([this] { return !IsPlayingIntro(menu->GetPageObject(0)); }, kFrame));
    }
    // Asks for the page and frames until it has appeared.
    void OpenPage(int32_t state, int object)
    {
        menu->ShowPage(state);
        ASSERT_TRUE(FramesUntil([this, state] { return menu->GetState() == state; }, kFrame)) << state;
        ASSERT_TRUE(FramesUntil([this, object] { return !IsPlayingIntro(menu->GetPageObject(object)); }, kFrame));
        Frame(kFrame);
    }
    // The key goes down for one frame and comes up in the next.
    void Press(uint32_t key)
    {
        Key(key, true);
        Frame(kFrame);
        Key(key, false);
        Frame(kFrame);
    }
    // The popup has appeared: its object shows its finished appear animation.
    bool PopupShown() const
    {
        const int object = menu->GetPopup() == GUIMainMenu::kPopupOneButton ? 11 : 10;
        const PeltaFramework::FlashContainer* popup = menu->GetPageObject(object);
        return menu->GetPopup() != GUIMainMenu::kPopupNone && popup->currentState == 0 && popup->player.state == 4;
    }
    std::string FocusName() const { return menu->m_focus ? menu->m_focus->name : "(none)"; }
    int32_t ButtonState(int object, const char* name) const
    {
        auto* button = dynamic_cast<FlashButton*>(menu->FindElement(object, name));
        return button ? button->GetState() : -1;
    }
    int32_t LocalHero() const { return game->GetSlot(game->GetLocalSlotIndex()).creatureType; }

    GameGUI* gui = nullptr;
    GUIMainMenu* menu = nullptr;
    PlayingSound* music = nullptr;
};

// The exit callback stand-in for popups: counts its calls.
int g_okCalls = 0;
int g_cancelCalls = 0;
void CountOk()
{
    ++g_okCalls;
}
void CountCancel()
{
    ++g_cancelCalls;
}

} // namespace MainMenuTest

using namespace MainMenuTest;

// The backdrop's placement covers the screen at its height; the pages' placement fits its width.
TEST(MainMenuPlacement, ADesignWiderThanTheScreenShrinksAboutItsCentreToTheScreensWidth)
{
    const struct {
        const char* screen;
        Vector2 scale, position;
        float screenWidth;
        Vector2 fitScale, fitPosition;
    } rows[] = {
        {"16:9", {2.0f / 3.0f, 2.0f / 3.0f}, {0.0f, 0.0f}, 1280.0f, {2.0f / 3.0f, 2.0f / 3.0f}, {0.0f, 0.0f}},
        {"21:9", {0.5f, 0.5f}, {240.0f, 0.0f}, 1440.0f, {0.5f, 0.5f}, {240.0f, 0.0f}},
        {"4:3", {768.0f / 1080.0f, 768.0f / 1080.0f}, {-170.6667f, 0.0f}, 1024.0f, {1024.0f / 1920.0f, 1024.0f / 1920.0f},
         {0.0f, 96.0f}},
        {"16:10", {800.0f / 1080.0f, 800.0f / 1080.0f}, {-71.1111f, 0.0f}, 1280.0f, {2.0f / 3.0f, 2.0f / 3.0f},
         {0.0f, 40.0f}},
        {"no screen", {1.0f, 1.0f}, {-5.0f, 0.0f}, 0.0f, {1.0f, 1.0f}, {-5.0f, 0.0f}},
    };
    for (const auto& row : rows) {
        const auto [scale, position] = GUIMainMenu::FitPlacement(row.scale, row.position, row.screenWidth);
        EXPECT_NEAR(scale.x, row.fitScale.x, 1e-4f) << row.screen;
        EXPECT_NEAR(scale.y, row.fitScale.y, 1e-4f) << row.screen;
        EXPECT_NEAR(position.x, row.fitPosition.x, 0.01f) << row.screen;
        EXPECT_NEAR(position.y, row.fitPosition.y, 0.01f) << row.screen;
    }
}

TEST_F(MainMenu, TheMenuStateShowsTheIntroThenTheMainPageWithTheMusicStartedOnce)
{
    TestSupport::LogCapture log;
    gui->ShowScreensForState(GS_MENU);
    EXPECT_EQ(menu->GetNextState(), MMS_INTRO);
    Frame(kFrame);
    EXPECT_EQ(Renderer::Instance()->GetClearColor(), 0xFFFFFFFFu);
    ASSERT_TRUE(FramesUntil([&log] { return log.Has("Main menu page MMS_MENU"); }, kFrame));
    EXPECT_EQ(log.Count("Info: Main menu page MMS_INTRO"), 1);
    Frame(kFrame);
    EXPECT_EQ(Renderer::Instance()->GetClearColor(), 0u);
    EXPECT_EQ(log.Count("Info: Main menu page MMS_MENU"), 1);
    EXPECT_EQ(music->plays, 1);
    // Back to the main page while the music plays: it is not started again.
    OpenPage(MMS_OPTIONS, 7);
    OpenPage(MMS_MENU, 0);
    EXPECT_EQ(music->plays, 1);
    music->stopped = true;
    OpenPage(MMS_OPTIONS, 7);
    OpenPage(MMS_MENU, 0);
    EXPECT_EQ(music->plays, 2);
}

TEST_F(MainMenu, TheMainPageLevelsFollowTheKeys)
{
    OpenMainPage();
    EXPECT_EQ(ButtonState(0, "PLAY_ONLINE"), 1);
    EXPECT_EQ(FocusName(), "PLAY_OFFLINE");
    EXPECT_EQ(ButtonState(2, "QUICK_MATCH"), 1);
    const struct {
        uint32_t key;
        uint8_t level;
        const char* focus;
    } steps[] = {
        {platform::KEY_UP, 0, "PLAY_OFFLINE"},      // the disabled "PLAY_ONLINE" stops it
        {platform::KEY_RETURN, 1, "COOP"},          // offline: the mode level, its first mode
        {platform::KEY_LEFT, 1, "COOP"},            // left does not go back from the modes
        {platform::KEY_ESCAPE, 0, "PLAY_OFFLINE"},  // back does
        {platform::KEY_RIGHT, 0, "PLAY_OFFLINE"},   // right accepts on the mode level only
        {platform::KEY_RETURN, 1, "COOP"},
        {platform::KEY_DOWN, 1, "COMING_SOON"},
        {platform::KEY_UP, 1, "COOP"},
    };
    for (const auto& step : steps) {
        Press(step.key);
        // A level that opens plays its appear animation first, and takes no keys meanwhile.
        ASSERT_TRUE(FramesUntil([this] { return !IsPlayingIntro(menu->GetPageObject(0)); }, kFrame));
        EXPECT_EQ(menu->GetMainLevel(), step.level) << step.key;
        EXPECT_EQ(FocusName(), step.focus) << step.key;
    }
    EXPECT_EQ(game->GameType, GAME_OFFLINE);
    EXPECT_EQ(game->GetLocalPlayerType(), kRandomPlayerType);
    EXPECT_EQ(LocalHero(), kRandomPlayerType);
    game->GameMode = GM_SURVIVAL;
    game->SetCurrentMapIndex(int32_t(game->GetMapList().size()) - 1);
    // Right on the mode level accepts: cooperative, its first map, and the set-up page without
    // a leave animation (the online level is closed already).
    Press(platform::KEY_RIGHT);
    EXPECT_EQ(game->GameMode, GM_COOPERATIVE);
    EXPECT_EQ(game->GetCurrentMapIndex(), game->GetMapsOfMode(GM_COOPERATIVE).front());
    EXPECT_EQ(menu->GetNextState(), MMS_CREATE_GAME);
    Frame(kFrame);
    EXPECT_EQ(menu->GetState(), MMS_CREATE_GAME);
}

// A first start's pointer rests over "Options": the keys move the focus away from it; the pointer
// takes the focus back only by a move (onto the place it had).
TEST_F(MainMenu, TheKeysMoveTheFocusFromUnderARestingPointerThatTakesItOnlyByMoving)
{
    OpenMainPage();
    const FlashItem* options = menu->FindElement(0, "OPTIONS");
    ASSERT_NE(options, nullptr);
    const float x = options->screenRect[0] + options->screenRect[2] / 2;
    const float y = options->screenRect[1] + options->screenRect[3] / 2;
    Rest(x, y);
    Frame(kFrame);
    EXPECT_EQ(FocusName(), "PLAY_OFFLINE");
    const struct {
        uint32_t key;  // 0: the pointer moves onto "Options"
        const char* focus;
    } steps[] = {
        {platform::KEY_DOWN, "OPTIONS"}, {platform::KEY_DOWN, "EXIT"}, {platform::KEY_UP, "OPTIONS"},
        {platform::KEY_UP, "PLAY_OFFLINE"}, {0, "OPTIONS"},           {platform::KEY_DOWN, "EXIT"},
    };
    for (const auto& step : steps) {
        if (step.key) {
            Press(step.key);
        } else {
            // The frame whose input update takes the move, and the next.
            Point(x, y);
            Frame(kFrame);
            Frame(kFrame);
        }
        EXPECT_EQ(FocusName(), step.focus) << step.key;
    }
    EXPECT_EQ(menu->GetMainLevel(), 0);
}

TEST_F(MainMenu, ExitAsksYesOrNoAndOnlyYesQuits)
{
    OpenMainPage();
    for (bool yes : {false, true}) {
        for (int i = 0; i < 4 && FocusName() != "EXIT"; ++i)
            Press(platform::KEY_DOWN);
        ASSERT_EQ(FocusName(), "EXIT");
        Press(platform::KEY_RETURN);
        ASSERT_EQ(menu->GetPopup(), GUIMainMenu::kPopupTwoButtons);
        ASSERT_TRUE(FramesUntil([this] { return PopupShown(); }, kFrame));
        Frame(kFrame);
        if (!yes)
            Press(platform::KEY_DOWN);
        EXPECT_EQ(FocusName(), yes ? "YES" : "NO");
        Press(platform::KEY_RETURN);
        EXPECT_EQ(Application::Instance()->IsQuitRequested(), yes);
        EXPECT_TRUE(FramesUntil([this] { return menu->GetPopup() == GUIMainMenu::kPopupNone; }, kFrame));
    }
}

TEST_F(MainMenu, APopupIsOneAtATimeAndWithoutCallbacksOnlyCloses)
{
    OpenMainPage();
    g_okCalls = g_cancelCalls = 0;
    const struct {
        int32_t kind;
        GUIMainMenu::Callback ok, cancel;
        uint32_t key;
        int okCalls, cancelCalls;
    } cases[] = {
        {0, nullptr, nullptr, platform::KEY_RETURN, 0, 0},
        {1, nullptr, &CountCancel, platform::KEY_ESCAPE, 0, 1},
        {0, &CountOk, &CountCancel, platform::KEY_ESCAPE, 1, 0},
        {3, &CountOk, &CountCancel, platform::KEY_ESCAPE, 0, 1},
    };
    for (const auto& c : cases) {
        g_okCalls = g_cancelCalls = 0;
        menu->ShowPopup("Exit_Ask", 2, nullptr, nullptr);
        menu->ShowPopup("Exit_Ask", c.kind, c.ok, c.cancel);
        EXPECT_EQ(menu->GetPopup(), c.kind < 2 ? GUIMainMenu::kPopupOneButton : GUIMainMenu::kPopupTwoButtons);
        ASSERT_TRUE(FramesUntil([this] { return PopupShown(); }, kFrame));
        const uint8_t level = menu->GetMainLevel();
        Press(c.key);
        EXPECT_EQ(g_okCalls, c.okCalls) << c.kind;
        EXPECT_EQ(g_cancelCalls, c.cancelCalls) << c.kind;
        EXPECT_TRUE(FramesUntil([this] { return menu->GetPopup() == GUIMainMenu::kPopupNone; }, kFrame));
        EXPECT_EQ(menu->GetMainLevel(), level) << c.kind;
        EXPECT_FALSE(Application::Instance()->IsQuitRequested());
    }
}

TEST_F(MainMenu, ShowPageBringsTheBackdropBackOnce)
{
    OpenMainPage();
    // Taken away and hidden, as the start of the game leaves it.
    menu->RemoveChild(menu->GetBackdrop());
    menu->GetBackdrop()->alpha = 0.0f;
    for (int32_t state : {MMS_MENU, MMS_MENU, MMS_MISSION_END, MMS_MISSION_END}) {
        menu->ShowPage(state);
        const std::vector<GUIBase*>& children = menu->GetChildren();
        EXPECT_EQ(std::count(children.begin(), children.end(), menu->GetBackdrop()), 1) << state;
        EXPECT_EQ(menu->GetBackdrop()->alpha, 1.0f);
    }
    EXPECT_EQ(FocusName(), "MAIN_MENU");
}

TEST_F(MainMenu, TheChatLineKeepsSixtyThreeCharactersAndSendsOnlyOnTheLobbyPages)
{
    OpenMainPage();
    // The lines go to the host's client (offline nothing types a chat line).
    Peer().Host();
    game->GameType = GAME_NETWORK;
    // The chat packets the client received since the last look, by text.
    const auto sentChat = [] {
        std::vector<std::string> lines;
        for (const std::vector<uint8_t>& packet : Peer().Received())
            if (packet[0] == NetworkManager::CHAT_MESSAGE && packet.size() >= 5)
                lines.emplace_back(packet.begin() + 5, packet.end());
        return lines;
    };
    // Outside the lobby and mission-end pages Return answers 1 and sends nothing.
    for (int i = 0; i < 5; ++i)
        menu->HandleInput(GUIInput::Character, 'a', 0);
    EXPECT_EQ(menu->HandleInput(GUIInput::KeyDown, platform::KEY_RETURN, 0), 1u);
    EXPECT_EQ(menu->HandleInput(GUIInput::KeyDown, platform::KEY_ESCAPE, 0), 0u);
    EXPECT_TRUE(sentChat().empty());
    OpenPage(MMS_LOBBY, 4);
    menu->HandleInput(GUIInput::Character, 8, 0);
    EXPECT_EQ(menu->GetChatLine(), "");
    for (int i = 0; i < 70; ++i)
        menu->HandleInput(GUIInput::Character, uint32_t('a' + i % 26), 0);
    EXPECT_EQ(menu->GetChatLine().size(), GUIMainMenu::kMaxChatLine);
    menu->HandleInput(GUIInput::Character, 8, 0);
    EXPECT_EQ(menu->GetChatLine().size(), GUIMainMenu::kMaxChatLine - 1);
    EXPECT_EQ(menu->HandleInput(GUIInput::KeyDown, platform::KEY_RETURN, 0), 1u);
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
    const std::string expected = game->GetPlayerName() + ": " + alphabet + alphabet + "abcdefghij";
    EXPECT_EQ(sentChat(), std::vector<std::string>{expected});
    EXPECT_EQ(menu->GetChatText(), expected + "\n");
    EXPECT_EQ(menu->GetChatLine(), "");
    // An empty line and one that starts with a line feed send nothing.
    menu->HandleInput(GUIInput::KeyDown, platform::KEY_RETURN, 0);
    EXPECT_TRUE(sentChat().empty());
    menu->HandleInput(GUIInput::Character, '\n', 0);
    menu->HandleInput(GUIInput::Character, 'a', 0);
    EXPECT_EQ(menu->GetChatLine(), "a");
}

TEST_F(MainMenu, TheSetupPageLimitsItsRowsAndWritesTheMapAndDifficulty)
{
    // Seven cooperative maps: three campaigns, the last with one mission.
    Run("local m = Struct() local names = {'test', 'testlevel', 'drop', 'mission', 'testlevel', 'drop', 'mission', "
        "'testlevel', 'survival'} local modes = {'', 'C', 'C', 'C', 'C', 'C', 'C', 'C', 'S'} "
        "for i = 1, #names do m[2 * i - 1] = names[i] m[2 * i] = modes[i] end gGame.SetMapList(m)");
    OpenMainPage();
    game->GameMode = GM_COOPERATIVE;
    game->GameDifficulty = DIFF_NORMAL;
    OpenPage(MMS_CREATE_GAME, 3);
    EXPECT_EQ(menu->GetCampaign(), uint32_t(game->GetCurrentEpisode()));
    EXPECT_EQ(menu->GetEpisode(), 0u);
    // Offline the permission row is off and the game private.
    EXPECT_EQ(menu->GetPermission(), 1u);
    EXPECT_EQ(ButtonState(3, "PERMiISSIONS"), 1);
    EXPECT_EQ(FocusName(), "CAMP_BTN");
    const struct {
        uint32_t key;
        const char* focus;
        uint32_t campaign, episode, difficulty;
    } steps[] = {
        {platform::KEY_LEFT, "CAMP_BTN", 0, 0, 1},   // campaign 0 is the first
        {platform::KEY_DOWN, "EP_BTN", 0, 0, 1},
        {platform::KEY_RIGHT, "EP_BTN", 0, 1, 1},
        {platform::KEY_UP, "CAMP_BTN", 0, 1, 1},
        {platform::KEY_RIGHT, "CAMP_BTN", 1, 0, 1},  // a campaign change resets the episode
        {platform::KEY_RIGHT, "CAMP_BTN", 2, 0, 1},
        {platform::KEY_RIGHT, "CAMP_BTN", 2, 0, 1},  // 2 is the last
        {platform::KEY_LEFT, "CAMP_BTN", 1, 0, 1},
        {platform::KEY_LEFT, "CAMP_BTN", 0, 0, 1},
        {platform::KEY_DOWN, "EP_BTN", 0, 0, 1},
        {platform::KEY_DOWN, "DIFF_BTN", 0, 0, 1},
        {platform::KEY_LEFT, "DIFF_BTN", 0, 0, 0},
        {platform::KEY_LEFT, "DIFF_BTN", 0, 0, 0},
        {platform::KEY_RIGHT, "DIFF_BTN", 0, 0, 1},
        {platform::KEY_RIGHT, "DIFF_BTN", 0, 0, 2},
        {platform::KEY_RIGHT, "DIFF_BTN", 0, 0, 3},
        {platform::KEY_RIGHT, "DIFF_BTN", 0, 0, 3},
        {platform::KEY_DOWN, "NEXT_BTN", 0, 0, 3},   // past the permission row that is off
        {platform::KEY_LEFT, "BACK_BTN", 0, 0, 3},
        {platform::KEY_UP, "DIFF_BTN", 0, 0, 3},
    };
    const std::vector<int32_t> maps = game->GetMapsOfMode(GM_COOPERATIVE);
    for (const auto& step : steps) {
        Press(step.key);
        EXPECT_EQ(FocusName(), step.focus) << step.key;
        EXPECT_EQ(menu->GetCampaign(), step.campaign) << step.key;
        EXPECT_EQ(menu->GetEpisode(), step.episode) << step.key;
        EXPECT_EQ(menu->GetDifficulty(), step.difficulty) << step.key;
        EXPECT_EQ(game->GameDifficulty, step.difficulty) << step.key;
        const std::size_t position = step.campaign * 3 + step.episode;
        if (position < maps.size()) {
            EXPECT_EQ(game->GetCurrentMapIndex(), maps[position]) << step.key;
        }
        EXPECT_EQ(ButtonState(3, "DIFF_L") == 1, step.difficulty == 0) << step.key;
        EXPECT_EQ(ButtonState(3, "DIFF_R") == 1, step.difficulty == 3) << step.key;
        EXPECT_EQ(ButtonState(3, "CAMP_L") == 1, step.campaign == 0) << step.key;
        EXPECT_EQ(ButtonState(3, "CAMP_R") == 1, step.campaign == 2) << step.key;
    }
}

// The sample map list: one campaign of three missions, a survival level and no Time Attack level.
// Neither the campaigns without missions nor the mode without a level are offered.
TEST_F(MainMenu, NoCampaignOrModeWithoutAMapIsOffered)
{
    TestSupport::LogCapture log;
    ASSERT_TRUE(game->GetMapsOfMode(GM_TIMED_SURVIVAL).empty());
    OpenMainPage();
    Press(platform::KEY_RETURN);
    ASSERT_TRUE(FramesUntil([this] { return !IsPlayingIntro(menu->GetPageObject(1)); }, kFrame));
    Frame(kFrame);
    EXPECT_EQ(ButtonState(1, "TIMED"), 1);
    EXPECT_NE(ButtonState(1, "COMING_SOON"), 1);
    EXPECT_NE(ButtonState(1, "COOP"), 1);
    // Down stops before the disabled mode, and Return on it (a focus put there) does nothing.
    Press(platform::KEY_DOWN);
    Press(platform::KEY_DOWN);
    EXPECT_EQ(FocusName(), "COMING_SOON");
    menu->m_focus = menu->FindElement(1, "TIMED");
    Press(platform::KEY_RETURN);
    EXPECT_EQ(menu->GetNextState(), MMS_MENU);
    EXPECT_FALSE(log.Has("Can't find any maps"));
    game->GameMode = GM_COOPERATIVE;
    game->SetFirstMap();
    OpenPage(MMS_CREATE_GAME, 3);
    EXPECT_EQ(FocusName(), "CAMP_BTN");
    EXPECT_EQ(ButtonState(3, "CAMP_R"), 1);
    Press(platform::KEY_RIGHT);
    EXPECT_EQ(menu->GetCampaign(), 0u);
    EXPECT_EQ(game->GetCurrentMapIndex(), game->GetMapsOfMode(GM_COOPERATIVE).front());
}

TEST_F(MainMenu, InSurvivalTheCampaignRowIsDisabledAndNeitherTakesTheFocusNorChanges)
{
    OpenMainPage();
    for (const int32_t mode : {GM_SURVIVAL, GM_TIMED_SURVIVAL}) {
        game->GameMode = mode;
        OpenPage(MMS_CREATE_GAME, 3);
        const uint32_t campaign = menu->GetCampaign();
        EXPECT_GE(campaign, 3u) << mode;
        EXPECT_EQ(FocusName(), "EP_BTN") << mode;
        EXPECT_EQ(ButtonState(3, "CAMP_BTN"), 1) << mode;
        // Up stops at the disabled row; Left and Right change neither campaign nor map.
        const int32_t map = game->GetCurrentMapIndex();
        for (const uint32_t key : {platform::KEY_UP, platform::KEY_LEFT, platform::KEY_RIGHT}) {
            Press(key);
            EXPECT_EQ(FocusName(), "EP_BTN") << mode << " " << key;
            EXPECT_EQ(menu->GetCampaign(), campaign) << mode << " " << key;
            EXPECT_EQ(game->GetCurrentMapIndex(), map) << mode << " " << key;
        }
        OpenPage(MMS_MENU, 2);
    }
}

TEST_F(MainMenu, TheOfflineLobbyCyclesHeroesAndReadyStartsTheGame)
{
    OpenMainPage();
    game->GameMode = GM_COOPERATIVE;
    game->SetFirstMap();
    OpenPage(MMS_LOBBY, 4);
    EXPECT_EQ(LocalHero(), 96);
    const FlashItem* voice = menu->FindElement(4, "TXT_VOICE_CHAT");
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->visible, 0) << "offline there is no voice chat";
    const struct {
        uint32_t key;
        int32_t hero;
    } steps[] = {{platform::KEY_RIGHT, 97}, {platform::KEY_LEFT, 96}, {platform::KEY_LEFT, 105}};
    for (const auto& step : steps) {
        Press(step.key);
        EXPECT_EQ(LocalHero(), step.hero) << step.key;
        EXPECT_EQ(game->GetLocalPlayerType(), step.hero) << step.key;
    }
    EXPECT_EQ(std::string(game->Scene.c_str()), game->GetCurrentMap().name);
    TestSupport::LogCapture log;
    pad.Set(0x0010, 0);
    ASSERT_TRUE(FramesUntil([this] { return menu->GetNextState() == MMS_START_GAME; }, kFrame));
    pad.Set(0, 0);
    ASSERT_TRUE(FramesUntil([this] { return game->GetState() == GS_LOADING; }, kFrame));
    EXPECT_TRUE(log.Has("MMS_START_GAME"));
    EXPECT_TRUE(log.Has("SetScene('" + game->GetCurrentMap().name + "')"));
    EXPECT_EQ(menu->GetState(), MMS_MISSION_END);
    EXPECT_EQ(menu->GetNextState(), MMS_START_GAME);
    EXPECT_NE(game->GetLocalPlayerType(), kRandomPlayerType);
}

// Offline, where no chat is read, Space and Return press the lobby's focused button: Space on
// "Back" returns to the set-up page, Return on "Start game" starts the game.
TEST_F(MainMenu, OfflineSpaceAndReturnPressTheLobbysFocusedButton)
{
    OpenMainPage();
    game->GameMode = GM_COOPERATIVE;
    game->SetFirstMap();
    OpenPage(MMS_LOBBY, 4);
    EXPECT_EQ(FocusName(), "READY");
    // Offline there is no lobby id to show.
    auto* lobbyId = dynamic_cast<PeltaFramework::FlashLabel*>(menu->FindElement(4, "LOBBY_ID_TXT"));
    ASSERT_NE(lobbyId, nullptr);
    EXPECT_EQ(lobbyId->text, "");
    Press(platform::KEY_DOWN);
    ASSERT_EQ(FocusName(), "BACK_BTN");
    Press(platform::KEY_SPACE);
    EXPECT_EQ(menu->GetNextState(), MMS_CREATE_GAME);
    // Back in the lobby the focus is where it was: Up to "Start game".
    OpenPage(MMS_LOBBY, 4);
    Press(platform::KEY_UP);
    ASSERT_EQ(FocusName(), "READY");
    Press(platform::KEY_RETURN);
    EXPECT_EQ(menu->GetNextState(), MMS_START_GAME);
}

// A page that is leaving takes no keys: Escape typed while the set-up page leaves for the lobby
// does not turn back to the main page, and Right typed while the lobby leaves keeps the hero.
TEST_F(MainMenu, KeysTypedWhileAPageLeavesActOnNoPage)
{
    OpenMainPage();
    game->GameMode = GM_COOPERATIVE;
    game->SetFirstMap();
    const struct {
        int32_t state;
        int object;
        std::vector<uint32_t> keys;  // to the key that leaves the page
        uint32_t typedWhileLeaving;
        int32_t next;
    } cases[] = {
        {MMS_CREATE_GAME, 3, {platform::KEY_DOWN, platform::KEY_DOWN, platform::KEY_DOWN, platform::KEY_RETURN},
         platform::KEY_ESCAPE, MMS_LOBBY},
        {MMS_LOBBY, 4, {platform::KEY_ESCAPE}, platform::KEY_RIGHT, MMS_CREATE_GAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        OpenPage(c.state, c.object);
        for (uint32_t key : c.keys)
            Press(key);
        ASSERT_EQ(menu->GetNextState(), c.next);
        const int32_t hero = LocalHero();
        Press(c.typedWhileLeaving);
        ASSERT_EQ(menu->GetState(), c.state);  // still leaving
        ASSERT_TRUE(FramesUntil([this, &c] { return menu->GetState() != c.state; }, kFrame));
        EXPECT_EQ(menu->GetState(), c.next);
        if (c.state == MMS_LOBBY) {
            EXPECT_EQ(LocalHero(), hero);
        }
    }
}

TEST_F(MainMenu, TheLobbyShowsTheHeroPreviewInTheCharacterPlaceOnceThePageHasAppeared)
{
    OpenMainPage();
    game->GameMode = GM_COOPERATIVE;
    game->SetFirstMap();
    menu->ShowPage(MMS_LOBBY);
    ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_LOBBY; }, kFrame));
    // Not while the page appears; from its idle loop on.
    const PeltaFramework::FlashContainer* page = menu->GetPageObject(4);
    ASSERT_EQ(page->currentState, GUIMainMenu::kAppear);
    EXPECT_FALSE(gui->IsHeroPreviewOn());
    ASSERT_TRUE(FramesUntil([page] { return page->currentState == GUIMainMenu::kIdle; }, kFrame));
    Frame(kFrame);
    ASSERT_TRUE(gui->IsHeroPreviewOn());
    // As tall as the place, as wide as the back buffer's shape makes it, centred on the place.
    const FlashItem* place = menu->FindElement(4, "CHARACTER_PLACE");
    ASSERT_NE(place, nullptr);
    uint16_t width = 0;
    uint16_t height = 0;
    Tessaly::GetBackBufferSize()->GetBackBufferSize(width, height);
    const float* r = place->screenRect;
    const float wide = r[3] * float(width) / float(height);
    const float* shown = gui->GetHeroPreviewRect();
    EXPECT_EQ(shown[0], std::round(r[0] + r[2] / 2.0f - wide / 2.0f));
    EXPECT_EQ(shown[1], std::trunc(r[1]));
    EXPECT_EQ(shown[2], std::trunc(wide));
    EXPECT_EQ(shown[3], std::trunc(r[3]));
    EXPECT_EQ(gui->GetHeroPreviewValue(), place->worldTransform.color.a);
    const auto heroModel = [this] {
        auto* skin = dynamic_cast<Tessaly::SkinModelInstance*>(gui->GetHeroActor()->Resource[0]);
        return skin && skin->GetSkinModel() ? std::string(skin->GetSkinModel()->GetName().c_str()) : "(none)";
    };
    EXPECT_EQ(heroModel(), "Comunista");
    // A frame draws before its update: a change shows in the next frame's draw.
    Press(platform::KEY_RIGHT);
    Frame(kFrame);
    EXPECT_EQ(heroModel(), "Americano");
    // Not while the page leaves, nor on another page.
    menu->ShowPage(MMS_CREATE_GAME);
    Frame(kFrame);
    Frame(kFrame);
    ASSERT_EQ(page->currentState, GUIMainMenu::kLeave);
    EXPECT_FALSE(gui->IsHeroPreviewOn());
    ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_CREATE_GAME; }, kFrame));
    Frame(kFrame);
    EXPECT_FALSE(gui->IsHeroPreviewOn());
}

// Every texture the lobby draws (the sprite's sheet, the mission picture, the hero icons) is
// marked used at each draw, so none is unloaded as idle however long the page shows; the credits'
// backdrop, which the page does not draw, unloads meanwhile.
TEST_F(MainMenu, TheTexturesTheLobbyDrawsAreNeverUnloadedAsIdle)
{
    OpenMainPage();
    game->GameMode = GM_COOPERATIVE;
    game->SetFirstMap();
    OpenPage(MMS_LOBBY, 4);
    Tessaly::TextureManager* textures = Tessaly::TextureManager::Instance();
    const struct {
        const char* what;
        Tessaly::BaseTexture* texture;
        bool loaded;
    } cases[] = {
        {"the sheet", dynamic_cast<Tessaly::BaseTexture*>(textures->FindResource("_gui/gui/Flash/MainMenu.png")), true},
        {"the mission picture", gui->GetLobbyImage(game->GetCurrentMapIndex()), true},
        {"the hero icons", gui->GetTexture(8), true},
        {"the credits' backdrop", gui->GetTexture(1), false},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.texture, nullptr) << c.what;
        ASSERT_EQ(c.texture->GetLoadingState(), Tessaly::LS_LOADED) << c.what;
    }
    const TestSupport::ShortIdleTimes idle;
    const uint32_t steps = textures->GetStepCount();
    ASSERT_TRUE(FramesUntil([&] { return textures->GetStepCount() >= steps + 8; }, kFrame));
    for (const auto& c : cases)
        EXPECT_EQ(c.texture->GetLoadingState() == Tessaly::LS_LOADED, c.loaded) << c.what;
}

// The sprite framework's quads go through buffers of the session's own renderer: the menu draws
// its sprites in a second session of the process as in the first.
TEST_F(MainMenu, TheSpritesQuadsReachTheDeviceInASecondSessionOfTheProcess)
{
    for (int session = 1; session <= 2; ++session) {
        if (session == 2) {
            TearDown();
            SetUp();
            ASSERT_FALSE(HasFatalFailure());
        }
        OpenMainPage();
        const auto* device = dynamic_cast<const platform::gpu::RecordingDevice*>(Tessaly::DX9::RendererDevice());
        ASSERT_NE(device, nullptr);
        const auto drawn = [device] {
            const Tessaly::RenderBuffer* vertices =
                PeltaFramework::Manager::GetInstance()->GetQuadBuffer().GetVertexBuffer();
            return vertices && vertices->GetDeviceHandle() != 0 && device->buffers.count(vertices->GetDeviceHandle());
        };
        EXPECT_TRUE(FramesUntil(drawn, kFrame)) << "session " << session;
    }
}

TEST_F(MainMenu, TheMenuKeepsTheCharacterSelectionSceneAndReadsItAfreshAtEachPageChange)
{
    Tessaly::SceneManager* scenes = Tessaly::SceneManager::Instance();
    const auto menuSceneLoaded = [scenes] {
        const Tessaly::Scene* scene = scenes->GetCurrentScene();
        return !scene->IsLoading() && scene->GetSceneName() == GUIMainMenu::kMenuScene;
    };
    OpenMainPage();
    ASSERT_TRUE(FramesUntil(menuSceneLoaded, kFrame));
    // Another scene read while the menu runs (a mission's, left behind) gives way to the menu's.
    scenes->GetCurrentScene()->Load("test.scene", false);
    ASSERT_FALSE(menuSceneLoaded());
    ASSERT_TRUE(FramesUntil(menuSceneLoaded, kFrame));
    // An object put into the scene stays while no page changes and goes with the next change's load.
    scenes->CreateActor("Leftover", "");
    ASSERT_TRUE(FramesUntil([scenes] { return scenes->GetCurrentScene()->FindObject("Leftover") != nullptr; }, kFrame));
    Frame(kFrame);
    ASSERT_NE(scenes->GetCurrentScene()->FindObject("Leftover"), nullptr);
    menu->ShowPage(MMS_CREATE_GAME);
    ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_CREATE_GAME; }, kFrame));
    ASSERT_TRUE(FramesUntil(menuSceneLoaded, kFrame));
    EXPECT_EQ(scenes->GetCurrentScene()->FindObject("Leftover"), nullptr);
}

// A mission asked for while the menu's scene is still loading (a script's gGame.Load in the menu)
// waits for that load to end and is read, instead of being refused.
TEST_F(MainMenu, AMissionLoadAskedForWhileTheMenuSceneLoadsIsRead)
{
    OpenMainPage();
    Tessaly::Scene* scene = Tessaly::SceneManager::Instance()->GetCurrentScene();
    ASSERT_TRUE(FramesUntil([scene] { return !scene->IsLoading(); }, kFrame));
    scene->Load("character_selection.scene", false);
    ASSERT_TRUE(scene->IsLoading());
    TestSupport::LogCapture log;
    Run("gGame.Load('test')");
    EXPECT_FALSE(log.Has("Already loading a scene"));
    EXPECT_EQ(game->GetState(), GS_LOADING);
    EXPECT_TRUE(FramesUntil([scene] { return !scene->IsLoading() && scene->GetSceneName() == "test"; }, kFrame));
}

TEST_F(MainMenu, TheCreditsAreTheLanguagesLinesWithTheirHeadingsMarked)
{
    // Leading blanks and "$" go, a "$" among them makes a heading; a later "$" stays. The sample
    // credits hold 29 lines; the rules show on the first three and the last two.
    struct Line {
        std::size_t index;
        std::string text;
        bool heading;
    };
    constexpr std::size_t kLines = 29;
    const std::vector<Line> english = {{0, "Rowdy Vanguard\n", true},
                                       {1, "Programming\n", true},
                                       {2, "Tessaly engine team\n", false},
                                       {27, "Thanks\n", true},
                                       {28, "Everyone who played$\n", false}};
    const std::vector<Line> polish = {{0, "Rowdy Vanguard\n", true},
                                      {1, "Programowanie\n", true},
                                      {2, "Zespół silnika Tessaly\n", false},
                                      {27, "Podziękowania\n", true},
                                      {28, "Wszystkim graczom$\n", false}};
    const struct {
        uint32_t language;
        const std::vector<Line>* lines;
    } cases[] = {{0, &english}, {1, &polish}, {2, nullptr}};
    // The screen reads them as it is made.
    EXPECT_EQ(menu->GetCreditsLines().size(), kLines);
    Config* config = Config::Instance();
    ASSERT_NE(config, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        config->Language = c.language;
        menu->LoadCredits();
        const std::size_t count = c.lines ? kLines : 0;
        ASSERT_EQ(menu->GetCreditsLines().size(), count);
        ASSERT_EQ(menu->GetCreditsHeadings().size(), count);
        for (const Line& line : c.lines ? *c.lines : std::vector<Line>()) {
            EXPECT_EQ(menu->GetCreditsLines()[line.index], game->Utf8ToFontText(line.text)) << line.index;
            EXPECT_EQ(menu->GetCreditsHeadings()[line.index], line.heading) << line.index;
        }
    }
    // Opening the credits from the main page reads them again, in the language now set.
    config->Language = 1;
    OpenMainPage();
    for (int i = 0; i < 4 && FocusName() != "CREDITS"; ++i)
        Press(platform::KEY_DOWN);
    ASSERT_EQ(FocusName(), "CREDITS");
    Press(platform::KEY_RETURN);
    EXPECT_EQ(menu->GetNextState(), MMS_CREDITS);
    ASSERT_EQ(menu->GetCreditsLines().size(), kLines);
    EXPECT_EQ(menu->GetCreditsLines()[1], game->Utf8ToFontText("Programowanie\n"));
}

TEST_F(MainMenu, TheIntroVideosTextureIsMadeWithTheScreenAndKeptLoaded)
{
    Tessaly::TextureManager* textures = Tessaly::TextureManager::Instance();
    ASSERT_NE(textures, nullptr);
    auto* texture = dynamic_cast<Tessaly::DynamicTexture*>(textures->FindResource(GUIMainMenu::kVideoTexture));
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->IsKeepLoaded());
    EXPECT_NE(texture->GetLoadingState(), Tessaly::LS_NONE);
}

TEST_F(MainMenu, ThePointerAndKeysTakeTheGameFromTheMainPageThroughTheLobbyIntoLoading)
{
    OpenMainPage();
    // A design point of the menu's 1920 x 1080 layout on the screen, through the page placement.
    const auto click = [this](float x, float y) {
        const PeltaFramework::Transform& placement = GUIMainMenu::Placement();
        const int32_t px = int32_t(placement.positionX + x * placement.scaleX + 0.5f);
        const int32_t py = int32_t(placement.positionY + y * placement.scaleY + 0.5f);
        Point(float(px), float(py));
        Frame(kFrame);
        LeftButton(true, px, py);
        Frame(kFrame);
        LeftButton(false, px, py);
        Frame(kFrame);
        Frame(kFrame);
    };
    click(960.0f, 520.0f);  // "PLAY_OFFLINE"
    EXPECT_EQ(menu->GetMainLevel(), 1);
    EXPECT_EQ(game->GameType, GAME_OFFLINE);
    Press(platform::KEY_UP);
    EXPECT_EQ(FocusName(), "COOP");
    Press(platform::KEY_RETURN);
    ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_CREATE_GAME; }, kFrame));
    ASSERT_TRUE(FramesUntil([this] { return !IsPlayingIntro(menu->GetPageObject(3)); }, kFrame));
    Frame(kFrame);
    // The campaign's first mission is the yard; the homestead is its third.
    EXPECT_EQ(game->GetCurrentMap().name, "yard");
    Press(platform::KEY_DOWN);
    Press(platform::KEY_RIGHT);
    Press(platform::KEY_RIGHT);
    EXPECT_EQ(menu->GetCampaign(), 0u);
    EXPECT_EQ(game->GetCurrentMapIndex(), 6);
    EXPECT_EQ(game->GetCurrentMap().name, "homestead");
    for (int i = 0; i < 2; ++i)
        Press(platform::KEY_DOWN);
    EXPECT_EQ(FocusName(), "NEXT_BTN");
    Press(platform::KEY_RETURN);
    ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_LOBBY; }, kFrame));
    EXPECT_EQ(LocalHero(), 96);
    ASSERT_TRUE(FramesUntil([this] { return !IsPlayingIntro(menu->GetPageObject(4)); }, kFrame));
    Frame(kFrame);
    Press(platform::KEY_RIGHT);
    EXPECT_EQ(LocalHero(), 97);
    TestSupport::LogCapture log;
    click(1600.0f, 980.0f);  // "READY"
    EXPECT_EQ(menu->GetNextState(), MMS_START_GAME);
    // The lobby plays its leave animation; the frame after it starts the game.
    ASSERT_TRUE(FramesUntil([this] { return game->GetState() == GS_LOADING; }, kFrame));
    EXPECT_TRUE(log.Has("MMS_START_GAME"));
    EXPECT_TRUE(log.Has("SetScene('homestead')"));
    EXPECT_EQ(std::string(game->Scene.c_str()), "homestead");
    EXPECT_EQ(game->GetState(), GS_LOADING);
    EXPECT_EQ(menu->GetState(), MMS_MISSION_END);
    EXPECT_EQ(menu->GetNextState(), MMS_START_GAME);
}

TEST_F(MainMenu, ASpriteWithoutThePagesElementsIsNamedOnceAndThePagesSkipThem)
{
    TestSupport::LogCapture log;
    // The sample sprite's first object is a page of other elements; the rest are not pages.
    auto* other = new GUIMainMenu("Other menu", "gui/flash/sample");
    EXPECT_EQ(log.CountContaining("ERROR: Main menu: object 0 has no element \"PLAY_OFFLINE\""), 1);
    EXPECT_TRUE(log.Has("Main menu: the sprite has no page object 3"));
    gameRoot->AddChild(other);
    const struct {
        int32_t state;
        uint32_t key;
    } steps[] = {{MMS_MENU, platform::KEY_RETURN}, {MMS_CREATE_GAME, platform::KEY_RIGHT},
                 {MMS_LOBBY, platform::KEY_RIGHT}, {MMS_MISSION_END, platform::KEY_ESCAPE}};
    for (const auto& step : steps) {
        other->ShowPage(step.state);
        Frame(kFrame);
        Frame(kFrame);
        Press(step.key);
        other->ShowPopup("Exit_Ask", 3, nullptr, nullptr);
        Press(platform::KEY_RETURN);
    }
    delete other;
}

TEST_F(MainMenu, EveryTextKeyOfTheMenuIsInBothLanguages)
{
    std::vector<std::string> keys = {
        "PlayOnline", "PlayOffline", "Options", "Exit",   "Credits", "Campaign",  "Survival", "Time Attack",
        "QuickMatch", "CreateGame",  "JoinGame", "Back",  "Next",    "TheFarm",   "TheCemetery", "Mars",
        "Public",     "Private",     "Easy",     "Normal", "Hard",   "Insane",    "StartGame", "Ready",
        "Exit_Ask",   "YES",         "NO",       "CANCEL", "OK",      "Apply",     "Auto",     "4:3",
        "16:9",       "16:10",       "VeryLow",  "Low",    "Med",     "High",      "VeryHigh", "Off",  "On",
        "Wait",       "PlayNow",     "Full",     "MissionInProgress", "Join", "PlayAlone", "ForceStart",
        "TEAMMATES_TXT"};
    keys.insert(keys.end(), std::begin(MenuLabelKeys), std::end(MenuLabelKeys));
    for (const ControlsRow& row : ControlsRows())
        keys.emplace_back(row.label);
    for (const char* language : {"en", "po"}) {
        Run((std::string("dofile('loc/menu_") + language + ".script')").c_str());
        for (const std::string& key : keys)
            EXPECT_EQ(GetMenuText(key).find("(NO LOCALIZADO)"), std::string::npos) << language << " " << key;
    }
}

// ---- The mission end page -----------------------------------------------------------------------

namespace MainMenuTest {

// The host's lobby tells a joining player about the game: on the set-up page its mode, campaign,
// first mission and difficulty, and that it can be joined now; on the main page to wait.
TEST_F(MainMenu, TheHostsLobbyDescribesTheSetUpPagesGame)
{
    OpenMainPage();
    game->GameMode = GM_COOPERATIVE;
    game->SetCurrentMapIndex(game->GetMapsOfMode(GM_COOPERATIVE).front());  // the campaign's first mission
    game->GameDifficulty = DIFF_INSANE;
    Peer().Host();
    EXPECT_EQ(Peer().LobbyData("davail"), "Wait");
    EXPECT_EQ(Peer().LobbyData("ddiff"), "Insane");
    OpenPage(MMS_CREATE_GAME, 3);
    ASSERT_TRUE(Peer().Pump([] { return Peer().LobbyData("davail") == "PlayNow"; }));
    EXPECT_EQ(Peer().LobbyData("dmode"), "Campaign");
    EXPECT_EQ(Peer().LobbyData("dcamp"), "TheFarm");
    EXPECT_EQ(Peer().LobbyData("depi"), GetMapName(game->GetCurrentMapIndex()));
    EXPECT_NE(Peer().LobbyData("depi"), "");
    EXPECT_EQ(Peer().LobbyData("ddiff"), "Insane");
}

TEST_F(MainMenu, TheMainPageKeepsTheSessionAScriptStartedBeforeTheMenuAppearedAndLeavesItOnTheReturn)
{
    ASSERT_TRUE(StartScriptRan());
    NetworkManager* network = NetworkManager::Instance();
    Peer();  // signs the manager in
    // As a script given by -exec hosts while the intro plays.
    Run("gNetwork.StartServer()");
    ASSERT_TRUE(network->IsHost());
    const int32_t disconnects = network->GetDisconnectCount();
    OpenMainPage();
    EXPECT_TRUE(network->IsHost());
    EXPECT_EQ(network->GetDisconnectCount(), disconnects);
    OpenPage(MMS_OPTIONS, 7);
    OpenPage(MMS_MENU, 0);
    EXPECT_FALSE(network->IsHost());
    EXPECT_EQ(network->GetDisconnectCount(), disconnects + 1);
}

TEST_F(MainMenu, TheMainPageLeavesTheSessionOfAGameAScriptStartedBeforeTheMenuAppeared)
{
    ASSERT_TRUE(StartScriptRan());
    NetworkManager* network = NetworkManager::Instance();
    Peer();
    Run("gNetwork.StartServer(); gNetwork.StartGame()");
    ASSERT_TRUE(network->IsGameStarted());
    game->ChangeState(GS_MENU);
    const int32_t disconnects = network->GetDisconnectCount();
    OpenMainPage();
    EXPECT_FALSE(network->IsHost());
    EXPECT_EQ(network->GetDisconnectCount(), disconnects + 1);
}

class MissionEndPage : public MainMenu {
protected:
    void SetUp() override
    {
        MainMenu::SetUp();
        network = NetworkManager::Instance();
        ASSERT_NE(network, nullptr);
        ASSERT_TRUE(StartScriptRan());
    }
    // The objective system's flag as a mission ends: a win told (as a client hears it), else none.
    void EndMission(bool won)
    {
        ObjectiveSystem* objectives = ObjectiveSystem::Instance();
        objectives->SelectObjectives();
        if (won) {
            Peer().Client();
            objectives->OnGameEvent(ObjectiveSystem::kMissionWon);
            Peer().Offline();
        }
        ASSERT_EQ(objectives->IsMissionWon(), won);
    }
    // From the main page to the end page of map `map`, its appear animation over.
    void OpenEndPage(int32_t mode, bool won, int32_t map)
    {
        OpenMainPage();
        game->GameMode = mode;
        game->SetCurrentMapIndex(map);
        EndMission(won);
        OpenPage(MMS_MISSION_END, 6);
    }
    std::string Label(const char* name) const
    {
        auto* label = dynamic_cast<PeltaFramework::FlashLabel*>(menu->FindElement(6, name));
        return !label ? "(none)" : label->localise ? GetMenuText(label->text) : label->text;
    }
    // A click in the middle of the element of page object 6.
    void ClickOn(const char* name)
    {
        const FlashItem* element = menu->FindElement(6, name);
        ASSERT_NE(element, nullptr);
        const int32_t x = int32_t(element->screenRect[0] + element->screenRect[2] / 2);
        const int32_t y = int32_t(element->screenRect[1] + element->screenRect[3] / 2);
        Point(float(x), float(y));
        Frame(kFrame);
        LeftButton(true, x, y);
        Frame(kFrame);
        LeftButton(false, x, y);
        Frame(kFrame);
        // The frame that acts on the page's change.
        Frame(kFrame);
    }

    NetworkManager* network = nullptr;
};

} // namespace MainMenuTest

TEST_F(MissionEndPage, ItReportsTheMissionAndOffersTheNextOneOnlyAfterACooperativeWin)
{
    const struct {
        int32_t mode;
        bool won;
        const char* title;
        bool next;
        const char* details;
    } cases[] = {
        {GM_COOPERATIVE, true, "Mission complete", true, "Mission details"},
        {GM_COOPERATIVE, false, "Mission failed", false, "Mission details"},
        // Survival counts as completed, without a next mission; its details say the waves survived.
        {GM_SURVIVAL, false, "Mission complete", false, "Waves survived: 0"},
    };
    for (const auto& c : cases) {
        OpenEndPage(c.mode, c.won, 0);
        game->GetSlot(0).score = 500;
        game->GetSlot(0).kills = 0;
        Frame(kFrame);
        EXPECT_EQ(Label("MISSION_COMPLETE"), c.title) << c.mode << c.won;
        EXPECT_EQ(Label("MISSION_DETAILS_TXT"), c.details) << c.mode << c.won;
        EXPECT_EQ(ButtonState(6, "RESTART_MISSION") != 1, c.next) << c.mode << c.won;
        EXPECT_NE(ButtonState(6, "BACK_TO_LOBBY"), 1);
        EXPECT_EQ(FocusName(), "MAIN_MENU");
        EXPECT_EQ(Label("PLAYER1_NAME_TXT"), game->GetPlayerName());
        EXPECT_EQ(Label("P1_SCORE"), "500");
        EXPECT_EQ(Label("P1_KILLS"), "0");
        for (const char* empty : {"PLAYER2_NAME_TXT", "P2_SCORE", "P3_KILLS", "P4_SCORE"})
            EXPECT_EQ(Label(empty), "") << empty;
        menu->ShowPage(MMS_MENU);
        ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_MENU; }, kFrame));
    }
}

TEST_F(MissionEndPage, MainMenuDisconnectsOnceAndReturnsAfterTheLeaveAnimationWhileReturnOnlineActivatesNothing)
{
    // The game was set up from the main page's mode choice.
    OpenMainPage();
    Press(platform::KEY_RETURN);
    ASSERT_EQ(menu->GetMainLevel(), 1);
    game->GameType = GAME_OFFLINE;
    game->GameMode = GM_COOPERATIVE;
    game->SetCurrentMapIndex(0);
    EndMission(true);
    OpenPage(MMS_MISSION_END, 6);
    const int32_t disconnects = network->GetDisconnectCount();
    // Online Return sends the chat line.
    game->GameType = GAME_NETWORK;
    Press(platform::KEY_RETURN);
    Frame(kFrame);
    game->GameType = GAME_OFFLINE;
    EXPECT_EQ(menu->GetNextState(), MMS_MISSION_END);
    EXPECT_EQ(network->GetDisconnectCount(), disconnects);
    ClickOn("MAIN_MENU");
    EXPECT_EQ(network->GetDisconnectCount(), disconnects + 1);
    EXPECT_EQ(menu->GetNextState(), MMS_MENU);
    EXPECT_TRUE(menu->InTransition());
    EXPECT_EQ(menu->GetPageObject(6)->currentState, GUIMainMenu::kLeave);
    ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_MENU; }, kFrame));
    // The main page's first level, not the mode choice the game was set up from.
    EXPECT_EQ(menu->GetMainLevel(), 0);
}

// Offline, as on every page, the arrows move the focus from "Main menu" and Return or Space press
// it; a failed mission's disabled "Next mission" stops the focus.
TEST_F(MissionEndPage, TheArrowsMoveTheFocusAndReturnOrSpacePressIt)
{
    const struct {
        bool won;
        std::vector<uint32_t> moves;
        const char* focus;
        uint32_t press;
        int32_t next;
    } cases[] = {
        {false, {platform::KEY_UP, platform::KEY_UP}, "BACK_TO_LOBBY", platform::KEY_SPACE, MMS_START_GAME},
        {true, {platform::KEY_UP, platform::KEY_UP}, "RESTART_MISSION", platform::KEY_RETURN, MMS_START_GAME},
        {false, {platform::KEY_UP, platform::KEY_DOWN}, "MAIN_MENU", platform::KEY_RETURN, MMS_MENU},
        {true, {}, "MAIN_MENU", platform::KEY_SPACE, MMS_MENU},
        // The buttons stand in a row: Left and Right move along it too.
        {true, {platform::KEY_LEFT, platform::KEY_LEFT}, "RESTART_MISSION", platform::KEY_RETURN, MMS_START_GAME},
        {false, {platform::KEY_LEFT, platform::KEY_LEFT}, "BACK_TO_LOBBY", platform::KEY_SPACE, MMS_START_GAME},
        {true, {platform::KEY_LEFT, platform::KEY_RIGHT}, "MAIN_MENU", platform::KEY_RETURN, MMS_MENU},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.won);
        OpenEndPage(GM_COOPERATIVE, c.won, 4);
        ASSERT_EQ(game->GameType, GAME_OFFLINE);
        for (uint32_t key : c.moves)
            Press(key);
        EXPECT_EQ(FocusName(), c.focus);
        EXPECT_EQ(menu->GetNextState(), MMS_MISSION_END);
        Press(c.press);
        EXPECT_EQ(menu->GetNextState(), c.next) << c.focus;
        // The start of the game is called off here.
        menu->ShowPage(MMS_MENU);
        ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_MENU; }, kFrame));
    }
}

// Offline there is no chat: a typed Tab or letter makes no chat line, and Space still presses the
// focus.
TEST_F(MissionEndPage, OfflineTypingMakesNoChatLineAndSpaceStillPressesTheFocus)
{
    OpenEndPage(GM_COOPERATIVE, true, 4);
    ASSERT_EQ(game->GameType, GAME_OFFLINE);
    for (const uint32_t typed : {uint32_t('\t'), uint32_t('a')})
        menu->HandleInput(GUIInput::Character, typed, 0);
    EXPECT_EQ(menu->GetChatLine(), "");
    Press(platform::KEY_SPACE);
    EXPECT_EQ(menu->GetNextState(), MMS_MENU);
}

TEST_F(MissionEndPage, TheNextMissionStartsTheNextMapOrAfterTheLastTheEndingAndRestartStartsTheSameMap)
{
    const struct {
        const char* button;
        int32_t map;
        const char* log;
        // The map the game starts, or null for the ending.
        const char* started;
    } cases[] = {
        {"RESTART_MISSION", 4, "Current map set to 5 (was 4)", "orchard"},
        {"RESTART_MISSION", 6, nullptr, nullptr},  // "homestead" is the last: the ending
        {"BACK_TO_LOBBY", 5, nullptr, "orchard"},
    };
    for (const auto& c : cases) {
        TestSupport::LogCapture log;
        OpenEndPage(GM_COOPERATIVE, true, c.map);
        ClickOn(c.button);
        if (c.log) {
            EXPECT_TRUE(log.Has(c.log)) << c.button << c.map;
        }
        if (!c.started) {
            ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_ENDING; }, kFrame));
            EXPECT_TRUE(Peer().Received().empty());
            EXPECT_FALSE(log.Has("Current map set to"));
        } else {
            // The start of the game loads the current map (MMS_START_GAME); called off here.
            EXPECT_EQ(menu->GetNextState(), MMS_START_GAME) << c.button << c.map;
            EXPECT_EQ(game->GetCurrentMap().name, c.started) << c.button << c.map;
        }
        menu->ShowPage(MMS_MENU);
        ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_MENU; }, kFrame));
    }
}
