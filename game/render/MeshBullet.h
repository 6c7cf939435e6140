// Stand-in for the effects' mesh bullet until effects exist: the bullet id that mesh-bullet
// packets carry, by which the level's mesh-bullet list finds it, and what a hit reads of it.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <cstdint>

class Weapon;

class MeshBullet {
public:
    explicit MeshBullet(int32_t bulletId = 0) : m_bulletId(bulletId) {}
    int32_t GetBulletId() const { return m_bulletId; }

    int32_t m_bulletId;
    Weapon* m_weapon = nullptr;
    int32_t m_ownerId = -1;
    Tessaly::Vector3 m_position{0.0f, 0.0f, 0.0f};
    // Unit direction of travel.
    Tessaly::Vector3 m_direction{0.0f, 0.0f, 1.0f};
};
