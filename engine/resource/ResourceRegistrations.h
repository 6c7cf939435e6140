// The file and resource layer's entries in the start-up registration tables.
#pragma once

namespace Tessaly {

class StartupRegistration;

void AddResourceRegistrations(StartupRegistration& registration);

} // namespace Tessaly
