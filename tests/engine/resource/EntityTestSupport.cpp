/*
 * Builds and takes down the plug-in tree that the entity tests run on. SetUp registers the
 * plug-ins under a new root, builds the type table after the last of them and installs the
 * recording scene; StartLoader is a separate call, for tests that set withLoader. TearDown first
 * removes the scene, then deletes the test's objects, and stops the plug-ins before the root goes.
 */
#include "EntityTestSupport.h"

#include "engine/runtime/object/TypeCompatibilityTable.h"

using namespace Tessaly;

namespace EntityTest {

void EntityFixture::SetUp()
{
    root = new Plugins();
    if (withLoader) {
        loader = RegisterPlugin<ResourceLoader>(root);
        loader->OverrideProcessorCount(4);
    }
    RegisterPlugin<Resource>(root);
    RegisterPlugin<ResourceInstance>(root);
    RegisterPlugin<EntityResource>(root);
    RegisterPlugin<EntityResourceInstance>(root);
    RegisterPlugin<Entity>(root);
    RegisterPlugin<Actor>(root);
    RegisterPlugin<CountingEntity>(root);
    templates = RegisterPlugin<EntityTemplateManager>(root);
    RegisterPlugin<ActorTemplate>(templates);
    RegisterPlugin<ActorTemplateInstance>(templates);
    RegisterPlugin<FixedBox>(root);
    RegisterPlugin<MovableInstance>(root);
    RegisterPlugin<RefusedMaster>(root);
    RegisterPlugin<RefusingInstance>(root);
    TypeCompatibilityTable::Build();
    SetEntitySceneHost(&scene);
}

void EntityFixture::StartLoader()
{
    loader->Start();
    Scriptable::SetAttributeValue(SValue(int32_t(8)), loader, "NumThreads", 0);
}

void EntityFixture::TearDown()
{
    SetEntitySceneHost(nullptr);
    for (PluginNode* object : objects_) {
        if (auto* entity = dynamic_cast<Entity*>(object))
            entity->m_inScene = false;  // let the test's entities go without a scene
        if (!object->IsDeleted())
            object->Delete();
    }
    templates->Stop();
    if (loader) {
        loader->Stop();
        loader->onAllPluginsUninit();
    }
    // objects_ still holds its references here, so the pointers stay valid through the Delete
    // calls above.
    for (PluginNode* object : objects_)
        object->Release();
    root->Delete();
}

} // namespace EntityTest
