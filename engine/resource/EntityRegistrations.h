// The entity classes' entries in the start-up registration tables: Entity and Actor, the template
// manager, and the actor template with its instance below the manager.
#pragma once

namespace Tessaly {

class StartupRegistration;

void AddEntityRegistrations(StartupRegistration& registration);

} // namespace Tessaly
