// The action system's rows in the program's start-up registration tables.
#pragma once

namespace Tessaly {
class StartupRegistration;
}

void AddActionRegistrations(Tessaly::StartupRegistration& registration);
