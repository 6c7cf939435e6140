// The pause screen over play offline (and online) in the game session on the recording device:
// Escape opens it, its focus and volume sliders under the keys and the pointer, the controls page,
// and the "Exit_Ask" question that leaves the level for the mission end page.
#include "MenuFixture.h"

#include "game/pelta/FlashButton.h"
#include "game/pelta/FlashContainer.h"
#include "game/pelta/FlashLabel.h"
#include "game/pelta/FlashSlider.h"
#include "game/screens/ControlsList.h"
#include "game/screens/GUIPause.h"
#include "game/screens/OptionsPage.h"
#include "game/session/GamePhysics.h"
#include "platform/KeyCodes.h"

using namespace MenuTest;

namespace {

// Drives the pause screen through real key, pointer and script input, then reads back the state it
// leaves in the game, the sound manager and the menu. SetUp brings the session into play, and
// OpenPause gives each test a page that has finished appearing. Focus belongs to the main menu
// object, not to the pause screen, so the helpers pass through both. Time factor, physics pause
// and volumes live in shared objects, which is why tests set them before opening the page and
// check them after closing it.
class Pause : public MenuSession {
protected:
    void SetUp() override
    {
        MenuSession::SetUp();
        gui = game->GetGUI();
        pause = gui->GetPauseScreen();
        menu = gui->GetMainMenu();
        ASSERT_TRUE(pause && menu);
        sounds = SoundManager::Instance();
        // Outside the screen the pointer rests on no element, so it cannot compete with the keys
        // for the focus.
        Point(-100.0f, -100.0f);
        Run("gGame.SetState(5)");
        ASSERT_EQ(game->GetState(), GS_GAME);
    }
    // The key down for a frame, up for the next.
    void Press(uint32_t key)
    {
        Key(key, true);
        Frame(kFrame);
        Key(key, false);
        Frame(kFrame);
    }
    // Escape, then frames until the pause page has appeared.
    void OpenPause()
    {
        Press(platform::KEY_ESCAPE);
        ASSERT_EQ(pause->GetParent(), gui->GetRoot());
        ASSERT_TRUE(FramesUntil([this] { return Appeared(pause->GetPausePage()); }, kFrame));
        Frame(kFrame);
    }
    static bool Appeared(const PeltaFramework::FlashContainer* page)
    {
        // Either sign will do: the appearing animation has run out, or the page has already moved
        // on to idle.
        return page->player.state == GUIMainMenu::kAnimationFinished || page->currentState == GUIMainMenu::kIdle;
    }
    PeltaFramework::FlashItem* Element(const char* name) const { return pause->GetPausePage()->FindChild(name); }
    float Slider(const char* name) const
    {
        // The cast is unchecked, so the name must be that of a slider on the pause page. The value
        // read is the position the slider is heading for.
        return static_cast<PeltaFramework::FlashSlider*>(Element(name))->targetPosition;
    }
    // The menu may have no focus; the placeholder then gives a readable mismatch instead of a null
    // dereference.
    std::string FocusName() const { return menu->m_focus ? menu->m_focus->name : "(none)"; }
    void Focus(const char* name) { FocusElement(Element(name), *menu); }
    void SetVolume(int category, float volume) { sounds->Volume[category] = volume; }

    GameGUI* gui = nullptr;
    GUIPause* pause = nullptr;
    GUIMainMenu* menu = nullptr;
    SoundManager* sounds = nullptr;
};

} // namespace

TEST_F(Pause, EscapeFreezesThePlayAndShowsThePageWithContinueFocusedAndTheSlidersAtTheVolumes)
{
    // Two different levels, set before the page opens, so that swapped sliders would fail the
    // test.
    SetVolume(0, 0.3f);
    SetVolume(1, 0.6f);
    OpenPause();
    EXPECT_EQ(Application::Instance()->GetTimeFactor(), 0.0f);
    EXPECT_TRUE(GamePhysics::IsPaused());
    EXPECT_TRUE(game->IsPaused());
    EXPECT_EQ(pause->GetOpen()[0], 1);
    EXPECT_EQ(FocusName(), "CONTINUE");
    EXPECT_FLOAT_EQ(Slider("SFX_VOLUME_SLIDER"), 0.3f);
    EXPECT_FLOAT_EQ(Slider("MUSIC_VOLUME_SLIDER"), 0.6f);
}

TEST_F(Pause, RightHeldOnTheMusicSliderRaisesTheMusicAHundredthAFrameUpToOne)
{
    SetVolume(1, 0.95f);
    OpenPause();
    Focus("MUSIC_SLIDER_BTN");
    // Key and not Press, because Press would release the key after one frame and the repeat would
    // never be seen.
    Key(platform::KEY_RIGHT, true);
    Frame(kFrame);
    // The step is measured between two frames with the key already down, so whatever the first
    // frame of the press does is left out.
    const float first = sounds->Volume[1];
    Frame(kFrame);
    EXPECT_NEAR(sounds->Volume[1] - first, 0.01f, 1e-5f);
    // From about 0.97, ten more steps of 0.01 would reach 1.07; an exact 1 proves the upper limit.
    for (int i = 0; i < 10; ++i)
        Frame(kFrame);
    EXPECT_EQ(sounds->Volume[1], 1.0f);
    EXPECT_NEAR(sounds->Volume[0], 1.0f, 1e-6f);  // the effects stay
    Key(platform::KEY_RIGHT, false);
    Frame(kFrame);
}

TEST_F(Pause, AClickFiveUnitsBelowASliderGrabsItAndFifteenBelowDoesNot)
{
    SetVolume(0, 0.0f);
    OpenPause();
    const float* r = Element("SFX_VOLUME_SLIDER")->screenRect;
    // The rectangle is a corner plus a size, and the size may be negative: with r[1] = 200 and
    // r[3] = -20 the lower edge is 200, not 180.
    const float bottom = std::max(r[1], r[1] + r[3]);
    const float x = std::min(r[0], r[0] + r[2]) + std::abs(r[2]) / 2;
    // The miss goes first, while the volume is still 0. After a hit the slider would stand near
    // the middle and a miss could no longer be told by a 0.
    for (const float below : {15.0f, 5.0f}) {
        Point(x, bottom + below);
        // The pointer gets a frame in its new place before the button goes down.
        Frame(kFrame);
        LeftButton(true, int32_t(x), int32_t(bottom + below));
        Frame(kFrame);
        Frame(kFrame);
        LeftButton(false, int32_t(x), int32_t(bottom + below));
        Frame(kFrame);
        // The click is at the middle of the slider's width, hence a volume of about a half.
        if (below > 10.0f)
            EXPECT_EQ(sounds->Volume[0], 0.0f) << below;
        else
            EXPECT_NEAR(sounds->Volume[0], 0.51f, 0.02f) << below;
    }
}

TEST_F(Pause, EscapeClosesTheControlsPageFirstAndThenResumesThePlay)
{
    OpenPause();
    Focus("CONTROLS");
    Press(platform::KEY_RETURN);
    EXPECT_TRUE(GUIPause::s_controlsShown);
    ASSERT_TRUE(FramesUntil([this] { return Appeared(pause->GetControlsPage()); }, kFrame));
    Press(platform::KEY_ESCAPE);
    // The first Escape is spent on the controls page; the play must stay paused both now and once
    // that page has gone.
    EXPECT_TRUE(game->IsPaused());
    ASSERT_TRUE(FramesUntil([] { return !GUIPause::s_controlsShown; }, kFrame));
    EXPECT_TRUE(game->IsPaused());
    Press(platform::KEY_ESCAPE);
    EXPECT_FALSE(game->IsPaused());
    EXPECT_EQ(Application::Instance()->GetTimeFactor(), 1.0f);
    // The play resumes at once, but the screen may need more frames to leave its parent.
    ASSERT_TRUE(FramesUntil([this] { return pause->GetParent() == nullptr; }, kFrame));
    EXPECT_FALSE(pause->IsOpen());
}

// The rows whose keys no keyboard layout changes, and the volumes' levels.
TEST_F(Pause, TheControlsPageShowsEachActionsKeysAndPadButtonsAndTheVolumes)
{
    // The volume comes first and the category second here, the reverse of the fixture's SetVolume.
    SetSoundVolumeValue(0.5f, 0);
    SetSoundVolumeValue(0.8f, 1);
    OpenPause();
    Focus("CONTROLS");
    Press(platform::KEY_RETURN);
    ASSERT_TRUE(FramesUntil([this] { return Appeared(pause->GetControlsPage()); }, kFrame));
    const struct {
        const char* label;
        const char* text;
    } rows[] = {
        {"SHOOT_TXT", "Shoot: Left mouse button"},   {"MELEE_TXT", "Melee: Middle mouse button"},
        {"GRENADE_TXT", "Grenade: F / Right mouse button"}, {"ROLL_TXT", "Roll: SPACE"},
        {"AIM_TXT", "Aim: Mouse pointer"},           {"UPOWER_TXT", "Ultra power: SHIFT"},
        {"ZOOM_TXT_2", "Zoom: Left trigger"},        {"SHOOT_TXT_2", "Shoot: Right trigger"},
        {"ROLL_TXT_3", "Roll: A"},                   {"VCHAT_TXT_2", "Voice chat: Left stick button"},
        {"VCOMMANDS_TXT", "Voice commands: 1 2 3 4"}, {"PAUSE_TXT", "Pause: ESCAPE"},
        {"VCHAT_TXT", "Voice chat (hold): CONTROL"}, {"CHAT_TXT", "Chat: ENTER"},
        {"PAUSE_TXT_2", "Pause: Start"},             {"VCOMMANDS_TXT_2", "Voice commands: D-pad"},
        {"SFX_SLIDER_BTN", "Effects: 50%"},          {"MUSIC_SLIDER_BTN", "Music: 80%"},
    };
    for (const auto& row : rows) {
        auto* label = dynamic_cast<PeltaFramework::FlashLabel*>(pause->GetControlsPage()->FindChild(row.label));
        // Null means that the element is missing or is no label; the test must stop before reading
        // its text.
        ASSERT_NE(label, nullptr) << row.label;
        EXPECT_EQ(label->text, row.text);
        EXPECT_EQ(label->localise, 0) << row.label;
    }
    // Every row has its label on the page (where the volumes lie apart: the sprite's test).
    for (const ControlsRow& row : ControlsRows())
        EXPECT_NE(pause->GetControlsPage()->FindChild(row.label), nullptr) << row.label;
}

TEST_F(Pause, ExitAsksAndYesLeavesTheLevelForTheMissionEndPageWhileNoStaysInPlay)
{
    OpenPause();
    Focus("EXIT");
    Press(platform::KEY_RETURN);
    EXPECT_NE(menu->GetPopup(), GUIMainMenu::kPopupNone);
    const auto popupShown = [this] {
        const auto* popup = menu->GetPageObject(10);
        // A finished animation alone is not enough: the popup must also be in state 0 before its
        // buttons are used.
        return popup->currentState == 0 && popup->player.state == GUIMainMenu::kAnimationFinished;
    };
    ASSERT_TRUE(FramesUntil(popupShown, kFrame));
    FocusElement(menu->FindElement(10, "NO"), *menu);
    Press(platform::KEY_RETURN);
    ASSERT_TRUE(FramesUntil([this] { return menu->GetPopup() == GUIMainMenu::kPopupNone; }, kFrame));
    // No leaves the game in play; the menu's popups resume the game as they close.
    EXPECT_EQ(game->GetState(), GS_GAME);
    EXPECT_FALSE(game->IsPaused());
    // The second round needs the screen detached, or its Escape would not start from a closed
    // pause.
    ASSERT_TRUE(FramesUntil([this] { return pause->GetParent() == nullptr; }, kFrame));

    OpenPause();
    Focus("EXIT");
    Press(platform::KEY_RETURN);
    ASSERT_TRUE(FramesUntil(popupShown, kFrame));
    FocusElement(menu->FindElement(10, "YES"), *menu);
    Press(platform::KEY_RETURN);
    // Checked without further waiting: the answer takes effect within the two frames of the key
    // press.
    EXPECT_EQ(game->GetState(), GS_MENU);
    EXPECT_EQ(menu->GetNextState(), MMS_MISSION_END);
    // Leaving through the exit must undo the freeze too, or the menu would run with a time factor
    // of 0.
    EXPECT_FALSE(GamePhysics::IsPaused());
    EXPECT_EQ(Application::Instance()->GetTimeFactor(), 1.0f);
    // The menu took the screen out while it was leaving: closed, so that the next play pauses.
    EXPECT_EQ(pause->GetParent(), nullptr);
    EXPECT_FALSE(pause->IsOpen());
    Run("gGame.SetState(5)");
    OpenPause();
    EXPECT_TRUE(pause->IsOpen());
}

TEST_F(Pause, OnlineTheExitLeavesTheFlagsAsTheyWere)
{
    game->GameType = GAME_NETWORK;
    // Neither the 0 of a pause nor the 1 of a resume, so a write of either would show.
    Application::Instance()->SetTimeFactor(0.5f);
    OpenPause();
    EXPECT_FALSE(game->IsPaused());
    EXPECT_FALSE(GamePhysics::IsPaused());
    // Called directly, without the question, to test the exit's own effect on the flags.
    GUIPause::PauseExitConfirmed();
    EXPECT_EQ(Application::Instance()->GetTimeFactor(), 0.5f);
    EXPECT_FALSE(GamePhysics::IsPaused());
    EXPECT_EQ(game->GetState(), GS_MENU);
    // The application object is shared, so the normal speed is put back for whatever runs next.
    Application::Instance()->SetTimeFactor(1.0f);
}
