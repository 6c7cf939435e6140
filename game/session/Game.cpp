/*
 * Runs the session as a state machine driven once a frame by Update, and owns what the states
 * share: the player slots, cameras, screens, loader settings and clocks. A change goes through
 * ChangeState at once, or through RequestState and FadeTick at mid-fade; both run LeaveState, then
 * EnterState, and only then store currentState_. Loading is a chain of conditions polled by
 * LoadingTick: resources idle, physics on and idle, terrain ready, then a timed wait that ends by
 * spawning the local player or, in a network game, by reporting to the host. Set-up and teardown
 * depend on order, because cameras, screens and players are reached through plain pointers.
 */
#include "game/session/Game.h"
#include "platform/Environment.h"

#include "engine/audio/Sound.h"
#include "engine/audio/SoundManager.h"
#include "engine/render/Renderer.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/resource/SceneTree.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/input/KeyState.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/ai/AIManager.h"
#include "game/combat/ShootManager.h"
#include "game/combat/Weapon.h"
#include "game/render/EffectEntityTemplate.h"
#include "game/combat/WeaponManager.h"
#include "game/mapobjects/Checkpoint.h"
#include "game/online/AchievementsManager.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "game/screens/GUIInGame.h"
#include "game/screens/GUILoading.h"
#include "game/screens/GUITextures.h"
#include "game/screens/LocalisedTexts.h"
#include "game/screens/GameGUI.h"
#include "game/session/GamePhysics.h"
#include "game/settings/Config.h"
#include "game/world/CameraPath.h"
#include "game/world/GameCameras.h"
#include "game/world/Map.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "platform/KeyCodes.h"

#include <algorithm>
#include <cstdlib>

using namespace Tessaly;

namespace {

ProcessInstance<Game> g_game;
// Kept outside the object so that the static KillComboTime can answer without a Game. It stays at
// 3 seconds until the script global gives a number.
float g_killComboTime = 3.0f;

constexpr float kCameraHeight = 20.0f;
// Positional sounds fade slowly with distance in the game's large levels.
constexpr float kSoundRolloff = 0.2f;
constexpr const char* kMenuMusic = "audio/music/00_menus_RUN_LOW.ogg";
// SetLoaderThreads applies this cap to whatever count it is given.
constexpr int32_t kMaxLoaderThreads = 8;
// Milliseconds the loader pauses between two items while a level loads. From the start of the
// loading wait kPlayPauseMs and kPlayLoaderThreads take over, and they stay in force during play.
constexpr int32_t kLoadingPauseMs = 1;
constexpr int32_t kPlayPauseMs = 2;
constexpr int32_t kPlayLoaderThreads = 4;

// The menu music's idle time starts again (a loaded music stays loaded) and it is stopped like every
// other sound when the state changes. Its load is not queued here: the loading gate waits for an
// idle loader, and the music's load (with its spare instances) would hold the gate.
void KeepMenuMusicStopped()
{
    SoundManager* sounds = SoundManager::Instance();
    auto* music = sounds ? dynamic_cast<Sound*>(sounds->FindResource(kMenuMusic)) : nullptr;
    if (!music)
        return;
    music->SetIdleTime(0.0f);
    music->Stop();
}

void StopAllSounds()
{
    if (SoundManager* sounds = SoundManager::Instance())
        sounds->StopAll(1.0f);
}

Scene* CurrentScene()
{
    SceneManager* manager = SceneManager::Instance();
    return manager ? manager->GetCurrentScene() : nullptr;
}

void RunScriptNow(const char* text)
{
    if (ScriptManager* scripts = ScriptManager::Instance())
        scripts->RunNow(text, nullptr);
}

void SetRenderScript(const char* name)
{
    if (Renderer* renderer = Renderer::Instance())
        renderer->SetRenderScript(SValue(name));
}

// Without an application the step is 0, so the fade and the loading wait stand still instead of
// running out.
double FrameSeconds()
{
    Application* application = Application::Instance();
    return application ? application->GetDeltaSeconds() : 0.0;
}

} // namespace

Game::Game()
{
    g_game.Set(this);
    Scene = "<none>";
    slots_[0].creatureType = kFirstPlayerType;
    // The pack password comes from the user's setting, never from the program.
    if (Plugins* root = Plugins::Root()) {
        if (auto* files = dynamic_cast<FileSystem*>(PluginNode::FindChild(root, "FileSystem"))) {
            const std::string password = PackPasswordFromEnvironment();
            if (!password.empty())
                files->SetPassword(password.c_str());
        }
    }
    InitLanguageNames(fontCharacters_);
    const auto user = platform::ReadEnvironment("USER");
    playerName_ = PlayerNameFor(user ? user->c_str() : nullptr);
}

// The limit counts bytes of the converted font text, not of the UTF-8 input. The fallback name is
// used as it stands, without conversion.
std::string Game::PlayerNameFor(const char* user) const
{
    std::string name = user && *user ? Utf8ToFontText(user) : std::string("Player");
    if (name.size() > kMaxPlayerName)
        name.resize(kMaxPlayerName);
    return name;
}

Game::~Game()
{
    for (PlayerSlot& slot : slots_)
        slot.ReleasePlayer();
    g_game.Clear(this);
}

Game* Game::Instance()
{
    return g_game.Get();
}

float Game::KillComboTime()
{
    return g_killComboTime;
}

void Game::onAllPluginsInit()
{
    gui_ = std::make_unique<GameGUI>();
    gui_->CreateScreens();
    CreateCameras();
    GamePhysics::SetEnabled(true);
    MakeGameCameraActive();
    // Only the height changes; x and z stay where the camera was created.
    if (camera_)
        camera_->SetPosition(Vector3{camera_->Pos.x, kCameraHeight, camera_->Pos.z});
    if (SoundManager* sounds = SoundManager::Instance())
        Scriptable::SetAttributeValue(SValue(kSoundRolloff), sounds, "RolloffFactor", 0);
    GamePhysics::SetMultiThreaded(true);
    Config* config = Config::Instance();
    if (config)
        config->Load();
    // State defaults to GS_MENU while currentState_ is still GS_NONE, so this call normally enters
    // the menu and the SetStateValue below finds nothing to change. If State was set to GS_NONE,
    // it is SetStateValue that enters the menu.
    if (State != GS_NONE)
        ChangeState(GS_MENU);
    // Set after Load, so it overrides a value read from the settings. The first running Update
    // reads it to decide on the precache.
    if (config)
        config->UsePrecache = true;
    SetStateValue(SValue(int32_t(GS_MENU)), 0);
    running_ = true;
    RunScriptNow("RunScript('start')");
    WeaponManager* weapons = WeaponManager::Instance();
    Weapon* defaultWeapon = weapons ? weapons->FindWeaponByName("Desert_Eagle") : nullptr;
    defaultWeaponId_ = defaultWeapon ? defaultWeapon->GetWeaponId() : -1;
}

// Once running_ is set a further call changes nothing, so the player count and the user record are
// not reset in the middle of a session.
void Game::Start()
{
    if (running_)
        return;
    PluginNode::Start();
    // Every clock of the game follows the frame step: below its rate the whole game (weapons,
    // actions, physics, AI, scripts' sleeps) slows together instead of taking long steps.
    if (Application* application = Application::Instance())
        application->SetLongestStep(kMaxFrameStepMicroseconds);
    playerCount_ = 0;
    ReadUserData();
    // No per-game counter block is zeroed here: the game keeps none.
}

// The order matters: slots and screens let go first, then path instances, paths and cameras, and
// the base class comes last. The user record is written while this object is still whole.
void Game::Uninit()
{
    // The players go with their scene; the slots let them go before the tree is taken down.
    for (PlayerSlot& slot : slots_)
        slot.ReleasePlayer();
    if (gui_)
        gui_->DestroyScreens();
    gui_.reset();
    // The instances before the paths they play and the ultra camera node they sit in.
    DeleteCameraPathInstances();
    cameraPaths_.clear();
    DeleteCameras();
    WriteUserData();
    EffectEntityTemplate::ClearPrototypes();
    PluginNode::Uninit();
}

// GetPlugin may give null for any of the three, so the rest of the code tests each pointer before
// using it. DeleteCameras is the counterpart that deletes the nodes and clears the pointers.
void Game::CreateCameras()
{
    camera_ = GetPlugin<GameCamera>();
    cameraNode_ = GetPlugin<Tessaly::GameCameraNode>();
    ultraCameraNode_ = GetPlugin<Tessaly::UltraCameraNode>();
    if (camera_)
        camera_->SetName("GameCam");
    if (cameraNode_) {
        cameraNode_->SetName("GameCameraNode");
        cameraNode_->KeepPlayersWithin = true;
        cameraNode_->UsePartyDistance = true;
        cameraNode_->GameAreaSize = 0.7f;
    }
    if (ultraCameraNode_)
        ultraCameraNode_->SetName("UltraCameraNode");
}

void Game::DeleteCameras()
{
    // The scene must drop the game camera before the node is deleted, or it would keep a dangling
    // pointer. Another camera set in the scene is left alone.
    if (Tessaly::Scene* scene = CurrentScene(); scene && camera_ && scene->GetCamera() == camera_)
        scene->SetCamera(nullptr);
    // The casts give the list one element type; three different pointer types could not form it.
    for (PluginNode* node : {static_cast<PluginNode*>(camera_), static_cast<PluginNode*>(cameraNode_),
                             static_cast<PluginNode*>(ultraCameraNode_)})
        if (node)
            node->Delete();
    camera_ = nullptr;
    cameraNode_ = nullptr;
    ultraCameraNode_ = nullptr;
}

void Game::MakeGameCameraActive()
{
    Tessaly::Scene* scene = CurrentScene();
    if (scene && camera_)
        scene->SetCamera(camera_);
}

// A missing global or a value that is no number leaves the last window in force, so a script error
// does not turn combos off.
void Game::ReadKillComboTime()
{
    ScriptManager* scripts = ScriptManager::Instance();
    if (!scripts)
        return;
    const SValue value = scripts->Evaluate("KILL_COMBO_TIME", nullptr);
    if (value.Type() == TYPE_FLOAT || value.Type() == TYPE_INT)
        g_killComboTime = value.ToFloat();
}

void Game::Update()
{
    // Read even before the game runs; everything after the running_ test waits for
    // onAllPluginsInit.
    ReadKillComboTime();
    if (!running_)
        return;
    // One attempt only: the flag is cleared even when the precache is switched off or there is no
    // configuration, so turning the setting on later has no effect in this session. The prototypes
    // are built after the load requests have been made.
    if (precachePending_) {
        Config* config = Config::Instance();
        if (config && config->UsePrecache) {
            Precache();
            EffectEntityTemplate::BuildPrototypes();
        }
        precachePending_ = false;
    }
    EnsureLevelEntity();
    if (gui_)
        gui_->Update();
    // A frame of 0.05 s gives a frameStep_ of 0.033. The fade and the loading wait read
    // FrameSeconds themselves, so this cap does not apply to them.
    frameStep_ = std::min(float(FrameSeconds()), kMaxFrameStep);
    StateTick();
    // The test also protects FadeTick's division by the duration. ChangeState zeroes the duration,
    // so an immediate change made in StateTick cancels a running fade before it is stepped.
    if (fadeDuration_ > 0.0f)
        FadeTick();
    // In a network game without a live local player nobody else runs the game camera's step.
    if (IsNetworkGame() && camera_ && !slots_[localSlotIndex_ & 7].GetPlayer())
        camera_->UpdateCamera();
}

void Game::EnsureLevelEntity()
{
    // A current level (its entity took the name "Map" as it became current): nothing to look for.
    if (Map::GetCurrentMap())
        return;
    Tessaly::Scene* scene = CurrentScene();
    SceneManager* scenes = SceneManager::Instance();
    const ResourceLoader* loader = ResourceLoader::Instance();
    // While anything is still loading, the scene's own level entity may yet appear; creating an
    // empty one now could leave two.
    if (!scene || !scenes || scene->IsLoading() || (loader && !loader->IsLoaderIdle()))
        return;
    if (scene->FindObject("Map"))
        return;
    if (auto* map = dynamic_cast<Map*>(scenes->CreateMap("")))
        map->MarkMadeEmpty();
}

void Game::StateTick()
{
    Input* input = Input::Instance();
    const bool escape = input && (input->GetKeyState(platform::KEY_ESCAPE) & KeyState::kPressed) != 0;
    // This tests the attribute State, which a fade sets at once, so Escape no longer pauses when
    // the game is already fading to the menu.
    if (escape && State != GS_MENU && !Paused && gui_)
        gui_->SetPaused(true);
    // Taken before the per-state steps, so once the mission end has left GS_GAME the rest of this
    // tick does no play work. The result is copied and both flags are cleared first, so the
    // request is handled once.
    if (missionEndRequest_) {
        const bool won = missionEndWon_ != 0;
        missionEndRequest_ = 0;
        missionEndWon_ = 0;
        EndMission(won);
    }
    if (currentState_ == GS_GAME) {
        // Whole microseconds are added, so the clock that respawn deadlines are compared with
        // gathers no rounding error.
        if (Application* application = Application::Instance())
            gameClock_ += application->GetDeltaMicroseconds();
        TrackParty();
        RespawnTick();
        enemyScreenReport_.Tick(*this, float(FrameSeconds()));
    }
    if (currentState_ == GS_LOADING)
        LoadingTick();
}

// Called every frame of GS_LOADING; each return means "try again next frame". Nothing here blocks,
// so the loading screen goes on updating.
void Game::LoadingTick()
{
    Tessaly::Scene* scene = CurrentScene();
    ResourceLoader* loader = ResourceLoader::Instance();
    if ((scene && scene->IsLoading()) || (loader && !loader->IsLoaderIdle()))
        return;
    // EnterLoading switched physics off for the load. It comes back on here, and the frame ends so
    // that the idle and terrain tests below first run a frame later.
    if (!GamePhysics::IsEnabled()) {
        GamePhysics::SetEnabled(true);
        return;
    }
    // A pending GS_GAME means a fade into play is already under way, so the wait must not start or
    // finish a second change.
    if (!GamePhysics::IsIdle() || !LevelReady() || pendingState_ == GS_GAME)
        return;
    // Zero means the wait has not begun, which is why EnterLoading resets it and why
    // BeginLoadingWait must set a positive value. From 2.0 it counts down by the frame's seconds.
    if (loadingWait_ == 0.0f) {
        BeginLoadingWait();
        return;
    }
    loadingWait_ -= float(FrameSeconds());
    if (loadingWait_ <= 0.0f) {
        loadingWait_ = 0.0f;
        EndLoadingWait();
    }
}

bool Game::LevelReady() const
{
    // Without a level entity the level counts as ready.
    Tessaly::Map* map = Tessaly::Map::GetCurrentMap();
    Tessaly::QuorlHeightmap* terrain = map ? map->GetTerrain() : nullptr;
    return !map || !terrain || terrain->physicBodyReady;
}

void Game::BeginLoadingWait()
{
    loadingWait_ = kLoadingWaitSeconds;
    // The cameras look down on a point where a player of this mode may appear.
    const Vector3 spawn = ChooseSpawnPosition();
    const Vector3 above{spawn.x, spawn.y + kCameraHeight, spawn.z};
    if (camera_) {
        camera_->SetBlendFactor(1.0f);
        camera_->PlaceAbove(above);
        camera_->UpdateViewMatrix();
    }
    if (cameraNode_)
        cameraNode_->SetPosition(above);
    // A scene may bring its own camera; that one is moved to the same point, while the game camera
    // was placed above.
    if (Tessaly::Scene* scene = CurrentScene(); scene && scene->GetCamera() && scene->GetCamera() != camera_)
        scene->GetCamera()->SetPosition(above);
    if (Tessaly::Scene* scene = CurrentScene(); scene && scene->GetSceneTree())
        scene->GetSceneTree()->Begin();
    RunScriptNow("LoadSceneScript()");
    SetLoaderThreads(kPlayLoaderThreads, kPlayPauseMs);
    SetRenderScript("");
}

void Game::EndLoadingWait()
{
    // A network game creates no player here: SetLocalPlayer later receives the id and slot the
    // host chose.
    if (IsNetworkGame()) {
        // The host starts the game once every player has loaded: this machine tells it so.
        ChangeState(GS_WAITING_FOR_GAME);
        if (NetworkManager* network = NetworkManager::Instance())
            network->SendGameEvent(NetworkManager::CLIENT_LOADED, 0);
        return;
    }
    SpawnData data;
    data.inputDevice = kKeyboardDevice;
    data.playerType = localPlayerType_;
    data.team = 1;
    data.modelVariation = 0;
    data.lives = IsSurvivalMode() ? 1 : 3;
    const Vector3 spawn = ChooseSpawnPosition();
    data.position[0] = spawn.x;
    data.position[1] = spawn.y;
    data.position[2] = spawn.z;
    // The player must exist before the change to GS_GAME, because entering it counts the occupied
    // slots and keeps that number as the players at the start.
    localPlayerNetworkId_ = SpawnPlayer(0, data);
    localSlotIndex_ = 0;
    ChangeState(GS_GAME);
}

Vector3 Game::ChooseSpawnPosition()
{
    // The class, not the attribute of the same name.
    const ::Checkpoint* checkpoint = ::Checkpoint::ChooseRespawnCheckpoint();
    return checkpoint ? checkpoint->GetSpawnPosition() : Vector3{0.0f, 0.0f, 0.0f};
}

// Steps a fade to black and back. With a 2 s fade the states switch on the first frame with less
// than 1 s left, and the rest of the time brings the picture back.
void Game::FadeTick()
{
    fadeRemaining_ -= float(FrameSeconds());
    const float ratio = fadeRemaining_ / fadeDuration_;
    // Tested before the end of the fade, so even one long frame that jumps from ratio 0.6 to below
    // 0 still switches states before the fade is cleared.
    if (ratio < 0.5f && currentState_ != pendingState_) {
        const int32_t next = pendingState_;
        LeaveState(currentState_.load(), next);
        EnterState(next);
        currentState_ = next;
    }
    if (ratio > 0.0f) {
        // The alpha rises from 0 at ratio 1 to 1 at ratio 0.5, then falls again: ratio 0.75 gives
        // 1 - 0.25 x 2 = 0.5, and ratio 0.25 also gives 0.5.
        const float alpha = ratio > 0.5f ? 1.0f - (ratio - 0.5f) * 2.0f : ratio * 2.0f;
        if (gui_)
            gui_->SetFadeColor(Vector4{0.0f, 0.0f, 0.0f, alpha});
        return;
    }
    if (gui_)
        gui_->SetFadeColor(Vector4{0.0f, 0.0f, 0.0f, 0.0f});
    fadeDuration_ = 0.0f;
    fadeRemaining_ = 0.0f;
}

const char* Game::StateName(int32_t state)
{
    // Indexed by the state's value, so the names must keep the order of the state constants, and a
    // state added after GS_HIGH_SCORES needs both a name and a wider range test.
    static const char* const names[] = {"GS_NONE",    "GS_MENU", "GS_WAITING_FOR_GAME", "GS_CONNECTING",
                                        "GS_LOADING", "GS_GAME", "GS_HIGH_SCORES"};
    return state >= GS_NONE && state <= GS_HIGH_SCORES ? names[state] : "?";
}

// Does no range check; RequestState and SetStateValue check before calling.
void Game::ChangeState(int32_t state)
{
    if (state == currentState_)
        return;
    TESSALY_LOG_INFO("Game state %s", StateName(state));
    // Written directly: the callbacks would change state again and stop time.
    State = state;
    fadeDuration_ = 0.0f;
    fadeRemaining_ = 0.0f;
    // Play stays paused through the change. Entering GS_GAME clears this in BeginPlay, so it must
    // be set before EnterState runs.
    Paused = true;
    pendingState_ = state;
    LeaveState(currentState_.load(), state);
    EnterState(state);
    // Stored last: while the leave and enter steps run, GetState still answers the old state and
    // GetPendingState the new one.
    currentState_ = state;
}

void Game::RequestState(int32_t state, float fadeSeconds)
{
    if (state < GS_NONE || state > GS_HIGH_SCORES)
        return;
    if (fadeSeconds <= 0.0f) {
        ChangeState(state);
        return;
    }
    // Asking for the current state starts no fade, and one already running towards another state
    // goes on.
    if (state == currentState_)
        return;
    pendingState_ = state;
    fadeDuration_ = fadeSeconds;
    fadeRemaining_ = fadeSeconds;
    // The attribute shows the target from the start of the fade, while currentState_ keeps the old
    // state, and its per-frame work, until the darkest point.
    State = state;
}

void Game::SetStateValue(const SValue& value, int)
{
    const int32_t state = value.ToInt();
    if (state >= GS_NONE && state <= GS_HIGH_SCORES)
        ChangeState(state);
}

void Game::SetPausedValue(const SValue& value, int)
{
    if (gui_)
        gui_->SetPaused(value.ToBool());
    else
        Paused = value.ToBool();
}

void Game::SetSceneName(const char* name)
{
    Scene = name ? name : "";
}

// The screens are shown last, so they find the new state already prepared, such as the loading
// texts set by EnterLoading. States without a case of their own only stop the sounds and change
// screens.
void Game::EnterState(int32_t state)
{
    KeepMenuMusicStopped();
    StopAllSounds();
    switch (state) {
    case GS_NONE: SetRenderScript(""); break;
    case GS_MENU: EnterMenu(); break;
    case GS_LOADING: EnterLoading(); break;
    case GS_GAME: EnterGame(); break;
    default: break;
    }
    if (gui_)
        gui_->ShowScreensForState(state);
}

void Game::LeaveState(int32_t state, int32_t next)
{
    StopAllSounds();
    // The screens drop the chat with the next state.
    if (state == GS_GAME)
        LeaveGame(next);
}

void Game::EnterMenu()
{
    SetRenderScript("Render/Loading");
    if (gui_)
        gui_->ZeroPauseTimeStamp();
    if (camera_) {
        camera_->Reset();
        camera_->SetCamera("GameCameraNode", 0.0f);
    }
    if (Tessaly::Scene* scene = CurrentScene())
        scene->Clear();
    // Two processors give 4 threads; 16 give 32, cut to 8. The -1 leaves the loader's pause as it
    // is.
    SetLoaderThreads(2 * ProcessorCount(), -1);
}

void Game::EnterLoading()
{
    loadingWait_ = 0.0f;
    ResetPlayerSlots();
    SetLoadingTexts();
    // Physics is paused as well as disabled: LoadingTick enables it again to let the level settle,
    // but it stays paused until EnterGame.
    GamePhysics::SetPaused(true);
    GamePhysics::SetEnabled(false);
    if (camera_) {
        camera_->Reset();
        camera_->SetPosition(Vector3{0.0f, kCameraHeight, 0.0f});
        MakeGameCameraActive();
    }
    // The thread count stays as whoever started the load set it (the menu's match settings); only
    // the pause between two items is the loading state's.
    if (ResourceLoader* loader = ResourceLoader::Instance())
        loader->SetThrottle(kLoadingPauseMs);
    SetRenderScript("Render/Loading");
    ResetParty();
    if (Scene.Length() > 0) {
        if (Tessaly::Scene* scene = CurrentScene()) {
            const std::string file = std::string(Scene.c_str()) + ".scene";
            // The menu's own scene may still be loading: the scene would refuse the mission's.
            scene->WaitForLoad();
            scene->Load(file.c_str(), false);
        }
    }
}

// The first entry with exactly the scene's name wins. The fallback index may lie outside an empty
// list, so SetLoadingTexts checks it before using the entry.
int32_t Game::LoadingMapIndex() const
{
    for (std::size_t i = 0; i < maps_.size(); ++i)
        if (maps_[i].name == Scene.c_str())
            return int32_t(i);
    return mapIndex_;
}

void Game::SetLoadingTexts()
{
    GUILoading* loading = gui_ ? gui_->GetLoadingScreen() : nullptr;
    if (!loading)
        return;
    const int32_t index = LoadingMapIndex();
    // A scene that is no entry of the map list (a script's own level) has no loading picture.
    const bool listed = index >= 0 && std::size_t(index) < maps_.size();
    loading->SetTexts(listed ? GetGUITexture(Format("gui/maps/%s_loading.png", maps_[std::size_t(index)].name.c_str()))
                             : nullptr,
                      GetMapName(index), GetMapDescription(index));
}

void Game::EnterGame()
{
    gameClock_ = 0;
    BeginPlay();
    GamePhysics::SetPaused(false);
    if (Application* application = Application::Instance()) {
        application->SetTimeFactor(1.0f);
        application->RestartStepSequence();
    }
    // Path instances left from earlier play must not go on driving the ultra camera node in the
    // new mission.
    DeleteCameraPathInstances();
    if (gui_ && gui_->GetInGameOverlay())
        gui_->GetInGameOverlay()->ResetInGameOverlay();
}

void Game::LeaveGame(int32_t next)
{
    // Going to GS_NONE leaves the players alone; any other target kills those in slots 0-3. This
    // happens while currentState_ is still GS_GAME.
    if (next != GS_NONE) {
        TESSALY_LOG_INFO("%s", "Killing remainning players ... =S");
        for (int slot = 0; slot < kPlayerSlots; ++slot)
            if (Player* player = slots_[slot].GetPlayer())
                player->Kill();
    }
    ResetParty();
    if (ShootManager* shots = ShootManager::Instance())
        shots->Reset();
    gameClock_ = 0;
    // Runs last, so the script finds the shots, the party record and the game clock already reset.
    RunScriptNow("FinalizeLua()");
}

void Game::BeginPlay()
{
    ++GameSessionID;
    if (AIManager* ai = AIManager::Instance())
        ai->Enabled = true;
    NetworkManager* network = NetworkManager::Instance();
    // In a network game a missing network manager counts as not being the host, so the machine is
    // treated as a client. The value is fixed here for the whole of play.
    onlineClient_ = uint8_t(IsNetworkGame() && !(network && network->IsHost()));
    CountPlayers();
    // Kept apart from playerCount_, which is recounted as play goes on.
    playersAtStart_ = playerCount_;
    if (playerCount_ == 4) {
        if (auto* achievements = GetPlugin<AchievementsManager>())
            achievements->OnFullHouseStart();
    }
    if (Tessaly::Map* map = Tessaly::Map::GetCurrentMap())
        map->ReloadScripts();
    GamePhysics::SetEnabled(true);
    MakeGameCameraActive();
    Paused = false;
}

int32_t Game::ProcessorCount() const
{
    Application* application = Application::Instance();
    return application ? int32_t(application->GetProcessorCount()) : 1;
}

// The count is only capped from above, so callers must pass at least 1. A negative pause means
// "keep the current one"; 0 is passed on as a real value.
void Game::SetLoaderThreads(int32_t count, int32_t pauseMs)
{
    ResourceLoader* loader = ResourceLoader::Instance();
    if (!loader)
        return;
    loader->SetNumThreadsCB(SValue(std::min(count, kMaxLoaderThreads)), 0);
    if (pauseMs >= 0)
        loader->SetThrottle(pauseMs);
}
