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
} // namespace

void WeaponInstance::AddEffect(EffectEntity* effect, bool cap)
{
    if (!effect)
        return;
    effect->AddRef();
    effects_.push_back(effect);
    if (cap)
        effect->m_lifeCap = kEffectLifeCap;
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
    std::size_t kept = 0;
    for (EffectEntity* effect : effects_) {
        if (effect->HasEnded()) {
            effect->Release();
            continue;
        }
        effect->SetPosition(muzzlePoint_);
        effect->SetRotation(weaponRotation_);
        effects_[kept++] = effect;
    }
    effects_.resize(kept);
}

void WeaponInstance::UpdateWeaponEffects(const Weapon& weapon, const Matrix4& modelWorld, bool placed)
{
    SkinModelInstance* model = GetWeaponSkinModel();
    // The weapon model's rotation in the world, which each bone's rotation is turned by.
    Quaternion modelToWorld = Quaternion::Identity;
    if (model)
        Quaternion::Multiply(model->Rot, holder_->Rot, modelToWorld);
    for (int i = 0; i < Weapon::kWeaponEffects; ++i) {
        EffectEntity*& effect = weaponEffects_[i];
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
        Vector3 position;
        Quaternion rotation;
        if (!effect || !model || !model->GetBoneTransform(i, position, rotation))
            continue;
        if (placed && !spawned) {
            if (!effect->IsEffectRunning())
                effect->Restart();
            continue;
        }
        Vector3 world;
        Matrix4::TransformPoint(modelWorld, position, world);
        Quaternion turned;
        Quaternion::Multiply(rotation, modelToWorld, turned);
        effect->SetPosition(world);
        effect->SetRotation(turned);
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
