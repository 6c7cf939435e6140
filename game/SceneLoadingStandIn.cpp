/*
 * Starts loading one scene into the manager's main scene on the first update, then logs what the
 * load has produced. Update calls Begin once and Report from then on; Report goes quiet after
 * three logged frames with no load in flight. The file name is a mutex-guarded global that Begin
 * reads once, so SetSceneFile has an effect only before the first update.
 */
#include "SceneLoadingStandIn.h"

#include "engine/resource/Camera.h"
#include "engine/resource/Entity.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/Format.h"
#include "engine/runtime/Log.h"
#include "engine/runtime/Plugins.h"

#include <mutex>

using namespace Tessaly;

namespace {

std::mutex g_fileLock;
std::string g_sceneFile = "test.scene";

constexpr int kReportedFrames = 3;

std::string SceneFile()
{
    // Returns a copy made under the lock, so the caller can use the name without holding the
    // mutex.
    std::lock_guard<std::mutex> lock(g_fileLock);
    return g_sceneFile;
}

} // namespace

void SceneLoadingStandIn::SetSceneFile(const std::string& file)
{
    std::lock_guard<std::mutex> lock(g_fileLock);
    g_sceneFile = file;
}

void SceneLoadingStandIn::Update()
{
    if (!started_) {
        started_ = true;
        Begin();
        return;
    }
    Report();
}

void SceneLoadingStandIn::Begin()
{
    SceneManager* manager = SceneManager::Instance();
    Scene* scene = manager ? manager->GetMainScene() : nullptr;
    if (!scene)
        return;
    auto* camera = GetPlugin<Camera>();
    if (camera) {
        scene->SetCamera(camera);
        camera_ = camera;
    }
    const std::string file = SceneFile();
    TESSALY_LOG_INFO("Loading scene %s", file.c_str());
    scene->Load(file.c_str(), false);
}

void SceneLoadingStandIn::Report()
{
    SceneManager* manager = SceneManager::Instance();
    Scene* scene = manager ? manager->GetMainScene() : nullptr;
    if (!scene || reported_ >= kReportedFrames)
        return;
    const bool loading = Plugins::Root()->LoadsInFlight() > 0;
    std::string names;
    std::string mover = "none";
    for (Entity* object : scene->GetObjects()) {
        names += names.empty() ? "" : ", ";
        names += object->GetName().c_str();
        if (object->GetName() == "Mover")
            mover = Format("%g", object->Pos.x);
        if (object->GetName() == "Stamped")
            names += object->IsActive() ? " (active)" : " (inactive)";
    }
    TESSALY_LOG_INFO("Scene %s: loading %d; objects: %s; Mover x %s", scene->GetSceneName().c_str(), int(loading),
                     names.c_str(), mover.c_str());
    // Frames with a load in flight are logged but not counted; the count then goes 0, 1, 2, and at
    // 3 the check above returns early.
    if (!loading)
        ++reported_;
}

void SceneLoadingStandIn::Uninit()
{
    if (camera_)
        camera_->Delete();
    // Cleared so that a second Uninit does not delete the camera again.
    camera_ = nullptr;
    PluginNode::Uninit();
}
