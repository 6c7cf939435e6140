#include "game/world/WorldRegistrations.h"

#include "engine/runtime/Plugins.h"
#include "engine/runtime/StartupRegistration.h"
#include "game/world/Map.h"

using namespace Tessaly;

void AddWorldRegistrations(StartupRegistration& registration)
{
    registration.Add({RegistrationGroup::Game, GameSlot::MapClasses, "Scene", &RegisterClass<Map>});
}
