// The engine runtime's entries in the start-up registration tables.
#pragma once

namespace Tessaly {

class StartupRegistration;

void AddRuntimeRegistrations(StartupRegistration& registration);

} // namespace Tessaly
