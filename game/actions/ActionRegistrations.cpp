/*
 * Hands start-up registration a row in the game group's actions manager slot, whose function
 * registers the manager's class.
 */
#include "game/actions/ActionRegistrations.h"

#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "game/actions/ActionsManager.h"

void AddActionRegistrations(Tessaly::StartupRegistration& registration)
{
    registration.Add({Tessaly::RegistrationGroup::Game, Tessaly::GameSlot::ActionsManager, nullptr,
                      &Tessaly::RegisterClass<Actions::ActionsManager>});
}
