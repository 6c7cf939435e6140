// Adds the scripting classes to the start-up registration tables.
#pragma once

namespace Tessaly {

class StartupRegistration;

void AddScriptRegistrations(StartupRegistration& registration);

} // namespace Tessaly
