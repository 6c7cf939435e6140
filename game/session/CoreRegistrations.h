// The game core's rows in the start-up registration tables: the game's application, the game
// session, the game scene and the game actor, with the stand-ins they need until their own
// subsystems exist (offline network manager, achievements, game cameras).
#pragma once

namespace Tessaly {
class StartupRegistration;
}

void AddGameCoreRegistrations(Tessaly::StartupRegistration& registration);
