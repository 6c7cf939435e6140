// The physics subsystem's entries in the start-up registration tables: the manager base at the
// optional slot (left out with the physics bit) and its Bullet back end at the game's slot.
#pragma once

namespace Tessaly {

class StartupRegistration;

void AddPhysicsRegistrations(StartupRegistration& registration);

} // namespace Tessaly
