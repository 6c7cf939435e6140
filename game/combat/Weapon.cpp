/*
 * Puts a weapon's attributes under their names, keeps the values derived from them up to date, and
 * spawns the weapon's effects and sounds. A value set by attribute name goes through a callback
 * where more than a store is needed; the callback converts it and calls the matching setter, which
 * refreshes the shot interval, the cosine or the sound speed, or binds an object into its slot.
 * Setters that replace a sound or a weapon effect also walk the list of live instances under its
 * lock, so that none keeps using the old one. The spawners share one helper, which places the
 * effect before restarting it.
 */
#include "game/combat/Weapon.h"

#include "engine/audio/Sound.h"
#include "engine/runtime/object/TypeRegistry.h"
#include "game/characters/Character.h"
#include "game/combat/WeaponInstance.h"
#include "game/render/EffectEntity.h"

#include <algorithm>
#include <cmath>

using namespace Tessaly;

namespace {
// Pi divided by 180, so 90 degrees becomes about 1.5708 radians.
constexpr float kDegreesToRadians = 0.017453292f;
// In seconds; it holds until SetRateOfFire works out an interval from a rate.
constexpr float kInitialShotInterval = 0.15f;
} // namespace

Weapon::Weapon()
{
    DisplayName = EngineString("");
    Bone = EngineString("");
    shotInterval_ = kInitialShotInterval;
}

// An attribute gets a callback when setting it must do more than store a number: convert a name,
// refresh a derived value, bind an object or tell the live instances. A new field with such a side
// effect needs its own callback here, or setting it by name would skip the setter.
void Weapon::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    Declare(key, "DisplayName", DisplayName);
    // The slot is a template argument, so one function body serves the simple object attributes
    // and each instantiation knows which member to fill.
    Declare(key, "DisplayImage", DisplayImage, &Weapon::BindCB<&Weapon::DisplayImage>);
    DeclareGroup(key, "Properties");
    // DeclareEnum is handed an unsigned reference while the fields are signed. The cast is allowed
    // because the signed and unsigned forms of one integer type may alias, and both names reach
    // the same storage.
    DeclareEnum(key, "WeaponType", reinterpret_cast<uint32_t&>(WeaponType));
    DeclareEnum(key, "DamageType", reinterpret_cast<uint32_t&>(DamageType), &Weapon::SetDamageTypeCB);
    DeclareEnum(key, "TriggerType", reinterpret_cast<uint32_t&>(TriggerType));
    Declare(key, "RateOfFire", RateOfFire, &Weapon::SetRateOfFireCB);
    Declare(key, "Dispersion", Dispersion, &Weapon::SetDispersionCB);
    Declare(key, "Damage", Damage);
    Declare(key, "DamageTypeValue", DamageTypeValue, &Weapon::SetDamageTypeValueCB);
    Declare(key, "FriendlyFireFactor", FriendlyFireFactor);
    Declare(key, "FriendlyFireFactorEasy", FriendlyFireFactorEasy);
    Declare(key, "FriendlyFireFactorHard", FriendlyFireFactorHard);
    Declare(key, "Range", Range);
    DeclareEnum(key, "FireConfiguration", reinterpret_cast<uint32_t&>(FireConfiguration));
    Declare(key, "NetworkID", NetworkID);
    Declare(key, "Bone", Bone);
    Declare(key, "Usable", Usable);
    Declare(key, "UltraWeapon", UltraWeapon);
    DeclareGroup(key, "Gameplay");
    Declare(key, "RepelForce", RepelForce);
    Declare(key, "TurnRateFactor", TurnRateFactor);
    Declare(key, "TurnRateFactorOnFire", TurnRateFactorOnFire);
    Declare(key, "TraslationFactor", TraslationFactor);
    Declare(key, "TraslationFactorOnFire", TraslationFactorOnFire);
    DeclareEnum(key, "Effect", reinterpret_cast<uint32_t&>(Effect));
    Declare(key, "EffectRange", EffectRange);
    Declare(key, "EffectLifeTime", EffectLifeTime);
    Declare(key, "EffectDamage", EffectDamage);
    Declare(key, "EffectBodyHeat", EffectBodyHeat);
    Declare(key, "CameraZoomFactor", CameraZoomFactor);
    DeclareGroup(key, "Ammo");
    Declare(key, "MaxAmmo", MaxAmmo);
    Declare(key, "ClipAmmo", ClipAmmo);
    Declare(key, "PickupAmmo", PickupAmmo);
    Declare(key, "ReloadTime", ReloadTime);
    DeclareEnum(key, "AmmoType", reinterpret_cast<uint32_t&>(AmmoType));
    DeclareGroup(key, "SubWeapon Properties");
    Declare(key, "SubWeapon", SubWeapon, &Weapon::BindCB<&Weapon::SubWeapon>);
    DeclareEnum(key, "SubWeaponAiming", reinterpret_cast<uint32_t&>(SubWeaponAiming));
    Declare(key, "SubWeaponShots", SubWeaponShots);
    Declare(key, "SubWeaponFlashFX", SubWeaponFlashFX);
    Declare(key, "SubWeaponDelay", SubWeaponDelay);
    DeclareGroup(key, "Visual");
    Declare(key, "WeaponModel", WeaponModel, &Weapon::BindCB<&Weapon::WeaponModel>);
    Declare(key, "WeaponPickupModel", WeaponPickupModel, &Weapon::BindCB<&Weapon::WeaponPickupModel>);
    // An array of four slots: the callback's index says which element is being set, and
    // SetWeaponFX checks its range.
    Declare(key, "WeaponFX", WeaponFX, &Weapon::SetWeaponFXCB);
    DeclareGroup(key, "Effects");
    Declare(key, "FlashFX", FlashFX, &Weapon::BindCB<&Weapon::FlashFX>);
    Declare(key, "ImpactFX", ImpactFX, &Weapon::BindCB<&Weapon::ImpactFX>);
    Declare(key, "BeamEndFX", BeamEndFX, &Weapon::BindCB<&Weapon::BeamEndFX>);
    Declare(key, "DamageFX", DamageFX, &Weapon::BindCB<&Weapon::DamageFX>);
    Declare(key, "ShieldCollisionFX", ShieldCollisionFX, &Weapon::BindCB<&Weapon::ShieldCollisionFX>);
    Declare(key, "AfterFireFX", AfterFireFX, &Weapon::BindCB<&Weapon::AfterFireFX>);
    Declare(key, "ChargeFX", ChargeFX, &Weapon::BindCB<&Weapon::ChargeFX>);
    DeclareEnum(key, "ImpactOrientation", reinterpret_cast<uint32_t&>(ImpactOrientation));
    DeclareEnum(key, "DamageOrientation", reinterpret_cast<uint32_t&>(DamageOrientation));
    Declare(key, "AccumDamageFX", AccumDamageFX);
    Declare(key, "AttachDamageFX", AttachDamageFX);
    DeclareEnum(key, "Shell", reinterpret_cast<uint32_t&>(Shell));
    Declare(key, "DecalRadius", DecalRadius);
    Declare(key, "Decal", Decal, &Weapon::BindCB<&Weapon::Decal>);
    DeclareGroup(key, "Bullet");
    Declare(key, "BulletSpeed", BulletSpeed);
    Declare(key, "BulletSpeedRand", BulletSpeedRand);
    Declare(key, "BulletCount", BulletCount);
    Declare(key, "BulletSpread", BulletSpread);
    Declare(key, "BulletSize", BulletSize);
    Declare(key, "BulletMaterial", BulletMaterial, &Weapon::BindCB<&Weapon::BulletMaterial>);
    Declare(key, "BulletTrailSize", BulletTrailSize);
    Declare(key, "BulletTrailLifeTime", BulletTrailLifeTime);
    Declare(key, "BulletTrailMaterial", BulletTrailMaterial, &Weapon::BindCB<&Weapon::BulletTrailMaterial>);
    Declare(key, "BulletImpactsOnLifeEnds", BulletImpactsOnLifeEnds);
    DeclareGroup(key, "Beam");
    Declare(key, "BeamCount", BeamCount);
    Declare(key, "BeamSteps", BeamSteps);
    Declare(key, "BeamWidth", BeamWidth);
    Declare(key, "BeamParabola", BeamParabola);
    Declare(key, "BeamDuration", BeamDuration);
    Declare(key, "BeamBlendTimes", BeamBlendTimes);
    Declare(key, "BeamTiling", BeamTiling);
    Declare(key, "BeamNoise", BeamNoise);
    Declare(key, "BeamFollowSource", BeamFollowSource);
    Declare(key, "BeamLockAngle", BeamLockAngle);
    Declare(key, "BeamAnimSpeed", BeamAnimSpeed);
    Declare(key, "BeamPiercing", BeamPiercing);
    DeclareEnum(key, "BeamBlendType", reinterpret_cast<uint32_t&>(BeamBlendType));
    Declare(key, "BeamMaterial", BeamMaterial, &Weapon::BindCB<&Weapon::BeamMaterial>);
    DeclareGroup(key, "Mesh");
    Declare(key, "MeshTemplate", MeshTemplate, &Weapon::BindCB<&Weapon::MeshTemplate>);
    DeclareEnum(key, "MeshVelocityType", reinterpret_cast<uint32_t&>(MeshVelocityType));
    Declare(key, "MeshBulletCollision2D", MeshBulletCollision2D);
    Declare(key, "MeshRadius", MeshRadius);
    Declare(key, "MeshSpeed", MeshSpeed);
    Declare(key, "MeshSpeedRand", MeshSpeedRand);
    Declare(key, "MeshAccel", MeshAccel);
    Declare(key, "MeshOrientSpeed", MeshOrientSpeed);
    Declare(key, "MeshLifeTime", MeshLifeTime);
    Declare(key, "MeshSpeedOriented", MeshSpeedOriented);
    Declare(key, "MeshRotationSpeed", MeshRotationSpeed);
    Declare(key, "MeshImpactsResistance", MeshImpactsResistance);
    Declare(key, "MeshAttachOnCollision", MeshAttachOnCollision);
    DeclareEnum(key, "MeshDieOnCollision", reinterpret_cast<uint32_t&>(MeshDieOnCollision));
    Declare(key, "MeshDieOnLifeEnds", MeshDieOnLifeEnds);
    Declare(key, "MeshFadeDeath", MeshFadeDeath);
    Declare(key, "MeshBulletTargetFX", MeshBulletTargetFX, &Weapon::BindCB<&Weapon::MeshBulletTargetFX>);
    DeclareGroup(key, "Spray");
    Declare(key, "SprayParticles", SprayParticles, &Weapon::BindCB<&Weapon::SprayParticles>);
    Declare(key, "SprayDuration", SprayDuration);
    DeclareGroup(key, "Audio");
    Declare(key, "ShootSound", ShootSound, &Weapon::SetShootSoundCB);
    Declare(key, "SoundIsLoopeable", SoundIsLoopeable);
    Declare(key, "SyncSound", SyncSound, &Weapon::SetSyncSoundCB);
    Declare(key, "ReloadSound", ReloadSound, &Weapon::SetReloadSoundCB);
    Declare(key, "ImpactSound", ImpactSound, &Weapon::BindCB<&Weapon::ImpactSound>);
    Declare(key, "ChangeSound", ChangeSound, &Weapon::BindCB<&Weapon::ChangeSound>);
}

void Weapon::SetRateOfFire(float rate)
{
    RateOfFire = rate;
    // A rate of 200 shots a minute gives 60 / 200 = 0.3 seconds. Zero and negative rates give 0,
    // which means no limit and also avoids the division by zero.
    shotInterval_ = rate > 0.0f ? kSecondsPerMinute / rate : 0.0f;
    // The speed of a synchronised loop depends on the interval, so this must follow the line that
    // changes it.
    SyncShootSound();
}

void Weapon::SetDispersion(float degrees)
{
    Dispersion = degrees;
    // Worked out once per change rather than at each use: 0 degrees gives 1, 60 degrees gives 0.5.
    // Writing Dispersion directly would leave this value stale.
    dispersionCosine_ = std::cos(degrees * kDegreesToRadians);
}

void Weapon::SetDamageTypeValue(float value)
{
    // The sign is dropped, so -5 is stored as 5 and readers of the field need not handle negative
    // values.
    DamageTypeValue = std::fabs(value);
}

void Weapon::SetSyncSound(bool sync)
{
    SyncSound = sync;
    SyncShootSound();
}

// Binds the new sound in the weapon first, then hands the bound object, not the argument, to each
// live instance. A null sound goes the same way.
void Weapon::SetShootSound(PluginNode* sound)
{
    BindObject(&ShootSound, SValue(static_cast<Scriptable*>(sound)), 0);
    // Held for the whole walk, so no instance can enter or leave the list while it is being
    // iterated.
    ScopedLock hold(liveLock_);
    for (WeaponInstance* instance : live_) {
        if (SoundIsLoopeable && instance->IsLoopingSoundOn()) {
            // The instance still holds its previous sound here, so the loop has to be stopped
            // before SetShootSound replaces it; afterwards there would be no way to reach it from
            // the instance.
            if (auto* old = dynamic_cast<SoundInstance*>(instance->ShootSound))
                old->Stop(0.0f);
            // Cleared along with the stop, otherwise the instance would still count as looping
            // when it takes a sound that has not been started.
            instance->SetLoopingSoundOn(false);
        }
        // Outside the condition on purpose: instances that were not looping need the new sound
        // too.
        instance->SetShootSound(ShootSound);
    }
}

void Weapon::SetReloadSound(PluginNode* sound)
{
    BindObject(&ReloadSound, SValue(static_cast<Scriptable*>(sound)), 0);
    ScopedLock hold(liveLock_);
    for (WeaponInstance* instance : live_) {
        // Stopping comes before the replacement, and without a test for whether a reload is under
        // way.
        instance->StopReloadSound();
        instance->SetReloadSound(ReloadSound);
    }
}

void Weapon::SetWeaponFX(PluginNode* effect, int index)
{
    // Checked before the address of the element is formed below; an index outside 0 to 3 changes
    // nothing, not even the live instances.
    if (index < 0 || index >= kWeaponEffects)
        return;
    {
        // Here the instances let go before the slot is rebound, the reverse of the sound setters.
        // ReleaseWeaponFX takes no index, so changing one element makes each instance release its
        // weapon effects as a whole. The inner block ends the lock before the binding starts.
        ScopedLock hold(liveLock_);
        for (WeaponInstance* instance : live_)
            instance->ReleaseWeaponFX();
    }
    BindObject(&WeaponFX[index], SValue(static_cast<Scriptable*>(effect)), index);
}

// Fits one play of the sound into one shot interval. It must run again whenever the interval or
// the sync flag changes, which is why SetRateOfFire and SetSyncSound both end with it.
void Weapon::SyncShootSound()
{
    auto* instance = dynamic_cast<SoundInstance*>(ShootSound);
    Sound* sound = instance ? instance->GetSound() : nullptr;
    // An interval of 0 has no length to fit the sound to and would be a division by zero below, so
    // the speed is left as it was.
    if (!sound || shotInterval_ <= 0.0f)
        return;
    // A length not known yet keeps the normal pitch: Speed 0 would be refused by the back end.
    const float length = sound->GetLength();
    // A loop 0.6 seconds long with an interval of 0.3 plays at speed 2, and one of 0.15 seconds at
    // 0.5. A sound that does not loop or is not synchronised goes back to 1, which undoes an
    // earlier adjustment.
    SetSoundSpeed(SoundIsLoopeable && SyncSound && length > 0.0f ? length / shotInterval_ : 1.0f);
}

void Weapon::SetSoundSpeed(float speed)
{
    auto* instance = dynamic_cast<SoundInstance*>(ShootSound);
    // The speed is set on the Sound behind the instance, not on the SoundInstance in the slot. An
    // empty slot, or one holding another kind of node, ends here quietly.
    if (Sound* sound = instance ? instance->GetSound() : nullptr)
        Scriptable::SetAttributeValue(SValue(speed), sound, "Speed", 0);
}

void Weapon::GetFXRotation(int32_t mode, const Vector3& s, const Vector3& n, Quaternion& rotation)
{
    switch (mode) {
    case 0: Quaternion::FromDirection(s, rotation); break;
    case 1: Quaternion::FromDirection(n, rotation); break;
    case 2: rotation = Quaternion::Identity; break;
    // The output is untouched for an unknown mode, so the caller must pass in a rotation that
    // already has a usable value.
    default: break;
    }
}

void Weapon::GetImpactRotation(const Vector3& s, const Vector3& n, Quaternion& rotation) const
{
    GetFXRotation(ImpactOrientation, s, n, rotation);
}

// The list keeps plain pointers and owns nothing, so an instance must be removed before it is
// destroyed, or the setters would walk into a dead object.
void Weapon::AddLiveInstance(WeaponInstance* instance)
{
    ScopedLock hold(liveLock_);
    // Adding twice has no effect; a duplicate entry would make the setters handle the same
    // instance twice.
    if (std::find(live_.begin(), live_.end(), instance) == live_.end())
        live_.push_back(instance);
}

void Weapon::RemoveLiveInstance(WeaponInstance* instance)
{
    ScopedLock hold(liveLock_);
    // Removing an instance that is not in the list does nothing, as the erased range is then
    // empty.
    live_.erase(std::remove(live_.begin(), live_.end(), instance), live_.end());
}

std::vector<WeaponInstance*> Weapon::GetLiveInstances()
{
    ScopedLock hold(liveLock_);
    // Returns a copy, so the caller can loop over it without holding the lock. The copy does not
    // keep the instances alive or follow later changes to the list.
    return live_;
}

void Weapon::SetRateOfFireCB(const SValue& value, int)
{
    SetRateOfFire(value.ToFloat());
}

void Weapon::SetDispersionCB(const SValue& value, int)
{
    SetDispersion(value.ToFloat());
}

// The type is given by its name ("Fire") as well as by its number.
void Weapon::SetDamageTypeCB(const SValue& value, int)
{
    DamageType = value.ToEnum(Character::kDamageTypeNames);
}

void Weapon::SetDamageTypeValueCB(const SValue& value, int)
{
    SetDamageTypeValue(value.ToFloat());
}

void Weapon::SetSyncSoundCB(const SValue& value, int)
{
    SetSyncSound(value.ToBool());
}

void Weapon::SetShootSoundCB(const SValue& value, int)
{
    // A value that is not an object, or an object that is not a PluginNode, becomes null; live
    // instances then go through the same steps as for a real sound.
    SetShootSound(value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr);
}

void Weapon::SetReloadSoundCB(const SValue& value, int)
{
    SetReloadSound(value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr);
}

void Weapon::SetWeaponFXCB(const SValue& value, int index)
{
    // The index passes through unchecked because SetWeaponFX tests it before touching the array.
    SetWeaponFX(value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr, index);
}

// The common route into an object slot, used by BindCB and by the setters above. `slot` and
// `index` must belong together: for an array, `slot` is the address of element `index`, not of the
// first one.
void Weapon::BindObject(PluginNode** slot, const SValue& value, int index)
{
    PluginNode* object = value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
    // Only nodes marked as a master resource or as a resource instance may be bound; one with
    // neither flag is treated like an empty value.
    if (object && !(object->GetFlags() & (NODE_MASTER_RESOURCE | NODE_RESOURCE_INSTANCE)))
        object = nullptr;
    SetInstance(this, slot, FindSlotAttribute(slot, index), index, object);
}

// Finds the descriptor by address, so callers need only the slot and no attribute name.
const AttributeDescriptor* Weapon::FindSlotAttribute(const void* slot, int index) const
{
    // Offsets are counted from the Scriptable part of the object, so `this` is converted to that
    // base before the byte arithmetic.
    const auto* base = reinterpret_cast<const char*>(static_cast<const Scriptable*>(this));
    for (const auto& attribute : AttributesOf(GetClassIndex()))
        if (attribute->type == TYPE_OBJECT &&
            base + attribute->offset + std::size_t(index) * attribute->elementSize == slot)
            return attribute.get();
    return nullptr;
}

EffectEntity* Weapon::Spawn(PluginNode* effect, const char* prefix, const Vector3& position,
                            const Quaternion& rotation) const
{
    // An empty slot and a failed spawn both end in null, which callers must expect.
    EffectEntity* spawned = effect ? EffectEntity::Spawn(effect, prefix) : nullptr;
    if (!spawned)
        return nullptr;
    spawned->SetPosition(position);
    spawned->SetRotation(rotation);
    // Restarted only once it is placed, so that it begins at the new position and rotation.
    spawned->Restart();
    return spawned;
}

void Weapon::PlayImpactSound(const Vector3& position) const
{
    // The cast also covers an empty slot, since a dynamic_cast of null gives null; then no sound
    // is played.
    if (auto* sound = dynamic_cast<SoundInstance*>(ImpactSound))
        sound->PlayAt(position);
}

EffectEntity* Weapon::SpawnFlashFX(const Vector3& position, const Quaternion& rotation) const
{
    return Spawn(FlashFX, "FX/FlashFX", position, rotation);
}

EffectEntity* Weapon::SpawnImpactFX(const Vector3& position, const Quaternion& rotation) const
{
    // Played before and apart from the effect, so a weapon with an impact sound but no ImpactFX is
    // still heard.
    PlayImpactSound(position);
    return Spawn(ImpactFX, "FX/ImpactFX", position, rotation);
}

EffectEntity* Weapon::SpawnDamageFX(const Vector3& position, const Quaternion& rotation) const
{
    // Uses the same ImpactSound as SpawnImpactFX, so calling both for one hit plays it twice.
    PlayImpactSound(position);
    return Spawn(DamageFX, "FX/DamageFX", position, rotation);
}

// This spawner and the ones below it play no sound; they differ only in the slot they read and the
// prefix they pass on.
EffectEntity* Weapon::SpawnBeamEndFX(const Vector3& position, const Quaternion& rotation) const
{
    return Spawn(BeamEndFX, "FX/BeamEnd", position, rotation);
}

EffectEntity* Weapon::SpawnShieldFX(const Vector3& position, const Quaternion& rotation) const
{
    return Spawn(ShieldCollisionFX, "FX/ShieldFX", position, rotation);
}

EffectEntity* Weapon::SpawnSprayFX(const Vector3& position, const Quaternion& rotation) const
{
    return Spawn(SprayParticles, "FX/SprayFX", position, rotation);
}

EffectEntity* Weapon::SpawnAfterFireFX(const Vector3& position, const Quaternion& rotation) const
{
    return Spawn(AfterFireFX, "FX/AfterFireFX", position, rotation);
}

EffectEntity* Weapon::SpawnChargeFX(const Vector3& position, const Quaternion& rotation) const
{
    return Spawn(ChargeFX, "FX/ChargeFX", position, rotation);
}
