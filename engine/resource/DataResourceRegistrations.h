// Registration rows of the path manager, the user-data manager (optional group, bit UserData) and
// the string resource the game places below the user-data manager.
#pragma once

namespace Tessaly {

class StartupRegistration;

void AddDataResourceRegistrations(StartupRegistration& registration);

} // namespace Tessaly
