#include "game/mapobjects/PickupeableActor.h"

#include "game/session/Game.h"

using namespace Tessaly;

const char* const PickupeableActor::kItemTypeNames[] = {"None", "HP+20", "HP+50", "HP+100", "Live", "UltraCharge",
    "Money", "Weapon", "PowerUp", "Grenade", "Turret/Sniper_Rifle", "Turret/Flamethrower", "Turret/Minigun",
    "Turret/Tesla", "Turret/Rocket", nullptr};

const char* const PickupeableActor::kWeaponTypeNames[] = {"Bullet", "Hit", "Beam", "Mesh", "Spray", "Explosion",
    "Melee", nullptr};

const char* const PickupeableActor::kGrenadeTypeNames[] = {"Standard/1_Throwable", "Burn/1_Throwable",
    "Freeze/1_Throwable", "Stun/1_Throwable", nullptr};

const char* const PickupeableActor::kPowerUpTypeNames[] = {"RATE_OF_FIRE_UP", "ACCURACY_UP", "WEAPON_DAMAGE_UP",
    "MELEE_DAMAGE_UP", "REPEL_AMMO", "SPEED_UP", "AIMING_SPEED_UP", "REVENGE_EXPLOSION", "ARMOR", "REGENERATION_UP",
    "SCORE_UP", "ULTRA_CHARGE_UP", nullptr};

void PickupeableActor::RegisterMembers(const char* key)
{
    GameActor::RegisterMembers(key);
    DeclareGroup(key, "Pickup");
    DeclareEnum(key, "ItemType", ItemType, &PickupeableActor::SetItemTypeCB);
    DeclareEnum(key, "WeaponType", WeaponType, &PickupeableActor::SetWeaponTypeCB);
    DeclareEnum(key, "GrenadeType", GrenadeType, &PickupeableActor::SetGrenadeTypeCB);
    DeclareEnum(key, "PowerUpType", PowerUpType, &PickupeableActor::SetPowerUpTypeCB);
    Declare(key, "Amount", Amount);
    Declare(key, "OnPickupRemove", OnPickupRemove);
    Declare(key, "Saveable", Saveable);
    Declare(key, "Enabled", Enabled);
}

const char* const* PickupeableActor::SubTypeNames(int32_t itemType)
{
    if (itemType == kGrenadeItem)
        return kGrenadeTypeNames;
    if (itemType == kPowerUpItem)
        return kPowerUpTypeNames;
    return kWeaponTypeNames;
}

void PickupeableActor::SetItemTypeCB(const SValue& value, int)
{
    ItemType = uint32_t(value.ToEnum(kItemTypeNames));
}

void PickupeableActor::SetWeaponTypeCB(const SValue& value, int)
{
    WeaponType = uint32_t(value.ToEnum(kWeaponTypeNames));
}

void PickupeableActor::SetGrenadeTypeCB(const SValue& value, int)
{
    GrenadeType = uint32_t(value.ToEnum(kGrenadeTypeNames));
}

void PickupeableActor::SetPowerUpTypeCB(const SValue& value, int)
{
    PowerUpType = uint32_t(value.ToEnum(kPowerUpTypeNames));
}

void PickupeableActor::OnAddToScene()
{
    GameActor::OnAddToScene();
    if (Game* game = Game::Instance(); game && !m_listed)
        m_listed = game->RegisterItem(this);
}

void PickupeableActor::OnRemoveFromScene()
{
    if (Game* game = Game::Instance(); game && m_listed)
        game->UnRegisterItem(this);
    m_listed = false;
    GameActor::OnRemoveFromScene();
}
