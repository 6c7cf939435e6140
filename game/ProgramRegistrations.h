// Every subsystem's rows in the program's start-up registration tables.
#pragma once

namespace Tessaly {
class StartupRegistration;
}

// `commandLine` decides the rows that depend on it (the console with "-console").
void AddProgramRegistrations(Tessaly::StartupRegistration& registration, const char* commandLine);
