// The GUI plug-in's row of the start-up registration tables.
#pragma once

namespace Tessaly {

class StartupRegistration;

void AddGUIRegistrations(StartupRegistration& registration);

} // namespace Tessaly
