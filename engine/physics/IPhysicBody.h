// The interface through which the physics manager drives every registered body. Bodies register
// the interface, not the object; the object lives elsewhere (a body instance on an entity, ...).
#pragma once

namespace Tessaly {

class IPhysicBody {
public:
    virtual ~IPhysicBody() = default;
    // Puts the body into its world(s), or takes it out; nothing while its owner is held out (a
    // prototype being built). Any thread: each move is one step under the body's own lock.
    virtual void SetInWorld(bool inWorld) = 0;
    virtual bool IsInWorld() const = 0;
    // The per-frame sync after stepping (pending forces, teleports); main thread, manager lock held.
    virtual void AfterStep() = 0;
};

} // namespace Tessaly
