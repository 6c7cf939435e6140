// A visible projectile that flies as an effect entity: it moves under its own velocity, a
// gravity-like acceleration and optional homing, spins or faces its flight, tests the world and
// the actors along its path every frame, and on impact bounces, sticks into what it hit or ends
// with its weapon's end shot. Every machine simulates its own copy; the machine that owns the
// bullet tells the others when it stopped, stuck or ended (packet 22). Main thread only.
#pragma once
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"
#include "game/render/EffectEntity.h"

#include <cstdint>
#include <vector>

class GameActor;
class Weapon;

class MeshBullet : public EffectEntity {
    TESSALY_CLASS(MeshBullet)

public:
    static constexpr uint8_t kPacketId = 22;
    enum PacketKind : uint8_t { PACKET_ENDED = 0, PACKET_STUCK = 1 };
    // A hit handed to OnHit: what was hit (null for the terrain or a requested finish), where,
    // and the unit direction the impact effect and the bounce read.
    struct Hit {
        Tessaly::PluginNode* object;
        Tessaly::Vector3 point;
        Tessaly::Vector3 direction;
    };

    ~MeshBullet() override;
    const char* GetTypeName() const override { return "MeshBullet"; }

    // A new mesh bullet through the registered prototype; null when the class is not registered.
    static MeshBullet* NewFromPrototype();
    // Keeps the shooter (its network id when it is a character, else -1) and the bullet id, and
    // lists the bullet in the level.
    static void Register(MeshBullet* bullet, const GameActor* shooter, int32_t id);
    // Stuck: attached to a character where it is, or stopped in place for anything else.
    static void Stick(MeshBullet* bullet, Tessaly::PluginNode* target);
    // Impact effect, bounce, stop or stick; whether the bullet ends.
    static bool OnHit(const Hit& hit, MeshBullet* bullet);

    void Tick() override;
    // The mine test's birth overlap list, then the effect's entry.
    void OnAddToScene() override;
    // The weapon is released and the level forgets the bullet.
    void OnRemoveFromScene() override;

    // Packet 22 from the peer of player slot `senderSlot` (8: the host), the bytes after the id:
    // acted on only when that peer owns the bullet. Answers why it was ignored (a peer's fault: a
    // bullet it does not own, an unknown kind), or null when it was taken or names no bullet.
    static const char* TakePacket(int32_t senderSlot, const uint8_t* bytes, int32_t length);
    // TakePacket, with a Warning for a packet ignored.
    static void OnPacket(int32_t senderSlot, const uint8_t* bytes, int32_t length);

    // The launch: velocity and the yaw (degrees) the spawner turned the bullet by.
    void Launch(const Tessaly::Vector3& velocity, float yaw);
    // The weapon, with a reference added (an earlier one dropped).
    void SetWeapon(Weapon* weapon);
    Weapon* GetWeapon() const { return m_weapon; }
    // The unit direction of flight; +z when the bullet does not move.
    Tessaly::Vector3 GetDirection() const;
    // End at the next update; `endShot` false ends it without the weapon's end shot.
    void RequestFinish(bool endShot);
    // This machine decides for the bullet: its slot (id >> 27) is the local player's, or 8 with
    // authority.
    bool IsMine() const;
    uint32_t GetBulletId() const { return m_bulletId; }
    bool IsStuck() const { return m_stuck; }

    Tessaly::Vector3 m_velocity{0.0f, 0.0f, 0.0f};
    float m_age = 0.0f;
    // y adds to the vertical velocity, z acts forward along the horizontal flight; x is unused.
    Tessaly::Vector3 m_acceleration{0.0f, 0.0f, 0.0f};
    float m_spawnYaw = 0.0f;
    Tessaly::Vector3 m_homingTarget{0.0f, 0.0f, 0.0f};
    // Share of the steering correction per 1/60 s step; 0 = no homing.
    float m_homingFactor = 0.0f;
    int32_t m_shooterId = -1;
    Tessaly::Quaternion m_baseRotation = Tessaly::Quaternion::Identity;
    float m_homingStep = 0.0f;
    // Negative: bounce forever.
    int32_t m_impactsLeft = 0;
    uint32_t m_bulletId = 0;
    bool m_stuck = false;
    bool m_absorbed = false;
    bool m_finishRequested = false;
    bool m_stickRequested = false;
    int32_t m_stickTargetId = 0;
    bool m_noEndShot = false;
    // Serial numbers of the actors already hit (each at most once).
    std::vector<uint32_t> m_hitList;

private:
    // The hit filter: an entity that is no friendly character, decided here or a map actor.
    bool Counts(Tessaly::PluginNode* entity) const;
    // Step 5: the frame's path; true when the bullet ends.
    bool Collide(float dt);
    bool AreaTest();
    void Move(float dt);
    // Step 9: end shot, summoned object, packet 22 of kind 0, then gone.
    void End();
    // Weapon released, out of the scene.
    void Vanish();
    void SendPacket(PacketKind kind, int32_t targetId) const;
    // Mine for the tick's filter: also in a game without networking and for bullet id 0.
    bool IsMineForHits() const;

    Weapon* m_weapon = nullptr;
    const Tessaly::Entity* m_shooter = nullptr;
};
