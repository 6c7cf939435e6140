// Shared support of the physics tests: a plug-in tree with the resource classes, entities and
// scenes, meshes and the physics back end, reading the sample packs of the build (so the body
// descriptions of "resources/Physic.xml" are there), with a fixed frame time; entities made in
// code carrying body instances; a body double that records what the manager asks of it.
#pragma once
#include "engine/physics/PhysicBodyBullet.h"
#include "engine/physics/PhysicManagerBullet.h"
#include "engine/resource/Actor.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/threads/RendererTaskList.h"
#include "engine/runtime/threads/RenderTaskHost.h"


#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace PhysicsTest {

// Records the manager's calls; `manager` (when given) is asked whether it is enabled.
class RecordingBody : public Tessaly::IPhysicBody {
public:
    void SetInWorld(bool inWorld) override
    {
        calls.push_back(inWorld ? "in" : "out");
        inWorld_ = inWorld;
    }
    bool IsInWorld() const override { return inWorld_; }
    void AfterStep() override { ++afterSteps; }

    std::vector<std::string> calls;
    int afterSteps = 0;

private:
    bool inWorld_ = false;
};

// A renderer that only hosts render tasks; the test wakes and joins them.
class TaskHostRenderer : public Tessaly::PluginNode, public Tessaly::IRenderTaskHost {
    TESSALY_CLASS_AS(TaskHostRenderer, "Renderer")

public:
    int GetNodeKind() const override { return Tessaly::KIND_PLUGIN; }
    bool AddRenderTask(Tessaly::IRendererTask* task) override { return tasks.AddRenderTask(task); }
    bool RemoveRenderTask(Tessaly::IRendererTask* task) override { return tasks.RemoveRenderTask(task); }
    void Uninit() override
    {
        tasks.RemoveAll();
        PluginNode::Uninit();
    }
    Tessaly::RendererTaskList tasks;
};

class PhysicsTree : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The frame delta every frame reads, in seconds.
    static inline double frameSeconds = 1.0 / 60.0;
    static double FrameTime() { return frameSeconds; }

    // A new actor at `position`, in no scene but marked as in one, held until the end of the test.
    Tessaly::Actor* MakeActor(const Tessaly::Vector3& position);
    // A body description made in code (dynamic unit box unless changed by the caller).
    Tessaly::PhysicBody* MakeBody(const char* name);
    // Binds an instance of `body` into the actor's resource slot and answers it.
    Tessaly::PhysicBodyBulletInstance* Attach(Tessaly::Actor* actor, Tessaly::PhysicBody* body, int slot = 0);
    // The same for any description (a character controller, a ghost ...): the bound instance.
    Tessaly::PluginNode* AttachResource(Tessaly::Actor* actor, Tessaly::Resource* resource, int slot = 0);
    // One frame: the manager's Update, then every held actor's.
    void Frame();

    // Set before SetUp: a task-hosting renderer is registered.
    bool withTaskHost = false;
    Tessaly::Plugins* root = nullptr;
    Tessaly::PhysicManagerBullet* physics = nullptr;
    TaskHostRenderer* taskHost = nullptr;

private:
    std::vector<Tessaly::Actor*> actors_;
};

} // namespace PhysicsTest
