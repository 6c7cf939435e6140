/*
 * Builds a complete plug-in tree for each physics test and takes it down afterwards. SetUp
 * registers the classes, runs the root through its start-up calls and keeps the physics manager
 * that MakeBody and Frame use. MakeActor puts its actors into one list, which Frame updates after
 * the manager has stepped and TearDown releases before the tree stops.
 */
#include "PhysicsTestSupport.h"

#include "engine/model/ModelRegistrations.h"
#include "engine/physics/PhysicsRegistrations.h"
#include "engine/resource/EntityRegistrations.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceRegistrations.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"

#include <string>
#include <unistd.h>

using namespace Tessaly;

namespace PhysicsTest {

void PhysicsTree::SetUp()
{
    // The file system takes "base" under the current folder.
    const std::string base = TESSALY_SAMPLE_BASE;
    ASSERT_EQ(chdir(base.substr(0, base.rfind('/')).c_str()), 0);
    // The value is static and outlives a test, so a changed frame time would otherwise carry over
    // into the next one.
    frameSeconds = 1.0 / 60.0;
    Resource::SetFrameTimeSource(&PhysicsTree::FrameTime);
    root = new Plugins();
    StartupRegistration registration;
    AddResourceRegistrations(registration);
    AddEntityRegistrations(registration);
    AddModelRegistrations(registration);
    AddPhysicsRegistrations(registration);
    registration.RegisterEnginePlugins(root);
    registration.RegisterGamePlugins(root, "");
    if (withTaskHost)
        taskHost = RegisterPlugin<TaskHostRenderer>(root);
    BuildTypeCompatibilityTable();
    root->PreInit();
    root->Start();
    root->onAllPluginsInit();
    physics = PhysicManagerBullet::Instance();
    ASSERT_NE(physics, nullptr);
}

void PhysicsTree::TearDown()
{
    for (Actor* actor : actors_) {
        actor->OnRemoveFromScene();
        actor->Release();
    }
    root->Stop();
    root->Uninit();
    root->onAllPluginsUninit();
    root->Delete();
    Resource::SetFrameTimeSource(nullptr);
}

Actor* PhysicsTree::MakeActor(const Vector3& position)
{
    auto* actor = static_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
    // This reference belongs to the test and is paired with the Release in TearDown.
    actor->AddRef();
    actor->SetPosition(position);
    actor->UpdateTransform();
    actor->OnAddToScene();
    actors_.push_back(actor);
    return actor;
}

PhysicBody* PhysicsTree::MakeBody(const char* name)
{
    // The manager looks the name up first, so tests wanting separate bodies need separate names.
    return static_cast<PhysicBody*>(physics->GetOrCreate("PhysicBody", name));
}

PhysicBodyBulletInstance* PhysicsTree::Attach(Actor* actor, PhysicBody* body, int slot)
{
    // Answers null when the slot holds some other kind of instance.
    return dynamic_cast<PhysicBodyBulletInstance*>(AttachResource(actor, body, slot));
}

PluginNode* PhysicsTree::AttachResource(Actor* actor, Resource* resource, int slot)
{
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(resource)), actor, "Resource", slot);
    // An entity steps its instances once a load has marked it; these actors are never loaded.
    actor->MarkDirty();
    return actor->Resource[slot];
}

void PhysicsTree::Frame()
{
    physics->Update();
    for (Actor* actor : actors_)
        actor->Update();
}

} // namespace PhysicsTest
