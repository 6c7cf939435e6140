// The image subsystem's entries in the start-up registration tables: the image manager with its
// four loaders, the texture image prototype (the Image prototype comes with the manager) and the
// image blitter.
#pragma once

namespace Tessaly {

class StartupRegistration;

void AddAssetRegistrations(StartupRegistration& registration);

} // namespace Tessaly
