// The world's rows of the start-up registration: the level entity, the characters, effects and map
// actors in it, and the map-actor templates of the user data.
#pragma once

namespace Tessaly {
class StartupRegistration;
}

void AddWorldRegistrations(Tessaly::StartupRegistration& registration);
