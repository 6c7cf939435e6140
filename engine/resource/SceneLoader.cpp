/*
 * Reads the top-level elements of a scene file for a scene, gathering the entities they make and
 * asking them to load in batches. A quit request or a cancel is looked for after each element. The
 * last batch is handed over before the scene is told that the loader has finished.
 */
#include "engine/resource/SceneLoader.h"

#include "engine/resource/IXML.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/resource/Scene.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/text/Format.h"

namespace Tessaly {

SceneLoader::SceneLoader(const char* fileName, Scene* scene) : m_fileName(fileName ? fileName : ""), m_scene(scene)
{
    // Held until the destructor, so the scene outlives this loader.
    m_scene->AddRef();
}

SceneLoader::~SceneLoader()
{
    m_scene->Release();
}

bool SceneLoader::StopRequested()
{
    Application* application = Application::Instance();
    if (application && application->IsQuitRequested())
        return true;
    ResourceLoader* loader = ResourceLoader::Instance();
    return loader && loader->IsCancelled(this);
}

bool SceneLoader::onLoad()
{
    if (IXML* xml = IXML::Instance()) {
        std::vector<Entity*> loads;
        loads.reserve(kLoadBatch);
        xml->ReadTopLevelNodes(std::string(Format("scenes/%s", m_fileName.c_str())).c_str(),
                               [this, &loads](IXMLElement* element) {
                                   if (m_scene->ReadTopLevelElement(element, &loads) == Scene::ElementResult::Invalid)
                                       TESSALY_LOG_ERROR_AT("Tessaly::SceneLoader::onLoad(48)", "%s", "Invalid object");
                                   if (loads.size() >= kLoadBatch)
                                       Scene::LoadTogether(loads);
                                   return !StopRequested();
                               });
        // Hands over the remainder below kLoadBatch, also after a stop, because LoadTogether drops
        // the reference each listed object holds.
        Scene::LoadTogether(loads);
    } else {
        TESSALY_LOG_ERROR("No XML service to read the scene %s", m_fileName.c_str());
    }
    // Reached without an XML service too: the scene ends a load once its loader reports here, so a
    // failed read must report as well.
    m_scene->SetFinishedLoader(this);
    return ILoadable::onLoad();
}

} // namespace Tessaly
