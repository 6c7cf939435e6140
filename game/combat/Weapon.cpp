#include "game/combat/Weapon.h"

#include "engine/runtime/Plugins.h"
#include "engine/runtime/ProcessInstance.h"

using namespace Tessaly;

namespace {
ProcessInstance<WeaponManager> g_weaponManager;
} // namespace

void Weapon::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    DeclareGroup(key, "Properties");
    Declare(key, "Usable", Usable);
    DeclareGroup(key, "Ammo");
    Declare(key, "MaxAmmo", MaxAmmo);
    Declare(key, "ClipAmmo", ClipAmmo);
    Declare(key, "PickupAmmo", PickupAmmo);
}

WeaponManager::WeaponManager()
{
    g_weaponManager.Set(this);
}

WeaponManager::~WeaponManager()
{
    g_weaponManager.Clear(this);
}

WeaponManager* WeaponManager::Instance()
{
    return g_weaponManager.Get();
}

void WeaponManager::RegisterPlugins()
{
    RegisterPlugin<WeaponInstance>(this);
    RegisterPlugin<Weapon>(this);
}

std::vector<Weapon*> WeaponManager::GetWeapons()
{
    std::vector<Weapon*> weapons;
    const std::size_t count = GetResourceCount();
    for (std::size_t i = 0; i < count; ++i)
        if (auto* weapon = dynamic_cast<Weapon*>(GetResourceAt(i)))
            weapons.push_back(weapon);
    return weapons;
}

Weapon* WeaponManager::FindWeaponById(int32_t id)
{
    return id < 0 ? nullptr : dynamic_cast<Weapon*>(FindById(uint32_t(id)));
}

Weapon* WeaponManager::FindWeaponByName(const char* name)
{
    return name && *name ? dynamic_cast<Weapon*>(FindResource(name)) : nullptr;
}
