// The world's rows of the start-up registration: the level entity.
#pragma once

namespace Tessaly {
class StartupRegistration;
}

void AddWorldRegistrations(Tessaly::StartupRegistration& registration);
