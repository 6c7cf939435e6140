// The start-up registration rows of the mesh and model managers (the optional group of meshes and
// models).
#pragma once

namespace Tessaly {

class StartupRegistration;

void AddModelRegistrations(StartupRegistration& registration);

} // namespace Tessaly
