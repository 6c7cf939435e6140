// The weapon resource of the "Weapons" family: how one kind of weapon shoots, how fast, how far and
// how hard, its ammunition, looks and sounds, and the effects it spawns. Nothing in it changes while
// it is used: every holder gets its own WeaponInstance. The setters that touch live instances walk
// them under the weapon's instance-list lock; everything else runs on the main thread.
#pragma once
#include "engine/resource/EntityResource.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/threads/CriticalSection.h"

#include <cstdint>
#include <vector>

class EffectEntity;
class VolatileMapObject;
class WeaponInstance;

class Weapon : public Tessaly::EntityResource {
    TESSALY_CLASS(Weapon)

public:
    static constexpr int kWeaponEffects = 4;
    // Rates of fire are shots a minute.
    static constexpr float kSecondsPerMinute = 60.0f;
    // What a shot launches (WeaponType).
    static constexpr int32_t kBulletWeapon = 0;
    static constexpr int32_t kBeamWeapon = 2;
    static constexpr int32_t kMeshBulletWeapon = 3;
    static constexpr int32_t kSprayWeapon = 4;
    static constexpr int32_t kExplosionWeapon = 5;
    static constexpr int32_t kMeleeWeapon = 6;
    // 0 automatic, 1 semi-automatic, 2 continuous (TriggerType).
    static constexpr int32_t kAutomaticTrigger = 0;
    static constexpr int32_t kSemiAutomaticTrigger = 1;
    static constexpr int32_t kContinuousTrigger = 2;
    // MeshVelocityType: 0 parabolic, 1 fixed, 2 homing on the target.
    static constexpr int32_t kParabolicVelocity = 0;
    static constexpr int32_t kTargetVelocity = 2;
    // FireConfiguration: 0 enemies only, 1 everyone, 2 allies only.
    static constexpr int32_t kAlliesOnly = 2;

    Weapon();

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Weapon"; }
    const char* GetInstanceTypeKey() const override { return "WeaponInstance"; }

    // The weapon's identity in inventories: its resource id.
    int32_t GetWeaponId() const { return int32_t(GetSerial()); }
    // Seconds between shots; 0 is no limit.
    float GetShotInterval() const { return shotInterval_; }
    float GetDispersionCosine() const { return dispersionCosine_; }

    // RateOfFire: the interval becomes 60 / r seconds (0 for r <= 0), then the shoot sound syncs.
    void SetRateOfFire(float rate);
    // Dispersion in degrees; its cosine is kept.
    void SetDispersion(float degrees);
    // Stored as its absolute value.
    void SetDamageTypeValue(float value);
    void SetSyncSound(bool sync);
    // Binds the sound, then every live instance drops a looping old sound and takes the new one.
    void SetShootSound(Tessaly::PluginNode* sound);
    // Binds the sound, then every live instance stops its reload sound and takes the new one.
    void SetReloadSound(Tessaly::PluginNode* sound);
    // Every live instance releases its weapon effects, then element `index` (0-3) is bound.
    void SetWeaponFX(Tessaly::PluginNode* effect, int index);
    // The shoot sound's Speed: its length over the shot interval for a synchronised loop, else 1.
    void SyncShootSound();
    // The shoot sound's Speed, applied at once; nothing without a shoot sound.
    void SetSoundSpeed(float speed);

    // The effect spawners: the slot's effect at (position, rotation), restarted; null when the
    // slot is empty or no effect could be made. ImpactFX and DamageFX first play ImpactSound at
    // the position.
    EffectEntity* SpawnFlashFX(const Tessaly::Vector3& position, const Tessaly::Quaternion& rotation) const;
    EffectEntity* SpawnImpactFX(const Tessaly::Vector3& position, const Tessaly::Quaternion& rotation) const;
    EffectEntity* SpawnDamageFX(const Tessaly::Vector3& position, const Tessaly::Quaternion& rotation) const;
    EffectEntity* SpawnBeamEndFX(const Tessaly::Vector3& position, const Tessaly::Quaternion& rotation) const;
    EffectEntity* SpawnShieldFX(const Tessaly::Vector3& position, const Tessaly::Quaternion& rotation) const;
    EffectEntity* SpawnSprayFX(const Tessaly::Vector3& position, const Tessaly::Quaternion& rotation) const;
    EffectEntity* SpawnAfterFireFX(const Tessaly::Vector3& position, const Tessaly::Quaternion& rotation) const;
    EffectEntity* SpawnChargeFX(const Tessaly::Vector3& position, const Tessaly::Quaternion& rotation) const;

    // Sub-weapon launches (WeaponLaunches.cpp), made on the main thread.
    // The weapon named by SubWeapon (an instance of a Weapon there); null when none.
    Weapon* GetSubWeapon() const;
    // This weapon went off at `position`: its sub-weapon's volleys leave from there now, or after
    // SubWeaponDelay through the shot manager's delayed shots. Nothing without a sub-weapon or
    // for a continuous one; true when volleys were launched or queued.
    bool LaunchShot(const Tessaly::Vector3& position, const Tessaly::Quaternion& rotation, int32_t shooter,
                    uint32_t shotId);
    // The sub-weapon's SubWeaponShots volleys from one unit above `position`, each shot credited
    // to `shooter`. Launches nest at most kMaxLaunchNesting deep on a thread (one explosion setting
    // off the next); a deeper one does nothing.
    void LaunchSubWeaponShots(const Tessaly::Vector3& position, const Tessaly::Quaternion& rotation, int32_t shooter,
                              uint32_t shotId);
    static constexpr int kMaxLaunchNesting = 6;
    // Where volley `volley` of `volleys` aims, `range` from `origin`, by SubWeaponAiming: 0 and 1
    // along the rotation's forward axis, 2 a ring of even steps from +z, 3 a random heading; any
    // other mode the origin itself.
    Tessaly::Vector3 GetSubWeaponTarget(const Tessaly::Quaternion& rotation, float range, const Tessaly::Vector3& origin,
                                        int32_t volley, int32_t volleys) const;
    // The BulletCount pellet targets fanned BulletSpread degrees apart around the heading from
    // `origin` to `target`, as far from the origin as the target and at its height.
    std::vector<Tessaly::Vector3> GetPelletTargets(const Tessaly::Vector3& origin, const Tessaly::Vector3& target) const;
    // The rotation about the vertical axis that turns the forward axis to the ground direction (x, z).
    static Tessaly::Quaternion YawToward(float x, float z);

    // Area effects (WeaponAreaEffects.cpp), on the main thread.
    // A lasting area effect of this weapon's Effect left on the ground under `position`: active
    // from `startSeconds` on the game clock (0 or less: half a second from now), credited to
    // `summoner` (-1 none). Unless `forced`, a client of a network game makes none: the host's
    // packet 21, which the host sends here, brings its copy. Null when none is made (Effect 0).
    VolatileMapObject* SpawnVolatileMapObject(const Tessaly::Vector3& position, float startSeconds, int32_t summoner,
                                              bool forced) const;
    // Packet 21 as read: the weapon of that NetworkID leaves its area effect at (x, 0, z), forced,
    // active from `startSeconds`. Null, with a Warning, for an unknown weapon or a value that is
    // not finite.
    static VolatileMapObject* OnWeaponObjectSpawn(int32_t weaponId, int32_t summoner, float startSeconds, float x,
                                                  float z);
    // Half a second: what an area effect made here waits before it acts.
    static constexpr float kAreaEffectDelay = 0.5f;

    // Rotation of an effect by mode: 0 faces the shot direction `s`, 1 the surface direction `n`,
    // 2 the identity; any other mode leaves `rotation` as passed in.
    static void GetFXRotation(int32_t mode, const Tessaly::Vector3& s, const Tessaly::Vector3& n,
                              Tessaly::Quaternion& rotation);
    // GetFXRotation with ImpactOrientation.
    void GetImpactRotation(const Tessaly::Vector3& s, const Tessaly::Vector3& n, Tessaly::Quaternion& rotation) const;

    // The attached instances, entered and left by the instances themselves.
    void AddLiveInstance(WeaponInstance* instance);
    void RemoveLiveInstance(WeaponInstance* instance);
    std::vector<WeaponInstance*> GetLiveInstances();

    // Attribute callbacks.
    void SetRateOfFireCB(const Tessaly::SValue& value, int index);
    void SetDispersionCB(const Tessaly::SValue& value, int index);
    void SetDamageTypeCB(const Tessaly::SValue& value, int index);
    void SetDamageTypeValueCB(const Tessaly::SValue& value, int index);
    void SetSyncSoundCB(const Tessaly::SValue& value, int index);
    void SetShootSoundCB(const Tessaly::SValue& value, int index);
    void SetReloadSoundCB(const Tessaly::SValue& value, int index);
    void SetWeaponFXCB(const Tessaly::SValue& value, int index);
    // Binds the value into the object attribute `Slot` (a master as a new instance, an instance
    // as a copy); anything else empties it.
    template <Tessaly::PluginNode* Weapon::*Slot>
    void BindCB(const Tessaly::SValue& value, int index)
    {
        BindObject(&(this->*Slot), value, index);
    }

    // Attributes, in declaration order.
    EngineString DisplayName;
    Tessaly::PluginNode* DisplayImage = nullptr;
    // Properties.
    int32_t WeaponType = 0;
    int32_t DamageType = 0;
    int32_t TriggerType = 0;
    // Shots a minute.
    float RateOfFire = 200.0f;
    float Dispersion = 0.0f;
    float Damage = 10.0f;
    float DamageTypeValue = 0.0f;
    float FriendlyFireFactor = 0.0f;
    float FriendlyFireFactorEasy = 0.0f;
    float FriendlyFireFactorHard = 0.0f;
    float Range = 10.0f;
    int32_t FireConfiguration = 0;
    // The weapon's identity across peers; -1 none.
    int32_t NetworkID = -1;
    EngineString Bone;
    bool Usable = true;
    bool UltraWeapon = false;
    // Gameplay.
    float RepelForce = 25.0f;
    float TurnRateFactor = 1.0f;
    float TurnRateFactorOnFire = 1.0f;
    float TraslationFactor = 1.0f;
    float TraslationFactorOnFire = 1.0f;
    int32_t Effect = 0;
    float EffectRange = 1.0f;
    float EffectLifeTime = 1.0f;
    float EffectDamage = 0.0f;
    float EffectBodyHeat = 0.0f;
    float CameraZoomFactor = 1.0f;
    // Ammo: MaxAmmo -1 is unlimited.
    int32_t MaxAmmo = 200;
    int32_t ClipAmmo = 50;
    int32_t PickupAmmo = 50;
    float ReloadTime = 1.0f;
    int32_t AmmoType = 0;
    // SubWeapon Properties.
    Tessaly::PluginNode* SubWeapon = nullptr;
    int32_t SubWeaponAiming = 0;
    int32_t SubWeaponShots = 1;
    bool SubWeaponFlashFX = false;
    float SubWeaponDelay = 0.0f;
    // Visual.
    Tessaly::PluginNode* WeaponModel = nullptr;
    Tessaly::PluginNode* WeaponPickupModel = nullptr;
    Tessaly::PluginNode* WeaponFX[kWeaponEffects] = {};
    // Effects.
    Tessaly::PluginNode* FlashFX = nullptr;
    Tessaly::PluginNode* ImpactFX = nullptr;
    Tessaly::PluginNode* BeamEndFX = nullptr;
    Tessaly::PluginNode* DamageFX = nullptr;
    Tessaly::PluginNode* ShieldCollisionFX = nullptr;
    Tessaly::PluginNode* AfterFireFX = nullptr;
    Tessaly::PluginNode* ChargeFX = nullptr;
    int32_t ImpactOrientation = 0;
    int32_t DamageOrientation = 0;
    bool AccumDamageFX = true;
    bool AttachDamageFX = true;
    int32_t Shell = 1;
    float DecalRadius = 1.0f;
    Tessaly::PluginNode* Decal = nullptr;
    // Bullet.
    float BulletSpeed = 32.0f;
    float BulletSpeedRand = 0.0f;
    int32_t BulletCount = 1;
    int32_t BulletSpread = 0;
    Tessaly::Vector2 BulletSize{0.004f, 0.04f};
    Tessaly::PluginNode* BulletMaterial = nullptr;
    float BulletTrailSize = 0.004f;
    float BulletTrailLifeTime = 0.0f;
    Tessaly::PluginNode* BulletTrailMaterial = nullptr;
    bool BulletImpactsOnLifeEnds = false;
    // Beam.
    int32_t BeamCount = 1;
    int32_t BeamSteps = 4;
    Tessaly::Vector2 BeamWidth{1.0f, 1.0f};
    float BeamParabola = 0.0f;
    float BeamDuration = 0.5f;
    Tessaly::Vector2 BeamBlendTimes{0.1f, 0.1f};
    float BeamTiling = 1.0f;
    Tessaly::Vector4 BeamNoise{0.0f, 0.0f, 0.0f, 1.0f};
    Tessaly::Vector2 BeamFollowSource{0.0f, 0.0f};
    float BeamLockAngle = 0.0f;
    float BeamAnimSpeed = 1.0f;
    bool BeamPiercing = false;
    int32_t BeamBlendType = 0;
    Tessaly::PluginNode* BeamMaterial = nullptr;
    // Mesh.
    Tessaly::PluginNode* MeshTemplate = nullptr;
    int32_t MeshVelocityType = 0;
    bool MeshBulletCollision2D = false;
    float MeshRadius = 0.0f;
    Tessaly::Vector3 MeshSpeed{0.0f, 5.0f, 5.0f};
    Tessaly::Vector3 MeshSpeedRand{0.0f, 0.0f, 0.0f};
    Tessaly::Vector3 MeshAccel{0.0f, -9.8f, 0.0f};
    float MeshOrientSpeed = 1.0f;
    float MeshLifeTime = 1.0f;
    bool MeshSpeedOriented = false;
    Tessaly::Vector3 MeshRotationSpeed{0.0f, 0.0f, 0.0f};
    int32_t MeshImpactsResistance = 1;
    bool MeshAttachOnCollision = false;
    int32_t MeshDieOnCollision = 1;
    bool MeshDieOnLifeEnds = true;
    bool MeshFadeDeath = true;
    Tessaly::PluginNode* MeshBulletTargetFX = nullptr;
    // Spray.
    Tessaly::PluginNode* SprayParticles = nullptr;
    float SprayDuration = 0.5f;
    // Audio.
    Tessaly::PluginNode* ShootSound = nullptr;
    bool SoundIsLoopeable = false;
    bool SyncSound = false;
    Tessaly::PluginNode* ReloadSound = nullptr;
    Tessaly::PluginNode* ImpactSound = nullptr;
    Tessaly::PluginNode* ChangeSound = nullptr;

private:
    void BindObject(Tessaly::PluginNode** slot, const Tessaly::SValue& value, int index);
    // The attribute whose element `index` lies at `slot`; null when none does.
    const Tessaly::AttributeDescriptor* FindSlotAttribute(const void* slot, int index) const;
    // The shared steps of the spawners.
    EffectEntity* Spawn(Tessaly::PluginNode* effect, const char* prefix, const Tessaly::Vector3& position,
                        const Tessaly::Quaternion& rotation) const;
    // ImpactSound at the position when it holds a sound instance.
    void PlayImpactSound(const Tessaly::Vector3& position) const;

    float shotInterval_ = 0.15f;
    float dispersionCosine_ = 1.0f;
    Tessaly::ICriticalSection liveLock_;
    std::vector<WeaponInstance*> live_;
};
