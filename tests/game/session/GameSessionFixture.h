// The game session test harness: the program's own tree over the sample packs of the build
// folder, run frame by frame with a driven clock; shared by the session, player and hit tests.
#pragma once

#include "engine/model/SkinModelInstanceCal.h"
#include "engine/model/SkinModelManager.h"
#include "engine/audio/SoundManager.h"
#include "engine/audio/SoundPA.h"
#include "engine/gui/GUIRect.h"
#include "engine/physics/CollisionGroups.h"
#include "engine/physics/PhysicCharacter.h"
#include "engine/physics/PhysicManagerBullet.h"
#include "engine/physics/PhysicRigidBody.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextureManager.h"
#include "engine/resource/Entity.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/EntryPoint.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionsManager.h"
#include "game/actions/ActionWords.h"
#include "game/actions/CameraEventListener.h"
#include "game/ai/AIController.h"
#include "game/ai/AIManager.h"
#include "game/ai/NavigationGrid.h"
#include "game/characters/Character.h"
#include "game/characters/GameActor.h"
#include "game/combat/ShootManager.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/combat/WeaponManager.h"
#include "game/online/AchievementsManager.h"
#include "game/online/NetworkManager.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"
#include "game/players/PlayerInput.h"
#include "game/ProgramRegistrations.h"
#include "game/render/EffectEntity.h"
#include "game/render/EffectEntityTemplate.h"
#include "game/render/RendererTalvex.h"
#include "game/screens/GUIFullscreenRect.h"
#include "game/screens/GUIModalPopup.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameGUI.h"
#include "game/screens/VideoPlayer.h"
#include "game/session/Game.h"
#include "game/session/GamePhysics.h"
#include "game/session/TalvexApp.h"
#include "game/settings/Config.h"
#include "game/world/GameCameras.h"
#include "game/world/Map.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "platform/GamePad.h"
#include "platform/KeyCodes.h"
#include "platform/WindowMessage.h"
#include "tests/game/online/NetworkPeer.h"
#include "tests/support/AchievementStats.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaitUntil.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace Tessaly;


inline std::atomic<uint64_t> g_now{1000000};

// OpenAL Soft chooses its output once, at the process's first call: every session of the process
// plays on its silent output, so that sounds get voices whichever test runs first.
inline const TestSupport::StartEnvironment g_silentOpenAl{{"ALSOFT_DRIVERS", "null"}};

inline uint64_t DrivenCounter()
{
    return g_now.load();
}

// Writes the user's settings into `folder`: a window of width x height, and the language when
// `language` is not negative; grass off with `grass` false.
inline void WriteWindowSettings(const std::string& folder, int width, int height, int language = -1,
                                bool grass = true)
{
    std::filesystem::create_directories(folder);
    std::ofstream file(folder + "config.xml");
    file << "<Links />\n<Attributes>\n"
         << "  <Attribute Name=\"Width\" Val=\"" << width << "\" />\n"
         << "  <Attribute Name=\"Height\" Val=\"" << height << "\" />\n"
         << "  <Attribute Name=\"FullScreen\" Val=\"false\" />\n";
    if (language >= 0)
        file << "  <Attribute Name=\"Language\" Val=\"" << language << "\" />\n";
    if (!grass)
        file << "  <Attribute Name=\"EnableGrass\" Val=\"false\" />\n";
    file << "</Attributes>\n";
}

class GameSession : public testing::Test {
protected:
    // Runs once the session's settings folder is set, before the tree starts: a test's own files
    // (such as the online key the tree will sign in with) go there.
    virtual void PrepareDataHome() {}
    void SetUp() override
    {
        environment_.Set("TESSALY_RENDER_DEVICE", DeviceKind());
        // The user's settings folder lies in a temporary folder of its own.
        char dataHome[] = "/tmp/tessaly-settings-XXXXXX";
        ASSERT_NE(mkdtemp(dataHome), nullptr);
        dataHome_ = dataHome;
        environment_.Set("XDG_DATA_HOME", dataHome_);
        WriteSettings(dataHome_ + "/Vyx/");
        PrepareDataHome();
        // The file system takes "base" under the current folder: the build's packs.
        ASSERT_EQ(chdir(RunFolder().c_str()), 0);
        Timer::SetCounterSource(&DrivenCounter);
        // The intro video plays on the driven clock too.
        VideoPlayer::SetClock([] { return g_now.load() / 1000; });
        root = new Plugins();
        StartupRegistration registration;
        AddProgramRegistrations(registration, CommandLine());
        registration.RegisterEnginePlugins(root);
        registration.RegisterGamePlugins(root, CommandLine());
        RegisterMore();
        BuildTypeCompatibilityTable();
        root->PreInit();
        root->Start();
        // The loader's stop still drains the queue and waits for each thread to end, but without
        // the program's half-second pause before that wait: every test of a session ends with it.
        if (ResourceLoader* loader = ResourceLoader::Instance())
            loader->SetStopTimings(ResourceLoader::kStopDrainLimitMs, 0);
        // The session's tests reach a time in frames of any length (0.05 s, a second): the game's
        // bound on a frame's step is lifted, its value kept for the test that checks it.
        if (Application* application = Application::Instance()) {
            startLongestStep = application->GetLongestStep();
            application->SetLongestStep(0);
        }
        root->onAllPluginsInit();
        game = Game::Instance();
        ASSERT_NE(game, nullptr);
        // The menu leaves its intro once the loads are done, a moment that depends on the machine,
        // and then empties the player slots; it also acts on the keys and pads a test drives. The
        // menu's own tests show it again (`ShowScreensForState(GS_MENU)`).
        DetachTheMainMenu();
    }
    void TearDown() override
    {
        peer_.reset();
        VideoPlayer::Global().Close();
        VideoPlayer::SetClock(nullptr);
        root->Stop();
        root->Uninit();
        root->onAllPluginsUninit();
        ShutDownJobs(root);
        root->Delete();
        Timer::SetCounterSource(nullptr);
        AfterShutdown(dataHome_ + "/Vyx/");
        std::filesystem::remove_all(dataHome_);
    }
    // The peer that gives the network manager its role, made on first use (signing the manager in
    // to the test process's online service); gone before the tree.
    static TestSupport::NetworkPeer& Peer()
    {
        if (!peer_)
            peer_ = std::make_unique<TestSupport::NetworkPeer>(*NetworkManager::Instance());
        return *peer_;
    }
    // "Stat/Progress/Campaign" of the achievements manager (-1 when the resource file has none).
    static int32_t CampaignProgress()
    {
        return TestSupport::IntStat(*AchievementsManager::Instance(), "Stat/Progress/Campaign");
    }
    // The folder the tree runs in, whose "base" folder it reads: the build's.
    virtual std::string RunFolder() const { return BUILD_ROOT; }
    // The render device the session draws on: "recording", or "gl" (EGL surfaceless headless).
    virtual const char* DeviceKind() const { return "recording"; }
    // The program's command line as the registration reads it ("-nosound" and the like); empty here.
    virtual const char* CommandLine() const { return ""; }
    // Writes the user's settings into the settings folder before the tree starts; none here.
    virtual void WriteSettings(const std::string& folder) { (void)folder; }
    // Looks at the settings folder after the tree is gone, before the folder is removed.
    virtual void AfterShutdown(const std::string& folder) { (void)folder; }
    // Registers classes the program does not register yet, before the registration closes.
    virtual void RegisterMore() {}

    // One frame that takes `seconds` of the clock.
    void Frame(double seconds)
    {
        g_now += uint64_t(seconds * 1000000.0 + 0.5);
        root->Update();
        // A peer in the session answers the manager's pings, frame by frame, as a live one does.
        if (peer_)
            peer_->AnswerPings();
    }
    // Short frames until the condition holds. It gives up once `frameWaitBoundMs` of real time
    // and `frameWaitGameSeconds` of the clock have both passed: a loaded machine stretches a wait
    // for something timed in game time in real time only, and a wait for a loader thread in game
    // time only.
    template <typename Condition>
    bool FramesUntil(Condition condition, double step = 0.001)
    {
        const uint64_t clockStart = g_now.load();
        const auto frame = [&] {
            Frame(step);
            return condition();
        };
        if (TestSupport::WaitUntil(frame, frameWaitBoundMs))
            return true;
        while (g_now.load() - clockStart < uint64_t(frameWaitGameSeconds * 1000000.0))
            if (frame())
                return true;
        return false;
    }
    // Frames of `step` seconds until the condition holds or `limit` seconds of the clock have
    // passed: a wait for something timed in game time, which a slow machine stretches in wall
    // time only.
    template <typename Condition>
    bool GameSecondsUntil(Condition condition, double limit, double step = 0.05)
    {
        for (double passed = 0.0; passed < limit; passed += step) {
            if (condition())
                return true;
            Frame(step);
        }
        return condition();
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
    static int32_t MenuThreads()
    {
        return std::min(2 * int32_t(Application::Instance()->GetProcessorCount()), 8);
    }
    // The start script has run (its globals are readable).
    bool StartScriptRan() { return FramesUntil([] { return Evaluate("KILL_COMBO_TIME").ToFloat() == 3.5f; }); }
    // From "gGame.Load('test')" to the first frame of the 2-second wait.
    void LoadUntilTheWaitBegins(const char* load = "gGame.Load('test')")
    {
        ASSERT_TRUE(StartScriptRan());
        Run(load);
        ASSERT_TRUE(FramesUntil([] { return GamePhysics::IsEnabled(); }));  // the first ready frame
        // The next frame that finds the scene and the loader idle begins the wait.
        ASSERT_TRUE(FramesUntil([this] { return game->GetLoadingWait() > 0.0f; }));
        ASSERT_EQ(game->GetLoadingWait(), Game::kLoadingWaitSeconds);
    }
    // Loads the sample level and runs short frames until play begins: the loader takes one paused
    // item per thread and frame of the driven clock, and the terrain builds on a loader thread in
    // real time. `step` is the clock's step per frame.
    void PlayTheSampleLevel(double step = 0.02)
    {
        LoadUntilTheWaitBegins("gGame.Load('testlevel')");
        ASSERT_TRUE(FramesUntil([this] { return game->GetState() == GS_GAME; }, step));
    }
    // The level `scene` in play with the local player in it, as the host of a started network
    // game: the peer (Peer()) has loaded the level and plays no part in it, and receives what the
    // manager replicates in play. A test that sets the game type to offline afterwards plays alone
    // while the manager still sends.
    void HostAsLocalPlayer(int32_t mode, const char* scene = "test")
    {
        ASSERT_TRUE(StartScriptRan());
        game->GameMode = mode;
        Peer().Host();
        NetworkManager::ClientInfo* record = NetworkManager::Instance()->FindClient(Peer().PeerId());
        ASSERT_NE(record, nullptr);
        record->loadState = kLoadedState;
        record->inGame = false;
        game->SetSceneName(scene);
        NetworkManager::Instance()->StartGame();
        ASSERT_TRUE(FramesUntil([this] { return game->GetState() == GS_GAME; }, 0.02));
        ASSERT_TRUE(FramesUntil([this] { return Map::GetGameActor(game->GetLocalPlayerNetworkID()) != nullptr; }));
        Peer().Received();
    }
    // A table record's load state once its machine has loaded the level.
    static constexpr int32_t kLoadedState = 4;
    // Frames of 0.25 s until the loading wait ends; the application time they took. The wait may
    // stand still in frames where the scene's objects keep the loader busy (in real time), so the
    // frames are bounded as FramesUntil bounds them rather than by their count.
    double PlayUntilTheWaitEnds()
    {
        double elapsed = 0.0;
        float before = game->GetLoadingWait();
        EXPECT_TRUE(FramesUntil(
            [&] {
                elapsed += 0.25;
                if (game->GetState() == GS_GAME) {
                    EXPECT_EQ(before, 0.25f);
                }
                before = game->GetLoadingWait();
                return game->GetState() != GS_LOADING;
            },
            0.25));
        EXPECT_EQ(game->GetState(), GS_GAME);
        return elapsed;
    }
    // The main scene saved as "scenes/<name>" in the build's base folder: the text written; the
    // file (and a folder made for it) is removed again.
    static std::string SaveMainScene(const std::string& name)
    {
        const std::string folder = std::string(BUILD_ROOT) + "/base/scenes";
        const bool made = mkdir(folder.c_str(), 0755) == 0;
        MainScene().Save(name.c_str());
        std::string saved;
        if (FILE* file = std::fopen((folder + "/" + name).c_str(), "rb")) {
            char buffer[4096];
            for (size_t read; (read = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
                saved.append(buffer, read);
            std::fclose(file);
        }
        std::remove((folder + "/" + name).c_str());
        if (made)
            rmdir(folder.c_str());
        return saved;
    }
    // Takes the game's main menu off the screen (every session starts so).
    void DetachTheMainMenu()
    {
        if (GameGUI* gui = game->GetGUI(); gui && gui->GetMainMenu() && gui->GetMainMenu()->GetParent())
            gui->GetMainMenu()->GetParent()->RemoveChild(gui->GetMainMenu());
    }
    static uint32_t WindowId() { return Application::Instance()->GetWindow()->Id(); }
    // A key event through the application's event pump.
    static void PushKey(SDL_Keycode key, SDL_Scancode code, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = WindowId();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = code;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // The left mouse button's event at (x, y) through the application's event pump.
    static void PushButton(int x, int y, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = WindowId();
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // Escape pressed for one frame, then released.
    void PressEscape()
    {
        platform::WindowMessage message;
        message.type = platform::WindowMessageType::KeyDown;
        message.key = platform::KEY_ESCAPE;
        Input::Instance()->HandleMessage(Application::Instance()->GetWindow(), message);
        Frame(0.01);
        message.type = platform::WindowMessageType::KeyUp;
        Input::Instance()->HandleMessage(Application::Instance()->GetWindow(), message);
        Frame(0.01);
    }

    Plugins* root = nullptr;
    Game* game = nullptr;
    // The application's longest step as the tree's start left it (the fixture then lifts it).
    int64_t startLongestStep = 0;
    std::string dataHome_;
    // The session's render device and settings folder, as the code under test reads them.
    TestSupport::ScopedVariable environment_;
    static inline std::unique_ptr<TestSupport::NetworkPeer> peer_;
    // How long FramesUntil waits in real time, and at least in game time, before it gives up.
    uint32_t frameWaitBoundMs = TestSupport::kWaitBoundMs;
    double frameWaitGameSeconds = 3.0;
};

// The session started with the player's settings: Polish, in an 800 x 600 window.
class GameSessionWithSettings : public GameSession {
protected:
    void WriteSettings(const std::string& folder) override { WriteWindowSettings(folder, 800, 600, 1); }
};

// The session with players: loads "test" in a mode and plays until the local player is in the
// scene; deaths as the player's death routine runs them.
class GamePlayers : public GameSession {
protected:
    Player* LocalPlayer() { return game->GetSlot(game->GetLocalSlotIndex()).GetPlayer(); }
    // From the menu to play with the local player taken in by the scene.
    void PlayAsLocalPlayer(int32_t mode)
    {
        game->GameMode = mode;
        LoadUntilTheWaitBegins();
        PlayUntilTheWaitEnds();
        ASSERT_TRUE(FramesUntil([this] { return Map::GetGameActor(game->GetLocalPlayerNetworkID()) != nullptr; }));
    }
    // The player dies, then frames run until it has left the level's registry.
    void DieAndLeave(Player* player)
    {
        const int32_t id = player->NetworkID;
        player->OnDie();
        ASSERT_TRUE(FramesUntil([id] { return Map::GetGameActor(id) == nullptr; }));
    }
    // The slot's player spawned from the menu's tree with the given network id.
    Player* Spawn(int slot, int32_t networkId, uint64_t steamId = 0)
    {
        SpawnData data;
        data.networkId = networkId;
        data.steamId = steamId;
        EXPECT_EQ(game->SpawnPlayer(slot, data), networkId);
        return game->GetSlot(slot).GetPlayer();
    }
    static NetworkManager& Network() { return *NetworkManager::Instance(); }
};
