// The background job of an asynchronous scene load: a loader thread runs its onLoad, which reads
// "scenes/<name>" and queues every entity of the file on the scene; the scene's update that sees
// it loaded deletes it and ends the load. Made only by Scene::Load; not a registered class.
#pragma once
#include "engine/resource/ILoadable.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Tessaly {

class Scene;

class SceneLoader : public ILoadable {
    TESSALY_ABSTRACT_CLASS_AS(SceneLoader, "SceneLoader")

public:
    // Elements read between two queueings of their objects' loads: one hold of the loader's queue
    // lock and one wake-up for these many, not one each (a thread woken per object cost a large
    // scene's load a tenth of its time), while the first objects still start loading early.
    static constexpr std::size_t kLoadBatch = 64;

    // Holds a reference to the scene until it is destroyed, so that the scene outlives the read.
    SceneLoader(const char* fileName, Scene* scene);
    ~SceneLoader() override;

    // Reads the file element by element, stopping after the current element once the application
    // is asked to quit or this load is cancelled; then tells the scene it has finished.
    bool onLoad() override;
    const std::string& GetFileName() const { return m_fileName; }

private:
    bool StopRequested();

    std::string m_fileName;
    Scene* m_scene;
};

} // namespace Tessaly
