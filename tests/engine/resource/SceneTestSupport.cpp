/*
 * Builds and tears down the small engine that the scene tests run on, and defines the objects that
 * interfere with a scene from inside its own calls. SetUp registers the plugins chosen by the
 * fixture's flags, then starts the file system, the loader and the manager, whose main scene the
 * helpers and test objects share. TearDown stops the manager before the loader.
 */
#include "SceneTestSupport.h"

#include "engine/resource/Actor.h"
#include "engine/resource/IXML.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"

#include <thread>

using namespace Tessaly;

namespace SceneTest {

QuitRequester::QuitRequester()
{
    // fetch_add gives the count before this object, so only the one that finds 9 requests the
    // quit, even if several threads construct at once.
    if (made.fetch_add(1) + 1 == 10)
        if (Application* app = Application::Instance())
            app->RequestQuit();
}

void Clearing::Tick()
{
    Tracked::Tick();
    SceneManager::Instance()->GetMainScene()->Clear();
}

void PlaneSetter::Tick()
{
    Tracked::Tick();
    if (armed)
        SceneManager::Instance()->GetMainScene()->GetCamera()->Planes[Camera::PLANE_NEAR] = plane;
}

void Spawning::OnAddToScene()
{
    Tracked::OnAddToScene();
    Scene* scene = SceneManager::Instance()->GetMainScene();
    if (fromHere)
        scene->AddObject(fromHere);
    // Joined before returning, so the other thread's add is queued while this object is still
    // entering, and `this` outlives the thread.
    if (fromAnother)
        std::thread([scene, this] { scene->AddObject(fromAnother); }).join();
}

void GridTree::UpdateEntities(std::vector<Entity*>& entities)
{
    // The cell is x with its fraction cut off: 2.0 gives cell 2, 9.0 gives 9. Positions must not
    // be negative, as the conversion to unsigned is undefined from -1 down.
    for (Entity* entity : entities)
        entity->m_sceneCell = uint32_t(entity->Pos.x);
}

void SceneFixture::SetUp()
{
    FileSystemTest::SetUp();
    if (withLoader) {
        loader = RegisterPlugin<ResourceLoader>(root);
        loader->OverrideProcessorCount(4);
    }
    if (withApplication)
        application = RegisterPlugin<Application>(root);
    RegisterPlugin<IXML>(root);
    manager = RegisterPlugin<SceneManager>(root);
    PluginNode* sceneNode = RegisterPlugin<Scene>(root);
    RegisterPlugin<Entity>(sceneNode);
    RegisterPlugin<Actor>(sceneNode);
    RegisterPlugin<Camera>(sceneNode);
    RegisterPlugin<Tracked>(sceneNode);
    RegisterPlugin<QuitRequester>(sceneNode);
    RegisterPlugin<Counted>(sceneNode);
    RegisterPlugin<Clearing>(sceneNode);
    RegisterPlugin<PlaneSetter>(sceneNode);
    RegisterPlugin<Spawning>(sceneNode);
    if (withGrid)
        RegisterPlugin<GridTree>(sceneNode);
    physics = RegisterPlugin<PhysicsDouble>(root);
    RegisterMore(sceneNode);
    // Comes after RegisterMore so that the classes a derived fixture adds are registered too.
    TypeCompatibilityTable::Build();
    StartFileSystem();
    if (loader) {
        loader->Start();
        Scriptable::SetAttributeValue(SValue(int32_t(8)), loader, "NumThreads", 0);
    }
    manager->onAllPluginsInit();
    scene = manager->GetMainScene();
    ASSERT_NE(scene, nullptr);
}

void SceneFixture::TearDown()
{
    // A load may still be running on a loader thread; the manager's stop waits for it, so the
    // loader has to be alive here.
    manager->Stop();
    manager->Uninit();
    if (loader) {
        loader->Stop();
        loader->onAllPluginsUninit();
    }
    // Release comes last because it gives up the test's own reference, after which the object may
    // be gone.
    for (PluginNode* object : held_) {
        if (endHeldObjects && !object->IsDeleted())
            object->Delete();
        object->Release();
    }
    FileSystemTest::TearDown();
}

// Lists live objects in scene order; waiting and volatile ones are left out.
std::vector<std::string> SceneFixture::Names()
{
    std::vector<std::string> names;
    for (Entity* object : scene->GetObjects())
        names.push_back(object->GetName().c_str());
    return names;
}

void SceneFixture::WriteScene(const std::string& name, const std::string& elements)
{
    tree.WriteLoose("scenes/" + name, elements);
}

// Nothing is escaped: `name` must suit an XML attribute, and `more` must be whole elements.
std::string SceneFixture::Element(const char* type, const char* name, const std::string& more)
{
    return std::string("<") + type + "><Att Name=\"TypeName\" Val=\"" + type + "\"/><Att Name=\"Name\" Val=\"" + name +
           "\"/>" + more + "</" + type + ">\n";
}

} // namespace SceneTest
