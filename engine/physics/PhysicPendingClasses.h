// The physics classes that other kinds of body will fill: character controllers and ghost objects.
// They are registered under their keys now, base and Bullet class alike, so that resource files and
// scripts name them; they build no body yet.
#pragma once
#include "engine/resource/EntityResource.h"

namespace Tessaly {

class PhysicCharacter : public EntityResource {
    TESSALY_CLASS(PhysicCharacter)

public:
    const char* GetTypeName() const override { return "PhysicCharacterBase"; }
    const char* GetInstanceTypeKey() const override { return "PhysicCharacterInstance"; }
};

class PhysicCharacterInstance : public TransformableEntityResourceInstance {
    TESSALY_CLASS(PhysicCharacterInstance)

public:
    const char* GetTypeName() const override { return "PhysicCharacterInstanceBase"; }
};

class PhysicGhostObject : public EntityResource {
    TESSALY_CLASS(PhysicGhostObject)

public:
    const char* GetTypeName() const override { return "PhysicGhostObjectBase"; }
    const char* GetInstanceTypeKey() const override { return "PhysicGhostObjectInstance"; }
};

class PhysicGhostObjectInstance : public TransformableEntityResourceInstance {
    TESSALY_CLASS(PhysicGhostObjectInstance)

public:
    const char* GetTypeName() const override { return "PhysicGhostObjectInstanceBase"; }
};

class PhysicCharacterBullet : public PhysicCharacter {
    TESSALY_CLASS_AS(PhysicCharacterBullet, "PhysicCharacter")

public:
    const char* GetTypeName() const override { return "PhysicCharacterBullet"; }
};

class PhysicCharacterBulletInstance : public PhysicCharacterInstance {
    TESSALY_CLASS_AS(PhysicCharacterBulletInstance, "PhysicCharacterInstance")

public:
    const char* GetTypeName() const override { return "PhysicCharacterBulletInstance"; }
};

class PhysicGhostObjectBullet : public PhysicGhostObject {
    TESSALY_CLASS_AS(PhysicGhostObjectBullet, "PhysicGhostObject")

public:
    const char* GetTypeName() const override { return "PhysicGhostObjectBullet"; }
};

class PhysicGhostObjectBulletInstance : public PhysicGhostObjectInstance {
    TESSALY_CLASS_AS(PhysicGhostObjectBulletInstance, "PhysicGhostObjectInstance")

public:
    const char* GetTypeName() const override { return "PhysicGhostObjectBulletInstance"; }
};

} // namespace Tessaly
