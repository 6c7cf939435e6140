// The game core's rows in the start-up registration tables: the game's application, its settings,
// the game session and its scene, the character-resource, achievements, AI, network, shoot and
// weapon managers, the inventory, and below the scene the game actor, the game cameras and camera
// nodes, the player and the mesh bullet. The other game folders add their own rows.
#pragma once

namespace Tessaly {
class StartupRegistration;
}

void AddGameCoreRegistrations(Tessaly::StartupRegistration& registration);
