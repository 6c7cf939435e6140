#include "engine/resource/EntityRegistrations.h"

#include "engine/resource/Actor.h"
#include "engine/resource/EntityTemplate.h"
#include "engine/runtime/Plugins.h"
#include "engine/runtime/StartupRegistration.h"

namespace Tessaly {

void AddEntityRegistrations(StartupRegistration& registration)
{
    // Entity and Actor belong below the "Scene" node; until scenes exist they hang from the root.
    registration.Add({RegistrationGroup::Engine, EngineSlot::Entity, nullptr, &RegisterClass<Entity>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::Actor, nullptr, &RegisterClass<Actor>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::EntityTemplateManager, nullptr,
                      &RegisterClass<EntityTemplateManager>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::ActorTemplate, "EntityTemplateManager",
                      &RegisterClass<ActorTemplate>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::ActorTemplateInstance, "EntityTemplateManager",
                      &RegisterClass<ActorTemplateInstance>});
}

} // namespace Tessaly
