// The world's rows of the start-up registration: the level entity, and the character and effect
// stand-ins it works with.
#pragma once

namespace Tessaly {
class StartupRegistration;
}

void AddWorldRegistrations(Tessaly::StartupRegistration& registration);
