/*
 * Adds one engine-group row to the start-up table, pairing the GUI slot with the function that
 * registers GUI.
 */
#include "engine/gui/GUIRegistrations.h"

#include "engine/gui/GUI.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"

namespace Tessaly {

void AddGUIRegistrations(StartupRegistration& registration)
{
    registration.Add({RegistrationGroup::Engine, EngineSlot::GUI, nullptr, &RegisterClass<GUI>});
}

} // namespace Tessaly
