// Character controllers and ghost objects, engine side. A character controller ("PhysicCharacter",
// instance "PhysicCharacterInstance") moves a creature in the ground plane: the movement code gives
// it a planar velocity each frame and reads back the planar position (x, z) it reached. A ghost
// object ("PhysicGhostObject", instance "PhysicGhostObjectInstance") is a volume that follows its
// owner and takes part in ray casts without any collision response. Both descriptions keep "Shape"
// (and the controller "Mass") as stored values; the controller is always a circle. This base has no
// worlds: the controller only stores what it is given and the ghost is nothing; the back end's
// classes (PhysicCharacterBullet.h, PhysicGhostObjectBullet.h) take their keys. Main thread.
#pragma once
#include "engine/physics/PhysicVolume.h"
#include "engine/runtime/math/Vector.h"

namespace Tessaly {

// The farthest a controller moves in one step of its world, whatever its velocity: Box2D's
// translation limit per step. A velocity above this distance over the step is cut to it, so that
// how far a fast push carries depends on the step's length unless the mover keeps below it.
inline constexpr float kControllerStepTravelLimit = 2.0f;

class PhysicCharacter : public PhysicVolume {
    TESSALY_CLASS(PhysicCharacter)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "PhysicCharacterBase"; }
    const char* GetInstanceTypeKey() const override { return "PhysicCharacterInstance"; }

    // Stored only.
    float Mass = 1.0f;
};

class PhysicCharacterInstance : public PhysicVolumeInstance {
    TESSALY_CLASS(PhysicCharacterInstance)

public:
    const char* GetTypeName() const override { return "PhysicCharacterInstanceBase"; }

    // The wanted planar velocity (x, z) for the next steps; ignored here.
    virtual void SetPlanarVelocity(float x, float z) { (void)x, (void)z; }
    // The planar position (x, z) last reached or set; (0, 0) at construction.
    Vector2 GetPlanarPosition() const { return planarPosition_; }
    // Stores the planar position.
    virtual void SetPlanarPosition(float x, float z) { planarPosition_ = {x, z}; }

protected:
    Vector2 planarPosition_{0.0f, 0.0f};
};

class PhysicGhostObject : public PhysicVolume {
    TESSALY_CLASS(PhysicGhostObject)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "PhysicGhostObjectBase"; }
    const char* GetInstanceTypeKey() const override { return "PhysicGhostObjectInstance"; }
};

class PhysicGhostObjectInstance : public PhysicVolumeInstance {
    TESSALY_CLASS(PhysicGhostObjectInstance)

public:
    const char* GetTypeName() const override { return "PhysicGhostObjectInstanceBase"; }
};

} // namespace Tessaly
