#include "game/actions/ActionRegistrations.h"

#include "engine/runtime/Plugins.h"
#include "engine/runtime/StartupRegistration.h"
#include "game/actions/ActionsManager.h"

void AddActionRegistrations(Tessaly::StartupRegistration& registration)
{
    registration.Add({Tessaly::RegistrationGroup::Game, Tessaly::GameSlot::ActionsManager, nullptr,
                      &Tessaly::RegisterClass<Actions::ActionsManager>});
}
