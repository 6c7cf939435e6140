#include "game/render/MeshBullet.h"

#include "engine/runtime/plugins/Plugins.h"
#include "game/characters/GameActor.h"
#include "game/combat/Weapon.h"
#include "game/world/Map.h"

#include <cmath>

using namespace Tessaly;

MeshBullet::~MeshBullet()
{
    Map::UnregisterMeshBullet(this);
    if (m_weapon)
        m_weapon->Release();
}

MeshBullet* MeshBullet::NewFromPrototype()
{
    return GetPlugin<MeshBullet>();
}

void MeshBullet::Launch(const Vector3& velocity, float yaw)
{
    m_velocity = velocity;
    m_yaw = yaw;
    m_position = Pos;
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
    if (speed > 0.0f)
        m_direction = {velocity.x / speed, velocity.y / speed, velocity.z / speed};
}

void MeshBullet::SetWeapon(Weapon* weapon)
{
    if (weapon)
        weapon->AddRef();
    if (m_weapon)
        m_weapon->Release();
    m_weapon = weapon;
}

void MeshBullet::Register(MeshBullet* bullet, const GameActor* owner, int32_t shotId)
{
    if (!bullet)
        return;
    bullet->m_ownerId = owner ? owner->NetworkID : -1;
    bullet->m_bulletId = shotId;
    Map::RegisterMeshBullet(bullet);
}
