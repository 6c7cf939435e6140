// What a scene asks of the physics manager when it clears: let every body go. The physics manager
// implements it; a scene finds the plug-in under "PhysicManager" and calls it when it does.
#pragma once

namespace Tessaly {

class IPhysicBodies {
public:
    virtual ~IPhysicBodies() = default;
    // Takes every body out of the physics worlds; main thread.
    virtual void RemoveAllBodies() = 0;
};

} // namespace Tessaly
