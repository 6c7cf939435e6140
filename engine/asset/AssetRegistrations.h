// The image subsystem's entries in the start-up registration tables: the image manager with its
// four loaders, the texture image prototype (the Image prototype comes with the manager) and the mesh
// manager.
#pragma once

namespace Tessaly {

class StartupRegistration;

void AddAssetRegistrations(StartupRegistration& registration);
// The mesh manager alone (optional group, left out with the models bit); part of the above.
void AddMeshRegistrations(StartupRegistration& registration);

} // namespace Tessaly
