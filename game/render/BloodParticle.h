// Stand-in for the blood particle actor until particles exist: a blood particle placed by
// gameplay keeps the name of its particle, its placement and the actor it follows, and the placed
// ones are recorded in order (RecordedPlacements). Main thread only.
#pragma once
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"
#include "game/render/RecordedPlacements.h"

#include <string>

namespace Tessaly {
class Entity;
}

struct BloodParticle : RecordedPlacements<BloodParticle> {
    // The particle resource's name.
    std::string particle;
    Tessaly::Vector3 position{0.0f, 0.0f, 0.0f};
    Tessaly::Quaternion rotation = Tessaly::Quaternion::Identity;
    // The actor it follows (not held), null when none, and its place relative to that actor.
    Tessaly::Entity* target = nullptr;
    Tessaly::Vector3 offset{0.0f, 0.0f, 0.0f};

    // Follows `actor` from where it is now; a null actor gives the offset (0, 0, 0).
    void AttachTo(Tessaly::Entity* actor);
};
