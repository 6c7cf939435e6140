// Shared support of the scene tests: an entity that counts its ticks, stops and deletions, one that
// asks the application to quit when the tenth of its kind is made, one that clears its scene in its
// per-frame step, one that sets the camera's near plane in it, one that adds objects as it enters,
// a small grid partition, a physics manager double, and a fixture with a file system over a
// temporary tree, the XML service, the scene manager and its main scene.
#pragma once
#include "ResourceTestSupport.h"

#include "engine/resource/Camera.h"
#include "engine/resource/Entity.h"
#include "engine/resource/PhysicBodies.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/resource/SceneTree.h"
#include "engine/runtime/app/Application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace SceneTest {

// Always active; counts what the scene does to it.
class Tracked : public Tessaly::Entity {
    TESSALY_CLASS(Tracked)

public:
    void Start() override
    {
        Entity::Start();
        SetActivationType(ACTIVATION_ALWAYS);
    }
    void Tick() override { ++ticks; }
    void Uninit() override
    {
        ++uninits;
        Entity::Uninit();
    }
    // Counts the deletions that end the object, not those handed to the scene.
    void Delete() override
    {
        if (!m_inScene || m_removedFromScene)
            ++deletes;
        Entity::Delete();
    }
    int ticks = 0;
    int uninits = 0;
    int deletes = 0;
};

// Asks the application to quit when the tenth object since ResetCount is constructed.
class QuitRequester : public Tessaly::Entity {
    TESSALY_CLASS(QuitRequester)

public:
    QuitRequester();
    static void ResetCount() { made.store(0); }
    static inline std::atomic<int> made{0};
};

// Counts its live objects, so that a test sees whether one a file made was ever freed.
class Counted : public Tessaly::Entity {
    TESSALY_CLASS(Counted)

public:
    Counted() { ++live; }
    ~Counted() override { --live; }
    static inline std::atomic<int> live{0};
};

// Clears its scene in its per-frame step, as a script that loads another scene does.
class Clearing : public Tracked {
    TESSALY_CLASS(Clearing)

public:
    void Tick() override;
};

// Once armed, sets the near plane of its scene's camera to `plane` in its per-frame step, as an
// object moving the camera in the middle of a scene's pass does.
class PlaneSetter : public Tracked {
    TESSALY_CLASS(PlaneSetter)

public:
    void Tick() override;
    bool armed = false;
    Tessaly::Vector4 plane{};
};

// As it enters its scene, adds `fromHere` to it on its own thread, as an entering object's script
// does, and `fromAnother` on a thread of its own, joined before it goes on, as a loader does.
class Spawning : public Tracked {
    TESSALY_CLASS(Spawning)

public:
    void OnAddToScene() override;
    Tessaly::Entity* fromHere = nullptr;
    Tessaly::Entity* fromAnother = nullptr;
};

// Four cells, cell 1 not visible; an entity's cell is its x position.
class GridTree : public Tessaly::SceneTree {
    TESSALY_CLASS_AS(GridTree, "SceneTree")

public:
    GridTree()
    {
        m_cellCount = 4;
        m_visibility = {1, 0, 1, 1};
    }
    void UpdateEntities(std::vector<Tessaly::Entity*>& entities) override;
};

class PhysicsDouble : public Tessaly::PluginNode, public Tessaly::IPhysicBodies {
    TESSALY_CLASS_AS(PhysicsDouble, "PhysicManager")

public:
    int GetNodeKind() const override { return Tessaly::KIND_PLUGIN; }
    void RemoveAllBodies() override { ++removals; }
    int removals = 0;
};

class SceneFixture : public ResourceTest::FileSystemTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new started object of the key, held by the test until the end (deleted there with endHeldObjects).
    template <typename T>
    T* Make(const char* name, const char* key = T::StaticTypeKey())
    {
        T* object = static_cast<T*>(Tessaly::Plugins::CreateByTypeKey(key));
        object->SetName(EngineString(name));
        object->AddRef();
        held_.push_back(object);
        return object;
    }
    // Registers further classes (entity classes under `sceneNode`) before the registration closes.
    virtual void RegisterMore(Tessaly::PluginNode* sceneNode) { (void)sceneNode; }
    // The names of the live objects in list order.
    std::vector<std::string> Names();
    // A scene file of the given object elements under "scenes/<name>".
    void WriteScene(const std::string& name, const std::string& elements);
    // True when a recorded log line contains `part`.
    bool Logged(const std::string& part) { return log.CountContaining(part) > 0; }
    static std::string Element(const char* type, const char* name, const std::string& more = "");

    bool withLoader = false;
    bool withGrid = false;
    bool withApplication = false;
    // Deletes the objects of Make at the end unless the scene or the test ended them, so that
    // their creation references do not outlive the tree. Off by default: some tests hand their
    // objects to holders that let go of a reference they never took.
    bool endHeldObjects = false;
    Tessaly::ResourceLoader* loader = nullptr;
    Tessaly::Application* application = nullptr;
    Tessaly::SceneManager* manager = nullptr;
    Tessaly::Scene* scene = nullptr;
    PhysicsDouble* physics = nullptr;
    ResourceTest::LogRecorder log;

private:
    std::vector<Tessaly::PluginNode*> held_;
};

} // namespace SceneTest
