// The resource manager of the "Weapons" family: reads "resources/Weapons.xml", registers the weapon
// and its instance, and finds a weapon by resource id, by name or by its NetworkID. The
// weapon-manager singleton while it is started; lookups by NetworkID take the manager's lock.
#pragma once
#include "engine/resource/ResourceManager.h"
#include "game/combat/Weapon.h"

#include <cstdint>
#include <vector>

class WeaponManager : public Tessaly::EntityResourceManager {
    TESSALY_CLASS(WeaponManager)

public:
    WeaponManager();
    ~WeaponManager() override;
    // The weapon manager of the process; null when none exists.
    static WeaponManager* Instance();

    int GetNodeKind() const override { return Tessaly::KIND_PLUGIN; }
    const char* GetTypeName() const override { return "WeaponManager"; }
    const char* GetResourceType() const override { return "Weapons"; }
    bool HasResourceFile() const override { return true; }
    // Registers WeaponInstance and Weapon below the manager.
    void RegisterPlugins() override;
    // Becomes the singleton, then the base start and the pickups' weapon names.
    void Start() override;
    // The pickups' weapon names, then the base update.
    void Update() override;

    // The listed weapons in list order.
    std::vector<Weapon*> GetWeapons();
    // By resource id or by name; null when there is no such weapon.
    Weapon* FindWeaponById(int32_t id);
    Weapon* FindWeaponByName(const char* name);
    // The last listed weapon with that NetworkID; null for -1 (no identity) or an id none has.
    Weapon* FindByNetworkID(int32_t id);
};
