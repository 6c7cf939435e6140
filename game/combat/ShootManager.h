// The shot manager: the plug-in (key "ShootManager", priority 30) that owns every shot in flight of
// the current level. Bullets, the cases they eject, tracer trails, beams and sprays live in fixed
// rings that never grow and never refuse a shot (a full ring overwrites its oldest record); sub-weapon
// launches that wait for a delay live in a growable list. The weapon code asks for a record, writes
// its shooter, and from then on the manager alone moves it, tests it against the ground and the
// physics world, sends the hit messages of GameActor::OnMessage (kinds below) and draws it.
//
// Shots are made, simulated and drawn on the main thread; a ring's slot is taken with an atomic add
// and a record's alive flag is published only after the record is filled.
#pragma once
#include "engine/render/IRenderable.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/plugins/PluginNode.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class Character;
class EffectEntity;
namespace Tessaly {
class Entity;
class ImmediateRenderer;
class RenderBuffer;
}
class GameActor;
class MeshBullet;
class Weapon;
class WeaponInstance;

class ShootManager : public Tessaly::PluginNode, public Tessaly::IRenderable {
    TESSALY_CLASS(ShootManager)

public:
    // The message kinds of GameActor::OnMessage; the argument is the record named.
    enum MessageKind : int32_t {
        MSG_SHOT_NOTICE = 0,      // a ShotNotice
        MSG_BULLET_HIT = 1,       // a Bullet
        MSG_BEAM_HIT = 2,         // a Beam
        MSG_MESH_BULLET_HIT = 3,  // the MeshBullet
        MSG_SPRAY_HIT = 4,        // a Spray
        MSG_QUERY_RADIUS = 5,     // none
    };

    static constexpr uint32_t kBulletCapacity = 4096;
    static constexpr uint32_t kBeamCapacity = 512;
    // Continuous beams and sprays live until their owner ends them.
    static constexpr float kEndlessLife = 100000.0f;
    // A beam stopped by a wall ends this fraction of the way back toward its start.
    static constexpr float kBeamWallPullBack = 0.1f;
    // Shot-id slots: 0-7 players, 8 everything else.
    static constexpr uint32_t kShotIdSlots = 9;

    struct BulletTrail {
        Tessaly::Vector3 tail{0.0f, 0.0f, 0.0f};
        float lifeTime = 0.0f;
        Tessaly::Vector3 head{0.0f, 0.0f, 0.0f};
        float timeLeft = -1.0f;
        float width = 0.0f;
        int32_t materialId = 0;
    };

    struct Bullet {
        Tessaly::Vector3 position{0.0f, 0.0f, 0.0f};
        // Unit when made; after dispersion its horizontal part has length 1.
        Tessaly::Vector3 direction{0.0f, 0.0f, 0.0f};
        float speed = 0.0f;
        // Seconds; -1 marks a free record.
        float timeLeft = -1.0f;
        // The last hit message's result: the actor hit consumed the bullet.
        uint8_t absorbed = 0;
        int32_t materialId = 0;
        // Counted.
        Weapon* weapon = nullptr;
        int32_t shooter = -1;
        BulletTrail* trail = nullptr;
        // A bullet with hits dies on its next update.
        int32_t hitCount = 0;
    };

    struct BulletCase {
        float life = 0.0f;
        Tessaly::Vector3 position{0.0f, 0.0f, 0.0f};
        Tessaly::Vector3 velocity{0.0f, 0.0f, 0.0f};
        float yaw = 0.0f;
        // The weapon's Shell: None 0, Small 1, Medium 2, Large 3, Shotgun 4.
        uint8_t shell = 0;
    };

    struct Beam {
        struct DamageEffect {
            GameActor* target;
            EffectEntity* effect;
        };
        // Counted, with its name and serial id.
        Tessaly::PluginNode* material = nullptr;
        std::string materialName;
        int32_t materialId = 0;
        // Counted; kept at the beam's end.
        EffectEntity* endEffect = nullptr;
        Weapon* weapon = nullptr;
        int32_t shooter = -1;
        Tessaly::Vector3 start{0.0f, 0.0f, 0.0f};
        Tessaly::Vector3 end{0.0f, 0.0f, 0.0f};
        // Counted: the instance that keeps the beam alive and owns the tracked points.
        WeaponInstance* owner = nullptr;
        const Tessaly::Vector3* trackedStart = nullptr;
        const Tessaly::Vector3* trackedEnd = nullptr;
        // The NetworkID of the character nearest the beam's origin that the last damage tick
        // struck (the first along the beam, where a chain starts); 0 none. An id, not a pointer:
        // the character may be freed before anyone reads it.
        int32_t firstHitId = 0;
        float timeLeft = -1.0f;
        float noiseSeed = 0.0f;
        // Both members of each pair counted.
        std::vector<DamageEffect> damageEffects;

        // The tracked start when there is one, else the stored start.
        Tessaly::Vector3 GetOrigin() const;
        // The stored end moved toward the tracked end by `fraction` (the stored end without one).
        Tessaly::Vector3 GetFollowEnd(float fraction) const;
        // Stores the end and moves the end effect there.
        void SetEnd(const Tessaly::Vector3& point);
        // Drops the old material; keeps `resource` when it is a material.
        void SetMaterial(Tessaly::PluginNode* resource);
        // Appends the pair with a reference to each; nothing when either is null.
        void AddDamageFX(GameActor* target, EffectEntity* effect);
        // Ends the beam: shooter -1, time -1, every reference dropped, the effects released.
        void Clear();
        // The end effect and every damage effect stopped within 1 s and released.
        void ReleaseEffects();
        // Removes in one pass every pair whose target or effect is deleted or whose target is not
        // in `hits`, stopping and releasing it.
        void PruneDamageFX(const std::vector<Tessaly::PluginNode*>& hits);
    };

    struct Spray {
        int32_t shooter = -1;
        // Counted.
        Weapon* weapon = nullptr;
        WeaponInstance* owner = nullptr;
        const Tessaly::Vector3* trackedMuzzle = nullptr;
        const Tessaly::Vector3* trackedTarget = nullptr;
        float timeLeft = -1.0f;

        // Drops the weapon and the owner: shooter -1, time -1, no tracked points.
        void Clear();
    };

    struct DelayedShot {
        // Counted.
        Weapon* weapon = nullptr;
        float delayLeft = 0.0f;
        Tessaly::Vector3 position{0.0f, 0.0f, 0.0f};
        Tessaly::Quaternion rotation = Tessaly::Quaternion::Identity;
        int32_t shooter = -1;
        uint32_t shotId = 0;
    };

    // The shooter id of a shot nobody fired (every shot record's shooter when free): no network id,
    // so neither the local player nor any other actor is credited.
    static constexpr int32_t kNoShooter = -1;

    // Where a weapon went off; exists only for the duration of the message. The weapon is not counted.
    struct ShotNotice {
        Tessaly::Vector3 point{0.0f, 0.0f, 0.0f};
        const Weapon* weapon = nullptr;
        int32_t shooter = kNoShooter;
    };

    ShootManager();
    ~ShootManager() override;
    // The shot manager of the process; null when none exists.
    static ShootManager* Instance();

    void RegisterMembers(const char* key) override;
    void RegisterPlugins() override { SetPriority(30); }
    const char* GetTypeName() const override { return "ShootManager"; }
    int GetNodeKind() const override { return Tessaly::KIND_PLUGIN; }
    // Becomes the singleton and runs; every ring's counter at 1, the accumulator and the decal
    // buffer's fill position at 0.
    void Start() override;
    void onAllPluginsInit() override;
    void Stop() override;
    void Uninit() override;
    // The frame's simulation (ShootSimulation.cpp).
    void Update() override;

    // A bullet from `from` toward `target`; `dispersionDivisor` divides the random spread; a case
    // origin makes it eject a case. The caller writes its shooter.
    Bullet* AddBullet(Weapon* weapon, const Tessaly::Vector3& from, const Tessaly::Vector3& target,
                      float dispersionDivisor, const Tessaly::Vector3* caseOrigin);
    // A beam from `start` to `end`, shortened to the weapon's Range; the caller writes its shooter.
    Beam* AddBeam(const Tessaly::Vector3& end, const Tessaly::Vector3& start, Weapon* weapon, float dispersionDivisor);
    // A spray of the weapon; the caller writes shooter, owner and the tracked points.
    Spray* AddSpray(Weapon* weapon);
    // Queues a sub-weapon launch; nothing for a null weapon.
    void AddDelayedShot(const Tessaly::Quaternion& rotation, const Tessaly::Vector3& position, Weapon* weapon,
                        int32_t shooter, float delay, uint32_t shotId);
    // A launched mesh bullet added to the current scene; null without a MeshTemplate or a scene.
    MeshBullet* SpawnMeshBullet(const Tessaly::Vector3& origin, Weapon* weapon, const Tessaly::Vector3& target);
    // The weapon goes off at `point`: every active game actor hears it, then its sub-weapon and its
    // area effect; 1 when its sub-weapon was launched or queued and it leaves no area effect, else 0.
    int32_t FireWeapon(Weapon* weapon, const Tessaly::Vector3& point, int32_t shooter, bool playSound);
    // A network shot id of `slot` (above 7, unsigned, becomes 8), from the game's counters.
    static uint32_t NextShotId(int32_t slot);
    // The slot rule for a shooter: the local player's slot for its own actor, else 8.
    static uint32_t NextShotIdFor(int32_t shooter);
    // Kills every record and every delayed shot, dropping every reference they hold.
    void Reset();

    // Script method "Explode" (point, weapon, shooter).
    Tessaly::SValue Explode_f(int argc, Tessaly::SValue* argv);

    // Drawing (ShootRendering.cpp). The phase tells the draw call which ring it draws.
    enum Phase : int32_t { kPhaseBullets = 0, kPhaseBeams = 1, kPhaseTrails = 2, kPhaseCases = 3, kPhaseLasers = 4 };
    // A batch issued with a material: the ring's phase, the start record and the material drawing it.
    struct BatchRecord {
        int32_t phase;
        uint32_t start;
        Tessaly::PluginNode* material;
    };
    Tessaly::Matrix4& GetWorldMatrix(Tessaly::Matrix4& out) const override;
    // Submits the batches: bullets, trails, beams, cases, then the laser sights.
    void Render() override;
    // Draws the current phase's ring from record `index` on, up to the first record of another material.
    void RenderGeometry(int32_t index) override;
    const Tessaly::Vector3* GetBoundingCorners() const override { return bounds_; }
    void _RenderBullets(uint32_t start);
    void _RenderBeams(uint32_t start);
    void _RenderBulletsTrails(uint32_t start);
    void _RenderBulletCases(uint32_t start);
    // The four players' laser sights: twice as long and wide for the local player.
    void DrawLaserSights();
    // Copies `count` indices into the shared decal index buffer; false (nothing drawn, nothing
    // advanced) for a count over 16384 (logged) or a failed map, else `start` is where they begin.
    bool FillDecalIB(uint32_t count, const uint16_t* indices, uint16_t& start);
    uint32_t GetDecalFillPosition() const { return decalFill_; }
    Tessaly::RenderBuffer* GetDecalIndexBuffer() const { return decalIndices_; }
    const std::vector<BatchRecord>& GetBatches() const { return batches_; }
    void ClearBatches() { batches_.clear(); }
    // The serial id records name a material by: its own, or its master's for an instance.
    static int32_t MaterialSerial(const Tessaly::PluginNode* resource);

    // Ring access for the weapon code, the drawing and the tests.
    Bullet& GetBullet(uint32_t index) { return bullets_[index & kBulletMask]; }
    BulletCase& GetCase(uint32_t index) { return cases_[index & kBulletMask]; }
    BulletTrail& GetTrail(uint32_t index) { return trails_[index & kBulletMask]; }
    Beam& GetBeam(uint32_t index) { return beams_[index & kBeamMask]; }
    Spray& GetSpray(uint32_t index) { return sprays_[index & kBeamMask]; }
    bool IsBulletAlive(uint32_t index) const { return bulletAlive_[index & kBulletMask] != 0; }
    bool IsCaseAlive(uint32_t index) const { return caseAlive_[index & kBulletMask] != 0; }
    bool IsTrailAlive(uint32_t index) const { return trailAlive_[index & kBulletMask] != 0; }
    bool IsBeamAlive(uint32_t index) const { return beamAlive_[index & kBeamMask] != 0; }
    bool IsSprayAlive(uint32_t index) const { return sprayAlive_[index & kBeamMask] != 0; }
    // The index of a record of the rings.
    uint32_t IndexOf(const Bullet& bullet) const { return uint32_t(&bullet - bullets_); }
    uint32_t IndexOf(const Beam& beam) const { return uint32_t(&beam - beams_); }
    const std::vector<DelayedShot>& GetDelayedShots() const { return delayed_; }

    // Reflected attribute "Debug": declared for scripts and scene files; nothing reads it.
    bool Debug = false;

private:
    static constexpr uint32_t kBulletMask = kBulletCapacity - 1;
    static constexpr uint32_t kBeamMask = kBeamCapacity - 1;

    void StartRendering();
    void StopRendering();
    void IssueBatch(int32_t phase, uint32_t start, Tessaly::PluginNode* material);
    Tessaly::PluginNode* DrawableMaterial(int32_t phase, uint32_t index);
    int32_t RecordMaterialId(int32_t phase, uint32_t index) const;
    void SubmitRing(int32_t phase, const uint8_t* alive, uint32_t capacity);
    // Answers false once a beam has been drawn (the strip is then broken before the next).
    bool DrawBeam(Tessaly::ImmediateRenderer& immediate, const Beam& beam, float t, bool first);
    // A weapon model whose material is fading out (alpha below 0.5).
    static bool ModelFading(const Tessaly::PluginNode& model);
    uint32_t TakeBulletSlot();
    uint32_t TakeBeamSlot();
    uint32_t TakeSpraySlot();

    // Simulation parts (ShootSimulation.cpp); `tick` is the quarter-second flag.
    void UpdateBullets(float dt);
    void UpdateBullet(Bullet& bullet, uint32_t index, float dt);
    void KillBullet(Bullet& bullet, uint32_t index);
    void UpdateTrails(float dt);
    void UpdateBeams(float dt, bool tick);
    void BeamDamageTick(Beam& beam, Tessaly::PluginNode* blocker);
    void UpdateSprays(float dt, bool tick);
    void SprayDamageTick(Spray& spray);
    void PlaceSprayDecal(const Weapon& weapon, const Tessaly::Vector3& hit, Tessaly::Entity* actor);
    void UpdateCases(float c);
    void UpdateDelayedShots(float dt);

    Bullet bullets_[kBulletCapacity];
    BulletCase cases_[kBulletCapacity];
    BulletTrail trails_[kBulletCapacity];
    Beam beams_[kBeamCapacity];
    Spray sprays_[kBeamCapacity];
    uint8_t bulletAlive_[kBulletCapacity] = {};
    uint8_t caseAlive_[kBulletCapacity] = {};
    uint8_t trailAlive_[kBulletCapacity] = {};
    uint8_t beamAlive_[kBeamCapacity] = {};
    uint8_t sprayAlive_[kBeamCapacity] = {};
    std::atomic<uint32_t> bulletCounter_{1};
    std::atomic<uint32_t> caseCounter_{1};
    std::atomic<uint32_t> trailCounter_{1};
    std::atomic<uint32_t> beamCounter_{1};
    std::atomic<uint32_t> sprayCounter_{1};
    std::vector<DelayedShot> delayed_;
    // Microseconds toward the quarter-second tick.
    int64_t tickAccumulator_ = 0;
    Tessaly::Vector3 bounds_[8];
    int32_t phase_ = kPhaseBullets;
    std::vector<BatchRecord> batches_;
    Tessaly::PluginNode* laserMaterial_ = nullptr;
    Tessaly::PluginNode* caseMaterial_ = nullptr;
    Tessaly::RenderBuffer* decalIndices_ = nullptr;
    uint32_t decalFill_ = 0;
};
