/*
 * Adds one row to the engine group, in the font manager's slot, that registers the class through
 * RegisterClass<FontManager>.
 */
#include "engine/font/FontRegistrations.h"

#include "engine/font/FontManager.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"

namespace Tessaly {

void AddFontRegistrations(StartupRegistration& registration)
{
    registration.Add({RegistrationGroup::Engine, EngineSlot::FontManager, nullptr, &RegisterClass<FontManager>});
}

} // namespace Tessaly
