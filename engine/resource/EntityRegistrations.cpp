/*
 * Queues the scene, entity and template classes for start-up by handing one entry per class to the
 * caller's StartupRegistration. An entry joins a group and slot with the name of the parent it
 * belongs below, or null, and a pointer to the RegisterClass instantiation for its type. The
 * function only passes those pointers on and calls none of them itself.
 */
#include "engine/resource/EntityRegistrations.h"

#include "engine/resource/Actor.h"
#include "engine/resource/Camera.h"
#include "engine/resource/EditorCamera.h"
#include "engine/resource/EntityTemplate.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/resource/SceneTree.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"

namespace Tessaly {

void AddEntityRegistrations(StartupRegistration& registration)
{
    // A null third field means no named parent; SceneManager, Scene and EntityTemplateManager are
    // added that way.
    registration.Add({RegistrationGroup::Engine, EngineSlot::SceneManager, nullptr, &RegisterClass<SceneManager>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::Scene, nullptr, &RegisterClass<Scene>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::Entity, "Scene", &RegisterClass<Entity>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::Actor, "Scene", &RegisterClass<Actor>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::Camera, "Scene", &RegisterClass<Camera>});
    // The free-fly camera's prototype, with the camera it derives from (the application, which
    // would register it, lives below the cameras).
    registration.Add({RegistrationGroup::Engine, EngineSlot::Camera, "Scene", &RegisterClass<EditorCamera>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::SceneTree, "Scene", &RegisterClass<SceneTree>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::EntityTemplateManager, nullptr,
                      &RegisterClass<EntityTemplateManager>});
    // The parent is given by name, so the string has to match the parent's registered name. Both
    // parents named here, "Scene" and "EntityTemplateManager", are added before the entries that
    // name them.
    registration.Add({RegistrationGroup::Engine, EngineSlot::ActorTemplate, "EntityTemplateManager",
                      &RegisterClass<ActorTemplate>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::ActorTemplateInstance, "EntityTemplateManager",
                      &RegisterClass<ActorTemplateInstance>});
}

} // namespace Tessaly
