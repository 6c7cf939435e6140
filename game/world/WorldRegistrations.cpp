#include "game/world/WorldRegistrations.h"

#include "engine/runtime/Plugins.h"
#include "engine/runtime/StartupRegistration.h"
#include "game/core/Character.h"
#include "game/render/EffectEntity.h"
#include "game/world/Map.h"

using namespace Tessaly;

void AddWorldRegistrations(StartupRegistration& registration)
{
    const RegistrationGroup game = RegistrationGroup::Game;
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<Map>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<Character>});
    registration.Add({game, GameSlot::MapClasses, "Scene", &RegisterClass<EffectEntity>});
    registration.Add({game, GameSlot::ParticleClasses, nullptr, &RegisterClass<EffectEntityTemplate>});
    registration.Add({game, GameSlot::ParticleClasses, nullptr, &RegisterClass<EffectEntityTemplateInstance>});
}
