// Stand-in for the effects' mesh bullet until effects exist: only the bullet id that mesh-bullet
// packets carry, by which the level's mesh-bullet list finds it.
#pragma once
#include <cstdint>

class MeshBullet {
public:
    explicit MeshBullet(int32_t bulletId = 0) : m_bulletId(bulletId) {}
    int32_t GetBulletId() const { return m_bulletId; }

    int32_t m_bulletId;
};
