// The whole program's plug-in tree for the benchmarks that play the sample level: started on the
// recording device with SDL's dummy drivers and the driven frame clock, and taken down again.
#pragma once
#include "bench/BenchFolder.h"
#include "bench/DrivenFrames.h"
#include "bench/RecordingRenderer.h"
#include "bench/TreeStop.h"
#include "engine/runtime/app/EntryPoint.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/script/ScriptManager.h"
#include "game/ProgramRegistrations.h"
#include "game/mapobjects/Objective.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "game/players/PlayerSlot.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/MenuInput.h"
#include "game/session/Game.h"
#include "platform/Environment.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ProgramTree {

// `registerMore`, when given, registers more classes (or replacements of the program's) once the
// program's own are in.
inline Tessaly::Plugins* Start(void (*registerMore)(Tessaly::Plugins* root) = nullptr)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!platform::ReadEnvironment("TESSALY_RENDER_DEVICE"))
        platform::OverrideEnvironment("TESSALY_RENDER_DEVICE", "recording");
    Tessaly::Timer::SetCounterSource(&DrivenFrames::DrivenCounter);
    auto* root = new Tessaly::Plugins();
    Tessaly::StartupRegistration registration;
    AddProgramRegistrations(registration, "");
    registration.RegisterEnginePlugins(root);
    registration.RegisterGamePlugins(root, "");
    if (registerMore)
        registerMore(root);
    Tessaly::BuildTypeCompatibilityTable();
    root->PreInit();
    root->Start();
    root->onAllPluginsInit();
    return root;
}

// Prints why the benchmark cannot run, removes the temporary folders it made and ends it with exit
// code 1 (at once: the tree is left as it is).
[[noreturn]] inline void Fail(const char* what)
{
    std::printf("%s\n", what);
    RemoveBenchFoldersLeft();
    std::fflush(stdout);
    std::_Exit(1);
}

// The tree started in the build folder `buildRoot`, whose "base" holds the packs, on the recording
// device that RecordingRenderer keeps. Without the main pack there is nothing to measure: the game's
// fonts, menus and levels would be missing and the frames would draw less.
inline Tessaly::Plugins* StartInBuildFolder(const char* buildRoot)
{
    if (chdir(buildRoot) != 0)
        Fail("cannot enter the build folder");
    struct stat pack {};
    if (::stat("base/data.pak", &pack) != 0 || !S_ISREG(pack.st_mode))
        Fail("the build folder holds no base/data.pak (the target tessaly_data builds it): nothing measured");
    platform::gpu::SetRenderDeviceFactory(&RecordingRenderer::MakeDevice);
    return Start();
}

// Frames of 1 ms until the game's start script has run (its globals are readable); false when it
// never does within the frames' time limit or there is no script manager.
inline bool StartScriptRan(Tessaly::Plugins* root)
{
    Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance();
    return scripts && DrivenFrames::FramesUntil(root, 0.001, [&] {
               return scripts->Evaluate("KILL_COMBO_TIME", nullptr).ToFloat() > 0.0f;
           });
}

// Frames of 1/60 s until the main menu rests on its main page (intro over, no change pending) with
// its scene loaded: until then each page change loads the menu's scene afresh, which deletes what
// a benchmark has put in it (on a loaded machine that change can fall in any later frame). False
// when it never does within the frames' time limit.
inline bool MenuSettled(Tessaly::Plugins* root, Tessaly::GUIMainMenu& menu)
{
    Tessaly::SceneManager* scenes = Tessaly::SceneManager::Instance();
    return scenes && DrivenFrames::FramesUntil(root, 1.0 / 60.0, [&] {
               const Tessaly::Scene* scene = scenes->GetCurrentScene();
               return menu.GetState() == MMS_MENU && menu.GetNextState() == MMS_MENU &&
                      !IsPlayingIntro(menu.GetPageObject(0)) && scene && !scene->IsLoading() &&
                      scene->GetSceneName() == Tessaly::GUIMainMenu::kMenuScene;
           });
}

// The local player and players in the other three slots (network ids 900-903 where one is missing),
// invulnerable and standing where place(slot) says; an empty list when any is missing.
inline std::vector<Player*> FourPlayers(Tessaly::Plugins* root, Game& game, Tessaly::Vector3 (*place)(int slot))
{
    std::vector<Player*> players;
    if (!DrivenFrames::FramesUntil(root, 0.02, [&] { return game.GetSlot(game.GetLocalSlotIndex()).GetPlayer(); }))
        return players;
    for (int slot = 0; slot < 4; ++slot) {
        if (!game.GetSlot(slot).GetPlayer()) {
            SpawnData data;
            data.networkId = 900 + slot;
            game.SpawnPlayer(slot, data);
        }
        Player* player = game.GetSlot(slot).GetPlayer();
        if (!player)
            return {};
        player->Invulnerable = true;
        player->SetPosition(place(slot));
        players.push_back(player);
    }
    return players;
}

// A new object of the key named `name` in the current scene with the network id, entered by one
// frame of 0.25 s.
template <typename T>
T* Enter(Tessaly::Plugins* root, const char* name, int32_t networkId)
{
    T* object = dynamic_cast<T*>(Tessaly::Plugins::CreateByTypeKey(T::StaticTypeKey()));
    if (!object)
        Fail("an object of the scene could not be made");
    object->SetName(EngineString(name));
    object->NetworkID = networkId;
    Tessaly::SceneManager::Instance()->GetCurrentScene()->AddObject(object);
    DrivenFrames::Frame(root, 0.25);
    return object;
}

// The objective becomes the objective system's whole selection (chosen offline, in a cooperative
// game) and is enabled; the level's own objectives (the mission level has three) are unregistered
// first.
inline void SelectObjective(Objective& objective)
{
    ObjectiveSystem& objectives = *ObjectiveSystem::Instance();
    for (Objective* other : objectives.GetRegistered())
        if (other != &objective)
            objectives.UnregisterObjective(other);
    objectives.SelectObjectives();
    if (objectives.GetSelection().size() != 1 || objectives.GetSelection()[0] != &objective)
        Fail("the objective was not selected");
    objective.SetState("Enabled", true);
}

inline void Stop(Tessaly::Plugins* root)
{
    StopTree(root);
    Tessaly::Timer::SetCounterSource(nullptr);
}

} // namespace ProgramTree
