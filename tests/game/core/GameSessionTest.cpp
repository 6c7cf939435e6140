// The game session in the program's own tree, built from the program's registration tables over
// the sample packs of the build folder, frame by frame with a driven clock: the first pass, the
// loading state and its gate, the start of play, the fade back to the menu, direct state changes,
// the frame step, time factor 0 and Escape.
#include "engine/render/Renderer.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Input.h"
#include "engine/runtime/JobManager.h"
#include "engine/runtime/Plugins.h"
#include "engine/runtime/StartupRegistration.h"
#include "engine/runtime/Timer.h"
#include "engine/runtime/TypeCompatibilityTable.h"
#include "engine/script/ScriptManager.h"
#include "game/ProgramRegistrations.h"
#include "game/core/Game.h"
#include "game/core/GameActor.h"
#include "game/core/GamePhysics.h"
#include "game/core/TalvexApp.h"
#include "game/online/NetworkManager.h"
#include "game/screens/GameGUI.h"
#include "game/world/Map.h"
#include "platform/KeyCodes.h"
#include "platform/WindowMessage.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace Tessaly;

namespace {

// Counts microseconds, as Frame adds them. It is not reset between tests, so a later test in the
// same process starts where the last one stopped and the clock never runs backwards.
std::atomic<uint64_t> g_now{1000000};

uint64_t DrivenCounter()
{
    return g_now.load();
}

// Each test gets its own plugin tree, which SetUp starts and TearDown deletes. The driven clock
// moves only through Frame, so a check made with no frame in between sees the direct effect of the
// last call. The loader has threads of its own, so the number of frames a load takes is not fixed
// and tests wait for it with FramesUntil.
class GameSession : public testing::Test {
protected:
    void SetUp() override
    {
        // SDL's dummy drivers need no display or sound device. SDL reads these variables when it
        // initialises its subsystems, so they are set before the tree is built.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("TESSALY_RENDER_DEVICE", "recording", 1);
        // The file system takes "base" under the current folder: the build's packs.
        ASSERT_EQ(chdir(BUILD_ROOT), 0);
        // Installed before the tree exists, so that no timer in it can start from the real clock
        // and then jump to the driven one.
        Timer::SetCounterSource(&DrivenCounter);
        root = new Plugins();
        StartupRegistration registration;
        AddProgramRegistrations(registration, "");
        registration.RegisterEnginePlugins(root);
        registration.RegisterGamePlugins(root, "");
        BuildTypeCompatibilityTable();
        root->PreInit();
        root->Start();
        root->onAllPluginsInit();
        game = Game::Instance();
        ASSERT_NE(game, nullptr);
    }
    // The job manager is found through the tree, so it has to be shut down before Delete. The
    // driven counter is taken away last, when the tree is gone and cannot see the clock change.
    void TearDown() override
    {
        root->Stop();
        root->Uninit();
        root->onAllPluginsUninit();
        if (auto* jobs = dynamic_cast<JobManager*>(root->Find(JobManager::StaticTypeKey())))
            jobs->Shutdown();
        root->Delete();
        Timer::SetCounterSource(nullptr);
    }

    // One frame that takes `seconds` of the clock.
    void Frame(double seconds)
    {
        // Adding 0.5 before the truncating cast rounds to the nearest microsecond: a 60th of a
        // second is 16666.67 and counts as 16667.
        g_now += uint64_t(seconds * 1000000.0 + 0.5);
        root->Update();
    }
    // Short frames until the condition holds (false after the wait bound).
    template <typename Condition>
    bool FramesUntil(Condition condition)
    {
        // The condition is tested after a frame, so one that already holds still costs a
        // millisecond of driven time. The wait stops on the very frame that makes it true, which
        // lets callers compare values that later frames would change.
        return TestSupport::WaitUntil([&] {
            Frame(0.001);
            return condition();
        });
    }
    static SValue Evaluate(const char* expression)
    {
        return ScriptManager::Instance()->Evaluate(expression, nullptr);
    }
    static void Run(const char* text) { ScriptManager::Instance()->RunNow(text, nullptr); }
    static std::string RenderScript()
    {
        return Scriptable::GetAttributeValue(Renderer::Instance(), "RenderScript", 0).ToStdString();
    }
    static ResourceLoader& Loader() { return *ResourceLoader::Instance(); }
    static Scene& MainScene() { return *SceneManager::Instance()->GetCurrentScene(); }
    // The loader's thread count in the menu and while a scene loads: two per processor, at most 8.
    // Two processors give 4, sixteen give 8.
    static int32_t MenuThreads()
    {
        return std::min(2 * int32_t(Application::Instance()->GetProcessorCount()), 8);
    }
    // The start script has run (its globals are readable).
    bool StartScriptRan() { return FramesUntil([] { return Evaluate("KILL_COMBO_TIME").ToFloat() == 3.5f; }); }
    // From "gGame.Load('test')" to the first frame of the 2-second wait.
    void LoadUntilTheWaitBegins()
    {
        // ASSERT macros return from the function they stand in, so this helper has to return void.
        ASSERT_TRUE(StartScriptRan());
        Run("gGame.Load('test')");
        ASSERT_TRUE(FramesUntil([] { return GamePhysics::IsEnabled(); }));  // the first ready frame
        // The next frame that finds the scene and the loader idle begins the wait.
        ASSERT_TRUE(FramesUntil([this] { return game->GetLoadingWait() > 0.0f; }));
        // Exact, because the frame that begins the wait takes nothing off it yet.
        ASSERT_EQ(game->GetLoadingWait(), Game::kLoadingWaitSeconds);
    }
    // Escape pressed for one frame, then released.
    void PressEscape()
    {
        // Each message is followed by a frame so that the game sees the key down and then up.
        // Without the release, a second call would not be a new press.
        platform::WindowMessage message;
        message.type = platform::WindowMessageType::KeyDown;
        message.key = platform::KEY_ESCAPE;
        Input::Instance()->HandleMessage(Application::Instance()->GetWindow(), message);
        Frame(0.01);
        message.type = platform::WindowMessageType::KeyUp;
        Input::Instance()->HandleMessage(Application::Instance()->GetWindow(), message);
        Frame(0.01);
    }

    // Deleted in TearDown, while `game` is only borrowed from Game::Instance and is never deleted
    // here.
    Plugins* root = nullptr;
    Game* game = nullptr;
};

} // namespace

TEST_F(GameSession, TheFirstPassEntersTheMenuWithPhysicsOnAndRunsTheStartScript)
{
    // No frame has run yet: the menu is entered during SetUp. State is the attribute that scripts
    // write and GetState the state in force; both are checked because they differ during a fade.
    EXPECT_EQ(game->State, GS_MENU);
    EXPECT_EQ(game->GetState(), GS_MENU);
    EXPECT_EQ(RenderScript(), "Render/Loading");
    EXPECT_TRUE(GamePhysics::IsEnabled());
    EXPECT_TRUE(GamePhysics::IsMultiThreaded());
    EXPECT_EQ(Loader().GetNumThreads(), MenuThreads());
    ASSERT_TRUE(StartScriptRan());
    EXPECT_EQ(Evaluate("type(LoadSceneScript)").ToStdString(), "function");
    EXPECT_EQ(Evaluate("type(FinalizeLua)").ToStdString(), "function");
    Frame(0.01);
    EXPECT_EQ(Game::KillComboTime(), 3.5f);
    ASSERT_EQ(game->GetMapList().size(), 1u);
    EXPECT_EQ(game->GetMapList()[0].name, "test");
    EXPECT_EQ(game->GetMapList()[0].modeMask, 1u);
    EXPECT_EQ(game->GetGUI()->GetMissionList(), std::vector<std::string>{"test"});
}

TEST_F(GameSession, ALoadGoesThroughTheGateIntoPlayAfterTwoSecondsOfApplicationTime)
{
    ASSERT_TRUE(StartScriptRan());
    const int32_t session = game->GameSessionID;
    Run("gGame.Load('test')");
    EXPECT_EQ(std::string(game->Scene.c_str()), "test");
    EXPECT_EQ(game->GetState(), GS_LOADING);
    // Still no frame since the script call, so Load itself pauses physics and switches it off.
    EXPECT_TRUE(GamePhysics::IsPaused());
    EXPECT_FALSE(GamePhysics::IsEnabled());
    EXPECT_EQ(Loader().GetThrottle(), 1);
    EXPECT_EQ(Loader().GetNumThreads(), MenuThreads());
    EXPECT_EQ(game->GetGUI()->GetLoadingPicture(), "gui/maps/test_loading.png");

    // The first frame that finds the scene and the loader idle only switches physics on.
    ASSERT_TRUE(FramesUntil([] { return GamePhysics::IsEnabled(); }));
    EXPECT_FALSE(MainScene().IsLoading());
    EXPECT_TRUE(Loader().IsLoaderIdle());
    EXPECT_EQ(MainScene().GetSceneName(), "test");
    // The gate has two steps. On this first ready frame the wait has not begun and the scene's
    // script has not run; both happen together on the later frame.
    EXPECT_EQ(game->GetLoadingWait(), 0.0f);
    EXPECT_TRUE(Evaluate("SceneScriptRuns").IsVoid());
    // The next frame that finds them idle (the scene's objects may queue loads meanwhile).
    ASSERT_TRUE(FramesUntil([this] { return game->GetLoadingWait() > 0.0f; }));
    EXPECT_EQ(game->GetLoadingWait(), Game::kLoadingWaitSeconds);
    EXPECT_EQ(Evaluate("SceneScriptRuns").ToInt(), 1);
    // Once the wait begins the loader leaves its loading settings, throttle 1 and the menu's
    // thread count, for those of play.
    EXPECT_EQ(Loader().GetThrottle(), 2);
    EXPECT_EQ(Loader().GetNumThreads(), 4);
    EXPECT_EQ(RenderScript(), "");

    // Seven quarter seconds make 1.75 and the eighth reaches exactly 2.0. The wait counts
    // application time, not the clamped step of GetFrameStep: at 0.033 a frame, eight frames would
    // give only 0.264 seconds.
    for (int i = 0; i < 7; ++i)
        Frame(0.25);
    EXPECT_EQ(game->GetState(), GS_LOADING);  // 1.75 s
    Frame(0.25);
    EXPECT_EQ(game->GetState(), GS_GAME);
    // One of the two increments matches what a scene load adds by itself, as the last test of the
    // fixture shows.
    EXPECT_EQ(game->GameSessionID, session + 2);
    EXPECT_EQ(Application::Instance()->GetTimeFactor(), 1.0f);
    EXPECT_FALSE(GamePhysics::IsPaused());
    EXPECT_FALSE(game->IsPaused());
    EXPECT_EQ(game->GetPlayerCount(), 1);
    EXPECT_EQ(game->GetSlot(0).creatureType, kFirstPlayerType);
}

TEST_F(GameSession, WithTimeStoppedTheLoadingStateNeverEnds)
{
    LoadUntilTheWaitBegins();
    // The clock still advances ten seconds below, five times the wait, yet the countdown must not
    // lose anything because application time is multiplied by 0.
    Application::Instance()->SetTimeFactor(0.0f);
    for (int i = 0; i < 20; ++i)
        Frame(0.5);
    EXPECT_EQ(game->GetState(), GS_LOADING);
    EXPECT_EQ(game->GetLoadingWait(), Game::kLoadingWaitSeconds);
}

TEST_F(GameSession, AFadeToTheMenuSwitchesAtFullBlackAndClearsAfterwards)
{
    LoadUntilTheWaitBegins();
    // One long frame uses up the whole wait.
    Frame(2.0);
    ASSERT_EQ(game->GetState(), GS_GAME);
    // State 1 is GS_MENU. The 2.0 seconds cover the whole fade: one second to black, one second
    // back to clear. State takes the target at once, while GetState follows after the middle.
    Run("gGame.SetState(1, 2.0)");
    EXPECT_EQ(game->State, GS_MENU);
    EXPECT_EQ(game->GetState(), GS_GAME);
    for (int i = 0; i < 4; ++i)
        Frame(0.25);
    EXPECT_EQ(game->GetState(), GS_GAME);  // 1.0 s: full black, not yet past the middle
    EXPECT_EQ(game->GetGUI()->GetFadeColor().w, 1.0f);
    EXPECT_TRUE(Evaluate("FinalizeRuns").IsVoid());
    // At 1.25 seconds the middle is passed: the state switches, the script's finalizer has run
    // once and the picture is still partly dark.
    Frame(0.25);
    EXPECT_EQ(game->GetState(), GS_MENU);
    EXPECT_EQ(Evaluate("FinalizeRuns").ToInt(), 1);
    EXPECT_GT(game->GetGUI()->GetFadeColor().w, 0.0f);
    for (int i = 0; i < 3; ++i)
        Frame(0.25);
    EXPECT_EQ(game->GetGUI()->GetFadeColor().w, 0.0f);  // 2.0 s: clear
    EXPECT_EQ(game->GetState(), GS_MENU);
}

TEST_F(GameSession, DirectStateChangesAndIgnoredValues)
{
    Run("gGame.SetState(5)");
    EXPECT_EQ(game->GetState(), GS_GAME);
    EXPECT_FALSE(game->IsPaused());
    // Refused values are tried through the method and through the attribute. State must read
    // GS_GAME afterwards too, so a refused 9 does not linger in the attribute.
    for (const char* ignored : {"gGame.SetState(7)", "gGame.SetState(-1)", "gGame.State = 9"}) {
        Run(ignored);
        EXPECT_EQ(game->GetState(), GS_GAME) << ignored;
        EXPECT_EQ(game->State, GS_GAME) << ignored;
    }
    // The GUI's list of shown states would grow if changing to the current state entered it a
    // second time.
    const std::size_t shown = game->GetGUI()->GetShownStates().size();
    game->ChangeState(GS_GAME);
    EXPECT_EQ(game->GetGUI()->GetShownStates().size(), shown);
    EXPECT_FALSE(game->IsPaused());
    Run("gGame.State = 1");
    EXPECT_EQ(game->GetState(), GS_MENU);
}

TEST_F(GameSession, TheFrameStepIsClampedToOneThirtiethOfASecondAndABit)
{
    // 0.1 is cut to the limit itself, hence the exact comparison. 0.02 lies below it and passes
    // through clock arithmetic, hence the tolerant one.
    Frame(0.1);
    EXPECT_EQ(game->GetFrameStep(), 0.033f);
    Frame(0.02);
    EXPECT_FLOAT_EQ(game->GetFrameStep(), 0.02f);
}

TEST_F(GameSession, EscapePausesOnlyInPlayAndOnlyWhenNotPaused)
{
    PressEscape();
    EXPECT_FALSE(game->GetGUI()->IsPauseScreenShown());  // GS_MENU
    Run("gGame.SetState(5)");
    PressEscape();
    EXPECT_TRUE(game->IsPaused());
    EXPECT_TRUE(GamePhysics::IsPaused());
    EXPECT_EQ(Application::Instance()->GetTimeFactor(), 0.0f);
    EXPECT_TRUE(game->GetGUI()->IsPauseScreenShown());
    PressEscape();
    EXPECT_TRUE(game->IsPaused());  // Escape does not unpause
    // Clearing the attribute is what ends the pause, and it brings the time factor back from 0 to
    // 1.
    Run("gGame.Paused = false");
    EXPECT_FALSE(game->IsPaused());
    EXPECT_EQ(Application::Instance()->GetTimeFactor(), 1.0f);
}

TEST_F(GameSession, TheCursorIsHiddenInPlayUnlessThePauseScreenIsShown)
{
    Application& app = *Application::Instance();
    ASSERT_NE(dynamic_cast<TalvexApp*>(&app), nullptr);
    // The cursor follows the state during a frame, so each change needs one before the check.
    // PressEscape brings its own two.
    Frame(0.01);
    EXPECT_TRUE(app.IsCursorShown());
    Run("gGame.SetState(5)");
    Frame(0.01);
    EXPECT_FALSE(app.IsCursorShown());
    PressEscape();
    EXPECT_TRUE(app.IsCursorShown());
}

TEST_F(GameSession, SavingRenumbersTheRegisteredGameActorsAndLoadingRestartsTheIds)
{
    const std::string folder = std::string(BUILD_ROOT) + "/base/scenes";
    // Remembers whether this test created the folder, so that the cleanup leaves a folder that was
    // already there.
    const bool made = mkdir(folder.c_str(), 0755) == 0;
    std::vector<GameActor*> actors;
    for (int32_t id : {40, 0, 7}) {
        auto* actor = GetPlugin<GameActor>();
        actor->NetworkID = id;
        Map::RegisterGameActor(actor);
        actors.push_back(actor);
    }
    NetworkManager& network = *NetworkManager::Instance();
    // Set past the highest id in use, so that the 4 expected after saving can only come from the
    // renumbering.
    network.SetNextNetworkID(41);
    MainScene().Save("renumbered.scene");
    // Ids are dealt from 1 in order of registration, not of the old ids: 40 becomes 1, 0 becomes 2
    // and 7 becomes 3. Lookup follows the new ids, so 40 finds nothing.
    for (std::size_t i = 0; i < actors.size(); ++i) {
        EXPECT_EQ(actors[i]->NetworkID, int32_t(i + 1));
        EXPECT_EQ(Map::GetGameActor(int32_t(i + 1)), actors[i]);
    }
    EXPECT_EQ(network.GetNextNetworkID(), 4u);
    EXPECT_EQ(Map::GetGameActor(40), nullptr);
    EXPECT_EQ(Map::GetGameActors(), actors);
    for (GameActor* actor : actors) {
        Map::UnregisterGameActor(actor);
        actor->Delete();
    }
    std::remove((folder + "/renumbered.scene").c_str());
    if (made)
        rmdir(folder.c_str());

    const int32_t session = game->GameSessionID;
    MainScene().Load("test.scene", true);
    EXPECT_EQ(network.GetNextNetworkID(), 1u);
    EXPECT_EQ(game->GameSessionID, session + 1);
}
