// Stand-in for the volatile map object until map objects exist: what the level's volatile list
// holds, with the fields characters read of it: whether it is active, its owner's network id, its
// place, and its gameplay effect (1 heat, 2 cold, 3 radiation, 4 area at a point) with the fire
// configuration, range, life, damage and body heat it applies.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <cstdint>

class VolatileMapObject {
public:
    virtual ~VolatileMapObject() = default;

    bool active = true;
    int32_t ownerNetworkId = 0;
    Tessaly::Vector3 position{0.0f, 0.0f, 0.0f};
    int32_t GameplayEffect = 0;
    int32_t FireConfiguration = 0;
    float Range = 0.0f;
    float LifeTime = 0.0f;
    float Damage = 0.0f;
    float BodyHeat = 0.0f;
};
