/*
 * Adds three class rows to the registration the caller passes in, one each for the Engine,
 * Optional and Game groups, with the function that registers the class.
 */
#include "engine/resource/DataResourceRegistrations.h"

#include "engine/resource/Path.h"
#include "engine/resource/UserData.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"

namespace Tessaly {

void AddDataResourceRegistrations(StartupRegistration& registration)
{
    registration.Add({RegistrationGroup::Engine, EngineSlot::PathManager, nullptr, &RegisterClass<PathManager>});
    registration.Add({RegistrationGroup::Optional, OptionalSlot::UserDataManager, nullptr,
                      &RegisterClass<UserDataManager>, OptionalBit::UserData});
    // This row alone carries a name, which ties it to the manager above.
    registration.Add({RegistrationGroup::Game, GameSlot::UserDataClasses, "UserDataManager",
                      &RegisterClass<StringResource>});
}

} // namespace Tessaly
