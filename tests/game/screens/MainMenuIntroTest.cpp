// The main menu's intro in the game session over the sample packs, on the driven clock: the intro
// video's phases, its lines and the loader's settings, the backdrop's fade-in while a load is held,
// the main page once the loads end, and "-safe" without a video.
#include "HeldLoad.h"
#include "MenuFixture.h"

#include "game/screens/GUIMainMenu.h"
#include "game/screens/VideoPlayer.h"
#include "tests/support/LogCapture.h"

#include <string>

using namespace MenuTest;

namespace MainMenuIntroTest {

class MainMenuIntro : public MenuSession {
protected:
    void SetUp() override
    {
        MenuSession::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        menu = game->GetGUI()->GetMainMenu();
        ASSERT_NE(menu, nullptr);
    }
    void RegisterMore() override
    {
        MenuSession::RegisterMore();
        RegisterPlugin<HeldLoad>(root);
    }
    // The menu state shows the menu and asks for the intro; frames until its phase is `phase`.
    bool EnterIntroUntil(uint8_t phase)
    {
        game->GetGUI()->ShowScreensForState(GS_MENU);
        return FramesUntil([this, phase] { return menu->GetState() == MMS_INTRO && menu->GetIntroState() == phase; },
                           kFrame);
    }
    static int32_t VideoThreads() { return std::min(int32_t(Application::Instance()->GetProcessorCount()), 8); }

    GUIMainMenu* menu = nullptr;
};

} // namespace MainMenuIntroTest

using namespace MainMenuIntroTest;

TEST_F(MainMenuIntro, TheVideoPlaysItsTwoSecondsThenTheBackdropFadesInUntilTheLoadsEnd)
{
    TestSupport::LogCapture log;
    ASSERT_TRUE(EnterIntroUntil(GUIMainMenu::kIntroPlaying));
    const uint64_t opened = g_now.load();
    EXPECT_EQ(log.Count("Info: Intro video gui/videos/intro.avi: 160 x 90, 50 frames, 2000 ms, sound 22050 Hz"), 1);
    EXPECT_TRUE(VideoPlayer::Global().IsOpen());
    EXPECT_EQ(Renderer::Instance()->GetClearColor(), 0xFFFFFFFFu);
    EXPECT_EQ(menu->GetBackdrop()->alpha, 0.0f);
    EXPECT_EQ(Loader().GetNumThreads(), VideoThreads());
    EXPECT_EQ(Loader().GetThrottle(), 8);
    // A load held over the end of the video keeps the intro waiting.
    auto* held = static_cast<HeldLoad*>(Plugins::CreateByTypeKey("HeldLoad"));
    ASSERT_NE(held, nullptr);
    held->Load();

    ASSERT_TRUE(FramesUntil([&log] { return log.Has("Intro video ended"); }, kFrame));
    const double played = double(g_now.load() - opened) * 1e-6;
    EXPECT_GE(played, 2.0);
    EXPECT_LT(played, 2.0 + kFrame);
    EXPECT_EQ(menu->GetIntroState(), GUIMainMenu::kIntroEnded);
    EXPECT_FALSE(VideoPlayer::Global().IsOpen());
    for (int frame = 1; frame <= 3; ++frame) {
        Frame(kFrame);
        EXPECT_EQ(menu->GetIntroState(), GUIMainMenu::kIntroWaiting);
        EXPECT_FLOAT_EQ(menu->GetBackdrop()->alpha, 0.016f * float(frame));
    }
    EXPECT_EQ(Loader().GetNumThreads(), MenuThreads());
    EXPECT_EQ(Loader().GetThrottle(), 1);
    EXPECT_EQ(menu->GetState(), MMS_INTRO);

    held->released.store(true);
    ASSERT_TRUE(FramesUntil([&log] { return log.Has("Main menu page MMS_MENU"); }, kFrame));
    EXPECT_EQ(menu->GetState(), MMS_MENU);
    held->Delete();
}

TEST_F(MainMenuIntro, SafeModeOpensNoVideoAndWaitsForTheLoadsAtOnce)
{
    TestSupport::LogCapture log;
    // A held load keeps the intro waiting, so that its phase shows.
    auto* held = static_cast<HeldLoad*>(Plugins::CreateByTypeKey("HeldLoad"));
    ASSERT_NE(held, nullptr);
    held->Load();
    // The command line is kept as a pointer to the text its owner keeps: a copy would die with
    // the test while later tests still read it.
    const char* const commandLine = RawCommandLine();
    SetRawCommandLine("-safe");
    const bool waiting = EnterIntroUntil(GUIMainMenu::kIntroWaiting);
    SetRawCommandLine(commandLine);
    ASSERT_TRUE(waiting) << "state " << menu->GetState() << " phase " << int(menu->GetIntroState());
    EXPECT_FALSE(VideoPlayer::Global().IsOpen());
    EXPECT_EQ(menu->GetVideoFrame(), nullptr);
    EXPECT_FALSE(log.Has("Intro video"));
    EXPECT_GT(menu->GetBackdrop()->alpha, 0.0f);
    held->released.store(true);
    ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_MENU; }, kFrame));
    held->Delete();
}
