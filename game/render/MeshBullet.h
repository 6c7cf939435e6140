// Stand-in for the effects' mesh bullet until effects exist: an entity made through its prototype
// and added to the scene as a volatile object, which keeps what the shot manager's launch and the
// shooter's registration give it (velocity, yaw, acceleration, homing, weapon, life, owner, shot id)
// and does not fly. The bullet id that mesh-bullet packets carry finds it in the level's mesh-bullet
// list; a hit reads its weapon, owner, position and direction. Main thread only.
#pragma once
#include "engine/resource/Entity.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>

class GameActor;
class Weapon;

class MeshBullet : public Tessaly::Entity {
    TESSALY_CLASS(MeshBullet)

public:
    explicit MeshBullet(int32_t bulletId = 0) : m_bulletId(bulletId) {}
    ~MeshBullet() override;
    const char* GetTypeName() const override { return "MeshBullet"; }

    // A new mesh bullet through the registered prototype; null when the class is not registered.
    static MeshBullet* NewFromPrototype();
    // Keeps the velocity and the yaw (degrees) of the launch; the direction follows the velocity.
    void Launch(const Tessaly::Vector3& velocity, float yaw);
    // The weapon, with a reference added (an earlier one dropped).
    void SetWeapon(Weapon* weapon);
    // The template object the bullet shows.
    void SetTemplate(Tessaly::PluginNode* templateObject) { m_template = templateObject; }
    // The shooter's registration: its NetworkID as owner, the shot id as bullet id, and the level's
    // mesh-bullet list.
    static void Register(MeshBullet* bullet, const GameActor* owner, int32_t shotId);
    int32_t GetBulletId() const { return m_bulletId; }

    int32_t m_bulletId;
    Weapon* m_weapon = nullptr;
    int32_t m_ownerId = -1;
    Tessaly::Vector3 m_position{0.0f, 0.0f, 0.0f};
    // Unit direction of travel.
    Tessaly::Vector3 m_direction{0.0f, 0.0f, 1.0f};
    Tessaly::Vector3 m_velocity{0.0f, 0.0f, 0.0f};
    float m_yaw = 0.0f;
    Tessaly::Vector3 m_acceleration{0.0f, 0.0f, 0.0f};
    Tessaly::Vector3 m_targetPoint{0.0f, 0.0f, 0.0f};
    float m_homingFactor = 0.0f;
    bool m_fadeOnDeath = false;
    float m_lifeTime = 0.0f;
    int32_t m_impactResistance = 0;
    Tessaly::PluginNode* m_template = nullptr;
};
