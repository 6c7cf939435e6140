#include "game/combat/Weapon.h"

#include "engine/resource/Entity.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/render/EffectEntity.h"

#include <cmath>
#include "engine/runtime/plugins/ProcessInstance.h"

using namespace Tessaly;

namespace {
ProcessInstance<WeaponManager> g_weaponManager;
constexpr float kUnlimitedProjectileSpeed = 999999.0f;
} // namespace

void Weapon::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    DeclareGroup(key, "Properties");
    Declare(key, "Usable", Usable);
    Declare(key, "WeaponModel", WeaponModel);
    DeclareGroup(key, "Ammo");
    Declare(key, "MaxAmmo", MaxAmmo);
    Declare(key, "ClipAmmo", ClipAmmo);
    Declare(key, "PickupAmmo", PickupAmmo);
    DeclareGroup(key, "Damage");
    Declare(key, "WeaponType", WeaponType);
    Declare(key, "DamageType", DamageType);
    Declare(key, "TriggerType", TriggerType);
    Declare(key, "Damage", Damage);
    Declare(key, "DamageTypeValue", DamageTypeValue);
    Declare(key, "FriendlyFireFactor", FriendlyFireFactor);
    Declare(key, "Range", Range);
    Declare(key, "RateOfFire", RateOfFire);
    Declare(key, "FireConfiguration", FireConfiguration);
    Declare(key, "NetworkID", NetworkID);
    Declare(key, "UltraWeapon", UltraWeapon);
    Declare(key, "RepelForce", RepelForce);
    Declare(key, "DamageFX", DamageFX);
    Declare(key, "DamageOrientation", DamageOrientation);
    Declare(key, "AccumDamageFX", AccumDamageFX);
    Declare(key, "AttachDamageFX", AttachDamageFX);
    Declare(key, "BulletSpeed", BulletSpeed);
    Declare(key, "MeshSpeed", MeshSpeed);
}

Quaternion Weapon::GetFXRotation(const Vector3& direction) const
{
    const float heading = std::atan2(direction.x, direction.z) * Math::kRadToDeg;
    Quaternion rotation = Quaternion::Identity;
    if (DamageOrientation == 1)
        return rotation;
    const float pitch = DamageOrientation == 2
                            ? 0.0f
                            : std::atan2(-direction.y, std::sqrt(direction.x * direction.x + direction.z * direction.z));
    Quaternion::FromEuler(heading, pitch * Math::kRadToDeg, 0.0f, rotation);
    return rotation;
}

EffectEntity* Weapon::SpawnDamageFX(const Vector3& position, const Quaternion& rotation, float life) const
{
    return EffectEntity::SpawnPlaced(DamageFX, "Damage", position, rotation, life);
}

Weapon* WeaponInstance::GetWeapon() const
{
    return dynamic_cast<Weapon*>(GetMaster());
}

float WeaponInstance::GetProjectileSpeed() const
{
    const Weapon* weapon = GetWeapon();
    if (weapon && weapon->WeaponType == 0)
        return weapon->BulletSpeed;
    if (weapon && weapon->WeaponType == 3)
        return weapon->MeshSpeed.z;
    return kUnlimitedProjectileSpeed;
}

Vector3 WeaponInstance::GetMuzzlePosition(const Entity& holder) const
{
    return holder.Pos;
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
