// The scene and entity classes' entries in the start-up registration tables: the scene manager and
// the scene below the root, Entity, Actor, Camera and SceneTree below the scene, the template
// manager, and the actor template with its instance below the manager.
#pragma once

namespace Tessaly {

class StartupRegistration;

void AddEntityRegistrations(StartupRegistration& registration);

} // namespace Tessaly
