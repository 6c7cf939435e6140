// The effects a weapon instance keeps: the effect list that follows the muzzle, the four weapon
// effects burning on the weapon model and the marker where a lobbed shot will land.
#include "game/combat/WeaponInstance.h"

#include "engine/model/SkinModelInstance.h"
#include "engine/runtime/math/Matrix.h"
#include "game/characters/Character.h"
#include "game/render/EffectEntity.h"

using namespace Tessaly;

namespace {
// One-off weapon effects live at most this long; released effects end within it.
constexpr float kEffectLifeCap = 5.0f;

// Stops the effect within the cap and drops the reference; the pointer ends null.
void StopAndRelease(EffectEntity*& effect)
{
    if (!effect)
        return;
    effect->Stop(kEffectLifeCap);
    effect->Release();
    effect = nullptr;
}

// Moves and turns the effect, each only when it changes: an effect set to where it stands is not
// marked moved, and its setters pass the values through script values.
void PlaceWeaponEffect(EffectEntity& effect, const Vector3& position, const Quaternion& rotation)
{
    if (!SameBits(effect.Pos, position))
        effect.SetPosition(position);
    if (!SameBits(effect.Rot, rotation))
        effect.SetRotation(rotation);
}
} // namespace

void WeaponInstance::AddEffect(EffectEntity* effect, bool cap)
{
    if (!effect)
        return;
    effect->AddRef();
    effects_.push_back(effect);
    if (cap)
        effect->MaxLifeTime = kEffectLifeCap;
}

void WeaponInstance::ReleaseWeaponFX()
{
    for (EffectEntity*& effect : weaponEffects_)
        StopAndRelease(effect);
}

void WeaponInstance::ReleaseLandingMarker()
{
    StopAndRelease(landingMarker_);
}

void WeaponInstance::ReleaseEffectList(bool stopRunning)
{
    for (EffectEntity* effect : effects_) {
        if (stopRunning && !effect->HasEnded())
            effect->Stop(kEffectLifeCap);
        effect->Release();
    }
    effects_.clear();
}

void WeaponInstance::UpdateEffectList()
{
    if (effects_.empty())
        return;
    std::size_t kept = 0;
    for (EffectEntity* effect : effects_) {
        if (effect->HasEnded()) {
            effect->Release();
            continue;
        }
        PlaceWeaponEffect(*effect, muzzlePoint_, weaponRotation_);
        effects_[kept++] = effect;
    }
    effects_.resize(kept);
}

bool WeaponInstance::WeaponEffectsSettled(const Weapon& weapon, const SkinModelInstance* weaponSkin) const
{
    for (int i = 0; i < Weapon::kWeaponEffects; ++i) {
        const EffectEntity* effect = weaponEffects_[i];
        if (!effect) {
            if (weapon.WeaponFX[i])
                return false;
            continue;
        }
        if (!weapon.WeaponFX[i] || effect->HasEnded())
            return false;
        if (weaponSkin && (effectsOnBones_ & (1u << i)) != 0 && !effect->IsEffectRunning())
            return false;
    }
    return true;
}

void WeaponInstance::UpdateWeaponEffects(const Weapon& weapon, SkinModelInstance* weaponSkin, bool placed)
{
    if (placed && WeaponEffectsSettled(weapon, weaponSkin))
        return;
    // The weapon model's rotation in the world, which each bone's rotation is turned by; made at
    // the first effect placed.
    Quaternion modelToWorld = Quaternion::Identity;
    bool turned = false;
    for (int i = 0; i < Weapon::kWeaponEffects; ++i) {
        EffectEntity*& effect = weaponEffects_[i];
        if (!effect && !weapon.WeaponFX[i])
            continue;
        if (effect && effect->HasEnded()) {
            effect->Release();
            effect = nullptr;
            continue;
        }
        if (effect && !weapon.WeaponFX[i]) {
            StopAndRelease(effect);
            continue;
        }
        bool spawned = false;
        if (!effect && weapon.WeaponFX[i]) {
            effect = EffectEntity::Spawn(weapon.WeaponFX[i], "FX/WeaponFX");
            spawned = effect != nullptr;
            if (effect)
                effect->AddRef();
        }
        const uint32_t bit = 1u << i;
        // The kept placement: an effect stays on the bone the placement found for it.
        if (placed && !spawned) {
            if (effect && weaponSkin && (effectsOnBones_ & bit) != 0 && !effect->IsEffectRunning())
                effect->Restart();
            continue;
        }
        EffectPlacement& kept = placedEffects_[i];
        if (effect && weaponSkin)
            kept.bone.Of(*weaponSkin, i);
        if (!effect || !weaponSkin || !kept.bone.found) {
            effectsOnBones_ &= ~bit;
            continue;
        }
        effectsOnBones_ |= bit;
        if (!turned) {
            Quaternion::Multiply(weaponSkin->Rot, holder_->Rot, modelToWorld);
            turned = true;
        }
        Vector3 world;
        Matrix4::TransformPoint(modelWorld_, kept.bone.position, world);
        Quaternion boneToWorld;
        Quaternion::Multiply(kept.bone.rotation, modelToWorld, boneToWorld);
        PlaceWeaponEffect(*effect, world, boneToWorld);
        kept.position = effect->Pos;
        kept.rotation = effect->Rot;
        if (!effect->IsEffectRunning())
            effect->Restart();
    }
}

void WeaponInstance::UpdateLandingMarker(const Weapon& weapon)
{
    if (landingMarker_ && !weapon.MeshBulletTargetFX)
        ReleaseLandingMarker();
    if (weapon.WeaponType != Weapon::kMeshBulletWeapon || !weapon.MeshBulletTargetFX)
        return;
    if (!landingMarker_) {
        landingMarker_ = EffectEntity::Spawn(weapon.MeshBulletTargetFX, nullptr);
        if (!landingMarker_)
            return;
        landingMarker_->AddRef();
        landingMarker_->Restart();
    }
    landingMarker_->SetPosition(landingPoint_);
}
