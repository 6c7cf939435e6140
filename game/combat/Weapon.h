// Stand-in for the combat weapons until they exist: the weapon resource of the "Weapons" family
// with the values the inventory, pickups, hits and aiming read, its per-holder instance (its muzzle
// is the holder's position; Fire only records the point shot at), and the manager that reads
// "resources/Weapons.xml" and finds a weapon by resource id or by name. Main thread only.
#pragma once
#include "engine/resource/EntityResource.h"
#include "engine/resource/ResourceManager.h"

#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <vector>

class EffectEntity;
struct AmmoRecord;
namespace Tessaly {
class Entity;
}

class Weapon : public Tessaly::EntityResource {
    TESSALY_CLASS(Weapon)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Weapon"; }
    const char* GetInstanceTypeKey() const override { return "WeaponInstance"; }

    // The weapon's identity in inventories: its resource id.
    int32_t GetWeaponId() const { return int32_t(GetSerial()); }

    bool Usable = true;
    // The model a holder shows of the weapon; null when none.
    Tessaly::PluginNode* WeaponModel = nullptr;
    // Maximum and starting reserve of a player's ammunition; -1 unlimited.
    int32_t MaxAmmo = 200;
    int32_t ClipAmmo = 50;
    // Ammunition a player receives with the weapon.
    int32_t PickupAmmo = 50;

    // What a shot launches: 0 bullets, 1 nothing, 2 beams, 3 mesh bullets, 4 spray, 5 explosion,
    // 6 melee.
    int32_t WeaponType = 0;
    static constexpr int32_t kBulletWeapon = 0;
    static constexpr int32_t kMeshBulletWeapon = 3;
    static constexpr int32_t kMeleeWeapon = 6;
    int32_t DamageType = 0;
    // 0 automatic, 1 semi-automatic, 2 continuous.
    int32_t TriggerType = 0;
    static constexpr int32_t kContinuousTrigger = 2;
    float Damage = 10.0f;
    float DamageTypeValue = 0.0f;
    // Damage factor against a target of the shooter's team.
    float FriendlyFireFactor = 0.0f;
    float Range = 10.0f;
    // Shots a minute; 0 when not given.
    float RateOfFire = 0.0f;
    // 0 enemies only, 1 everyone, 2 allies only.
    int32_t FireConfiguration = 0;
    static constexpr int32_t kAlliesOnly = 2;
    // The weapon's identity across peers; -1 none.
    int32_t NetworkID = -1;
    bool UltraWeapon = false;
    // Push of a hit.
    float RepelForce = 25.0f;
    // The effect template spawned on a damaged character, and how it is turned (0 along the hit,
    // 1 upright, 2 along the hit on the ground plane).
    Tessaly::PluginNode* DamageFX = nullptr;
    int32_t DamageOrientation = 0;
    bool AccumDamageFX = true;
    bool AttachDamageFX = true;
    float BulletSpeed = 32.0f;
    Tessaly::Vector3 MeshSpeed{0.0f, 5.0f, 5.0f};

    // The damage effect's rotation for a hit coming along `direction` (DamageOrientation).
    Tessaly::Quaternion GetFXRotation(const Tessaly::Vector3& direction) const;
    // A damage effect spawned at `position` with `rotation`, its total life `life` seconds; null
    // without a DamageFX.
    EffectEntity* SpawnDamageFX(const Tessaly::Vector3& position, const Tessaly::Quaternion& rotation, float life) const;
};

class WeaponInstance : public Tessaly::EntityResourceInstance {
    TESSALY_CLASS(WeaponInstance)

public:
    const char* GetTypeName() const override { return "WeaponInstance"; }

    // The weapon resource of the instance; null without one.
    Weapon* GetWeapon() const;
    // How fast a shot travels: BulletSpeed for bullets, MeshSpeed's z for mesh bullets, else
    // (and without a weapon) 999999.0.
    float GetProjectileSpeed() const;
    // Where shots leave: the holder's position until weapon models place a muzzle bone.
    Tessaly::Vector3 GetMuzzlePosition(const Tessaly::Entity& holder) const;
    // One shot toward `target`; recorded until shots exist.
    void Fire(const Tessaly::Vector3& target) { fired_.push_back(target); }
    // The points shot at, oldest first.
    const std::vector<Tessaly::Vector3>& GetFiredTargets() const { return fired_; }
    // The holder's ammunition for this weapon: set when a player takes the weapon in hand,
    // cleared when the weapon leaves its inventory; null otherwise.
    AmmoRecord* GetAmmo() const { return ammo_; }
    void SetAmmo(AmmoRecord* ammo) { ammo_ = ammo; }

private:
    std::vector<Tessaly::Vector3> fired_;
    AmmoRecord* ammo_ = nullptr;
};

class WeaponManager : public Tessaly::EntityResourceManager {
    TESSALY_CLASS(WeaponManager)

public:
    WeaponManager();
    ~WeaponManager() override;
    // The weapon manager of the process; null when none exists.
    static WeaponManager* Instance();

    int GetNodeKind() const override { return Tessaly::KIND_PLUGIN; }
    const char* GetTypeName() const override { return "WeaponManagerBase"; }
    const char* GetResourceType() const override { return "Weapons"; }
    bool HasResourceFile() const override { return true; }
    // Registers Weapon and WeaponInstance below the manager.
    void RegisterPlugins() override;

    // The listed weapons in list order.
    std::vector<Weapon*> GetWeapons();
    // By resource id or by name; null when there is no such weapon.
    Weapon* FindWeaponById(int32_t id);
    Weapon* FindWeaponByName(const char* name);
};
