// The camera both sound back ends place the listener at: the current scene's camera.
#pragma once

namespace Tessaly {

class Camera;

// Null without a scene manager, a current scene or a camera.
Camera* ListenerCamera();

} // namespace Tessaly
