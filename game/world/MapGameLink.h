// What the level entity needs of the game session and its cameras: the game camera's far plane
// ("zFar"), the physics manager's Enabled switch and the current scene. Main thread only.
#pragma once

namespace Tessaly {
class Scene;
}

namespace MapGameLink {

// The game camera's far plane; 1000 while there is no game camera.
float GetFarPlane();
// Through the game camera's "zFar" setter.
void SetFarPlane(float farPlane);
void SetPhysicsEnabled(bool enabled);
bool IsPhysicsEnabled();
// The scene manager's current scene; null without one.
Tessaly::Scene* CurrentScene();
// Its name ("" without a scene).
const char* CurrentSceneName();

} // namespace MapGameLink
