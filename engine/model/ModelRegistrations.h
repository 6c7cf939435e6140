// The start-up registration rows of the mesh and model managers (the optional group of meshes and
// models), the skinned-model manager and the cal3d skinned model (the optional group of skinned models).
#pragma once

namespace Tessaly {

class StartupRegistration;

void AddModelRegistrations(StartupRegistration& registration);

} // namespace Tessaly
