// The image subsystem's entries in the start-up registration tables: the image manager with its
// four loaders, and the texture image prototype (the Image prototype comes with the manager).
#pragma once

namespace Tessaly {

class StartupRegistration;

void AddAssetRegistrations(StartupRegistration& registration);

} // namespace Tessaly
