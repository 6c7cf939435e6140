// The benchmarks that look at the sample level in play: a run of the program's tree in a child
// process of its own (the tree starts once per process), the level played to its first frame of
// play, and the terrain picture's camera. Run from the build folder (the tree reads base/).
#pragma once
#include "bench/BenchFolder.h"
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"

#include "engine/resource/Camera.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/object/SValue.h"
#include "engine/script/ScriptManager.h"
#include "game/session/Game.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <type_traits>

namespace SampleLevelView {

// Frames until the start script ran, then the sample level loaded and played to its first frame
// of play; false when any step never comes.
inline bool Play(Tessaly::Plugins* root)
{
    Game* game = Game::Instance();
    if (!game || !ProgramTree::StartScriptRan(root))
        return false;
    Tessaly::ScriptManager::Instance()->RunNow("gGame.GameMode = 0; gGame.Load('testlevel')", nullptr);
    return DrivenFrames::FramesUntil(root, 0.02, [&] { return game->GetState() == GS_GAME; });
}

// The terrain picture's camera (Fov 45, zNear 0.1, zFar 1000) at (0, 48, -48) looking at the
// origin, made the current scene's; false without a scene or a camera class.
inline bool PlacePictureCamera()
{
    Tessaly::SceneManager* scenes = Tessaly::SceneManager::Instance();
    Tessaly::Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    auto* camera = dynamic_cast<Tessaly::Camera*>(Tessaly::Plugins::CreateByTypeKey("Camera"));
    if (!scene || !camera)
        return false;
    camera->SetName(EngineString("BenchPictureCamera"));
    Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(45.0f), camera, "Fov", 0);
    Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(0.1f), camera, "zNear", 0);
    Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(1000.0f), camera, "zFar", 0);
    const Tessaly::Vector3 eye{0.0f, 48.0f, -48.0f};
    Tessaly::Vector3 view{-eye.x, -eye.y, -eye.z};
    Tessaly::Vector3::Normalize(view);
    Tessaly::Quaternion looking;
    Tessaly::Quaternion::FromDirection(view, looking);
    camera->SetPosition(eye);
    camera->SetRotation(looking);
    scene->AddObject(camera);
    scene->SetCamera(camera);
    return true;
}

// Runs `work` in a child process and answers what it returned; a value-initialised result when the
// child could not run or hand it back. `Result` is a plain record copied through a pipe.
template <typename Result>
Result InChild(Result (*work)())
{
    static_assert(std::is_trivially_copyable_v<Result>);
    Result result{};
    int ends[2];
    if (::pipe(ends) != 0)
        return result;
    // What this process printed so far leaves it now, or the child's first flush prints it again.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        // The parent's folders stay the parent's: a child that gives up removes only its own.
        BenchFoldersLeft().clear();
        const Result done = work();
        const bool written = ::write(ends[1], &done, sizeof done) == ssize_t(sizeof done);
        ::_exit(written ? 0 : 1);
    }
    ::close(ends[1]);
    if (child > 0) {
        if (::read(ends[0], &result, sizeof result) != ssize_t(sizeof result))
            result = Result{};
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    ::close(ends[0]);
    return result;
}

} // namespace SampleLevelView
