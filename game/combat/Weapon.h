// Stand-in for the combat weapons until they exist: the weapon resource of the "Weapons" family
// with the values the inventory and pickups read (Usable, MaxAmmo, ClipAmmo, PickupAmmo), its
// per-holder instance, and the manager that reads "resources/Weapons.xml" and finds a weapon by
// resource id or by name. Main thread only.
#pragma once
#include "engine/resource/EntityResource.h"
#include "engine/resource/ResourceManager.h"

#include <cstdint>
#include <vector>

class Weapon : public Tessaly::EntityResource {
    TESSALY_CLASS(Weapon)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Weapon"; }
    const char* GetInstanceTypeKey() const override { return "WeaponInstance"; }

    // The weapon's identity in inventories: its resource id.
    int32_t GetWeaponId() const { return int32_t(GetSerial()); }

    bool Usable = true;
    // Maximum and starting reserve of a player's ammunition; -1 unlimited.
    int32_t MaxAmmo = 200;
    int32_t ClipAmmo = 50;
    // Ammunition a player receives with the weapon.
    int32_t PickupAmmo = 50;
};

class WeaponInstance : public Tessaly::EntityResourceInstance {
    TESSALY_CLASS(WeaponInstance)

public:
    const char* GetTypeName() const override { return "WeaponInstance"; }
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
