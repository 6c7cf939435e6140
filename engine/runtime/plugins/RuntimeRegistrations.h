// The engine runtime's entries in the start-up registration tables.
#pragma once

namespace Tessaly {

class StartupRegistration;

void AddRuntimeRegistrations(StartupRegistration& registration);
// The terminal console, only when the command line holds "-console".
void AddConsoleRegistration(StartupRegistration& registration, const char* commandLine);

} // namespace Tessaly
