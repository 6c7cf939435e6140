// The scene the object-XML and scene-file fuzz targets read into: a scene manager with its main
// scene, the XML service and the entity classes a scene file names, over the fuzz file system.
#pragma once
#include "FuzzBase.h"

#include "engine/resource/Actor.h"
#include "engine/resource/Camera.h"
#include "engine/resource/Entity.h"
#include "engine/resource/IXML.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"

namespace FuzzBase {

inline Tessaly::Scene& StartScene(std::string& base)
{
    static Tessaly::SceneManager* manager = nullptr;
    base = Start([](Tessaly::Plugins* root) {
        Tessaly::RegisterPlugin<Tessaly::IXML>(root);
        manager = Tessaly::RegisterPlugin<Tessaly::SceneManager>(root);
        Tessaly::PluginNode* scene = Tessaly::RegisterPlugin<Tessaly::Scene>(root);
        Tessaly::RegisterPlugin<Tessaly::Entity>(scene);
        Tessaly::RegisterPlugin<Tessaly::Actor>(scene);
        Tessaly::RegisterPlugin<Tessaly::Camera>(scene);
        Tessaly::TypeCompatibilityTable::Build();
    });
    static bool started = [] {
        manager->onAllPluginsInit();
        return true;
    }();
    (void)started;
    return *manager->GetMainScene();
}

} // namespace FuzzBase
