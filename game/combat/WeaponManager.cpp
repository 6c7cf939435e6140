/*
 * Gives the process one reachable weapon manager and narrows the base manager's generic resource
 * lookups to weapons by dynamic_cast, so an entry of another type is skipped or comes back as
 * null. Start and Update also refresh the pickups' name table, before the base update but after
 * the base start.
 */
#include "game/combat/WeaponManager.h"

#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "game/combat/WeaponInstance.h"
#include "game/mapobjects/PickupeableActor.h"

using namespace Tessaly;

namespace {
ProcessInstance<WeaponManager> g_weaponManager;

// The pickups' table of weapon display names follows the weapons' DisplayName (every so many calls).
void RefreshPickupDisplayNames()
{
    PickupeableActor::GetItemDisplayNames();
}
} // namespace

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

void WeaponManager::Start()
{
    g_weaponManager.Set(this);
    EntityResourceManager::Start();
    RefreshPickupDisplayNames();
}

void WeaponManager::Update()
{
    RefreshPickupDisplayNames();
    EntityResourceManager::Update();
}

std::vector<Weapon*> WeaponManager::GetWeapons()
{
    std::vector<Weapon*> weapons;
    // The count is read once and no lock is taken here; FindByNetworkID holds the manager's lock
    // around its call.
    const std::size_t count = GetResourceCount();
    for (std::size_t i = 0; i < count; ++i)
        if (auto* weapon = dynamic_cast<Weapon*>(GetResourceAt(i)))
            weapons.push_back(weapon);
    return weapons;
}

Weapon* WeaponManager::FindWeaponById(int32_t id)
{
    // Negative ids are refused before the cast, which would turn -1 into 4294967295.
    return id < 0 ? nullptr : dynamic_cast<Weapon*>(FindById(uint32_t(id)));
}

Weapon* WeaponManager::FindWeaponByName(const char* name)
{
    return name && *name ? dynamic_cast<Weapon*>(FindResource(name)) : nullptr;
}

Weapon* WeaponManager::FindByNetworkID(int32_t id)
{
    // -1 is "no identity": a packet naming no weapon resolves to none.
    if (id == -1)
        return nullptr;
    // Held over both the listing and the scan, but released before the caller uses the returned
    // pointer.
    ScopedLock hold(*this);
    Weapon* found = nullptr;
    for (Weapon* weapon : GetWeapons())
        if (weapon->NetworkID == id)
            found = weapon;
    return found;
}
