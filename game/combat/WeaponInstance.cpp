/*
 * Runs one weapon in the hands of a character. Attaching it binds the weapon to a holder, finds
 * which of the holder's slots it sits in, puts the weapon model there and, for a player's primary
 * weapon, takes the ammo record from the inventory. From then on each update advances the shot
 * timer, places the weapon, drains ammo and works out where a lobbed shot will land. Detaching
 * undoes the binding, and most methods check the holder or the slot first because both are empty
 * outside that span. Scripts fire and stop the weapon through the methods registered here.
 */
#include "game/combat/WeaponInstance.h"

#include "engine/model/SkinModelInstance.h"
#include "engine/render/Material.h"
#include "engine/audio/Sound.h"
#include "engine/resource/Resource.h"
#include "engine/runtime/app/Timer.h"
#include "game/characters/Character.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"
#include "game/render/EffectEntity.h"
#include "game/session/Game.h"

#include <cmath>

using namespace Tessaly;

namespace {
constexpr float kUnlimitedProjectileSpeed = 999999.0f;
// Shot timing is kept in whole microseconds, while intervals are float seconds; this converts
// between the two.
constexpr double kMicroseconds = 1000000.0;
// OpenFire without a target shoots at the point this far ahead of the holder.
constexpr float kOpenFireDistance = 20.0f;
// The rate-of-fire kind of the player's power-up factors.
constexpr int32_t kRateOfFireFactor = 1;
// The landing point's walk along the ballistic path.
constexpr float kPathStep = 0.3f;
// Ten steps of 0.3 s, so the landing point is looked for along the first 3 seconds of flight.
constexpr int kPathSteps = 10;
constexpr int kLandingRayGroup = 32;
constexpr int kLandingRayMask = 0xffff;
// Keeps the divisor of the flight time above zero for a weapon whose shots have no vertical
// acceleration.
constexpr float kLowestGravity = 0.1f;
constexpr float kLowestLaunchSpeed = 0.02f;
constexpr float kEndlessFlight = 100000.0f;
constexpr int32_t kBossTypes[] = {28, 30};

bool IsBossType(int32_t creatureType)
{
    for (int32_t type : kBossTypes)
        if (creatureType == type)
            return true;
    return false;
}

// The game's pause; a session without a game is never paused.
bool GamePaused()
{
    const Game* game = Game::Instance();
    return game && game->IsPaused();
}

// A model that is no skin model, or has no material, counts as fully opaque, so the result can be
// handed to the next model as it is.
float MaterialAlpha(PluginNode* model)
{
    auto* skin = dynamic_cast<SkinModelInstance*>(model);
    const MaterialInstance* material = skin ? skin->GetMaterialInstance() : nullptr;
    return material ? material->Alpha : 1.0f;
}
} // namespace

WeaponInstance::~WeaponInstance()
{
    Weapon* weapon = GetWeapon();
    // Only a looping sound that was started is stopped here.
    if (weapon && weapon->SoundIsLoopeable && loopingSoundOn_)
        if (auto* sound = dynamic_cast<SoundInstance*>(ShootSound))
            sound->Stop(0.0f);
    if (weapon)
        weapon->RemoveLiveInstance(this);
    ReleaseHeldShots();
    // With false the listed effects are not told to stop; only this instance's references to them
    // are dropped.
    ReleaseEffectList(false);
    for (int i = 0; i < Weapon::kWeaponEffects; ++i)
        if (weaponEffects_[i])
            weaponEffects_[i]->Release();
    if (landingMarker_)
        landingMarker_->Release();
    if (chargeEffect_)
        chargeEffect_->Release();
}

void WeaponInstance::RegisterMembers(const char* key)
{
    TransformableEntityResourceInstance::RegisterMembers(key);
    // The callbacks send a script's assignment through the same binding as the setters called from
    // code.
    Declare(key, "ShootSound", ShootSound, &WeaponInstance::SetShootSoundCB);
    Declare(key, "ReloadSound", ReloadSound, &WeaponInstance::SetReloadSoundCB);
    DeclareMethod(key, "OpenFire", "(VECTOR3,INT,BOOL)", "NULL", 3, &WeaponInstance::OpenFire);
    DeclareMethod(key, "StopShooting", "()", "NULL", 0, &WeaponInstance::StopShooting);
    DeclareMethod(key, "GetWeaponEffect", "(INT)", "OBJECT", 1, &WeaponInstance::GetWeaponEffect_f);
    DeclareMethod(key, "GetLandingMarker", "()", "OBJECT", 0, &WeaponInstance::GetLandingMarker_f);
    DeclareMethod(key, "GetShotCount", "()", "INT", 0, &WeaponInstance::GetShotCount_f);
}

Weapon* WeaponInstance::GetWeapon() const
{
    return weaponCast_.Get(GetMaster());
}

// The order matters: the holder fields come before the shot interval, which reads them, and the
// slot comes before the model and the ammo, which depend on it. An entity that is no Character, or
// a missing weapon, leaves the instance unchanged.
void WeaponInstance::onAttach(Entity* entity)
{
    auto* holder = dynamic_cast<Character*>(entity);
    Weapon* weapon = GetWeapon();
    if (!holder || !weapon)
        return;
    holder_ = holder;
    holderIsPlayer_ = dynamic_cast<Player*>(holder) != nullptr;
    weapon->AddLiveInstance(this);
    SetShootSound(weapon->ShootSound);
    SetReloadSound(weapon->ReloadSound);
    boss_ = IsBossType(holder->CreatureType);
    aimBlend_ = 1.0f;
    // The holder's own interval (a player's differs from the weapon's), so that the first pull
    // shoots at once whoever holds the weapon.
    UpdateShotInterval(*weapon);
    // The timer starts with one full interval already elapsed: 0.1 s gives 100000 microseconds.
    shotTimer_ = int64_t(double(shotInterval_) * kMicroseconds);
    ammo_ = nullptr;
    shotCounter_ = 0;
    muzzlePoint_.x = holder->Pos.x;
    muzzlePoint_.z = holder->Pos.z;
    muzzleSide_ = 0.0f;
    muzzleUp_ = 0.0f;
    muzzleForward_ = 0.5f;
    muzzleCount_ = 0;
    if (holder->m_inScene)
        SetEnabled(true);
    m_transformDirty = DIRTY_ALL;
    // The base class's update is called by name, so that this class's own one, with its timer,
    // ammo drain and landing point, does not run while the slot and model are still unset.
    TransformableEntityResourceInstance::Update();
    const int32_t slot = FindHolderSlot(*holder);
    // Read before the slot is cleared below, so that the new model takes over the transparency of
    // the one it replaces.
    const float alpha = MaterialAlpha(holder->WeaponModel);
    modelSlot_ = slot;
    if (slot != kNoSlot)
        SetHolderModel(slot, nullptr);
    weaponBone_ = FindWeaponBone();
    if (slot != kNoSlot)
        AttachModel(*weapon, alpha);
    // Secondary weapons get no ammo record, so for them ammo_ stays null.
    if (slot == kPrimarySlot)
        TakeAmmoRecord(*weapon);
}

void WeaponInstance::onDetach(Entity* entity)
{
    ammo_ = nullptr;
    ReleaseWeaponFX();
    ReleaseLandingMarker();
    // A holder being destroyed is no Character any more: its slots are not touched.
    if (holder_ && dynamic_cast<Character*>(entity) != holder_)
        modelSlot_ = kNoSlot;
    StopFire();
    SetEnabled(false);
    weaponBone_ = -1;
    // The slot check comes before the lookup, so a holder being destroyed is never read. The
    // lookup itself leaves the model alone when the slot has meanwhile gone to another weapon.
    if (holder_ && modelSlot_ != kNoSlot && FindHolderSlot(*holder_) == modelSlot_)
        SetHolderModel(modelSlot_, nullptr);
    if (Weapon* weapon = GetWeapon())
        weapon->RemoveLiveInstance(this);
    holder_ = nullptr;
    holderIsPlayer_ = false;
    modelSlot_ = kNoSlot;
    // The cached casts and placements refer to the old holder and its models, and must not survive
    // into the next attach.
    holderSkinCast_.Reset();
    weaponModelCast_.Reset();
    weaponSkinCast_.Reset();
    muzzleBoneModel_.Reset();
    placedHolderSkin_.Reset();
    placedWeaponSkin_.Reset();
}

// The primary slot is tried first, so a weapon held in both places counts as primary. Otherwise
// the result is the index into the secondary weapons.
int32_t WeaponInstance::FindHolderSlot(const Character& holder) const
{
    if (holder.Weapon == this)
        return kPrimarySlot;
    for (int32_t i = 0; i < Character::kSecondaryWeapons; ++i)
        if (holder.SecondaryWeapons[i] == this)
            return i;
    return kNoSlot;
}

// Writes through the holder's script attributes instead of its fields; a null model writes an
// empty value, which clears the slot.
void WeaponInstance::SetHolderModel(int32_t slot, PluginNode* model)
{
    const SValue value = model ? SValue(static_cast<Scriptable*>(model)) : SValue();
    if (slot == kPrimarySlot)
        Scriptable::SetAttributeValue(value, holder_, "WeaponModel", 0);
    else if (slot >= 0)
        Scriptable::SetAttributeValue(value, holder_, "SecondaryWeaponModels", slot);
}

TransformableEntityResourceInstance* WeaponInstance::GetWeaponModel() const
{
    if (!holder_ || modelSlot_ == kNoSlot)
        return nullptr;
    // Any slot other than the primary one is used directly as an array index, which is why kNoSlot
    // has to be turned away above.
    PluginNode* model = modelSlot_ == kPrimarySlot ? holder_->WeaponModel : holder_->SecondaryWeaponModels[modelSlot_];
    return weaponModelCast_.Get(model);
}

void WeaponInstance::AttachModel(const Weapon& weapon, float alpha)
{
    if (weapon.WeaponModel)
        SetHolderModel(modelSlot_, weapon.WeaponModel);
    // Read back from the holder's slot, so the alpha and the animation go to the model the holder
    // really has, not to the weapon's own entry.
    SkinModelInstance* model = GetWeaponSkinModel();
    if (!model)
        return;
    model->Update();
    if (MaterialInstance* material = model->MakeMaterialInstance())
        material->Alpha = alpha;
    if (model->GetAnimationCount() > 0)
        model->PlayAnimation(0, 0.0f, true, 0.0f);
}

void WeaponInstance::TakeAmmoRecord(const Weapon& weapon)
{
    // Holders that are not players have no inventory; their ammo_ stays null and continuous fire
    // only counts shots.
    auto* player = dynamic_cast<Player*>(holder_);
    Inventory* inventory = player ? player->GetInventory() : nullptr;
    if (!inventory)
        return;
    const int32_t id = weapon.GetWeaponId();
    // An existing record is kept with its count; a new one is added only when the inventory has
    // none for this weapon.
    ammo_ = inventory->GetAmmo(id);
    if (!ammo_)
        ammo_ = inventory->AddWeapon(id, weapon.MaxAmmo, weapon.MaxAmmo, weapon.ClipAmmo);
}

void WeaponInstance::Update()
{
    bool placed = false;
    const bool paused = GamePaused();
    if (!paused) {
        // Rounded, not truncated: a truncated microsecond a frame would make a 0.1 s interval take
        // seven frames at 60 a second.
        shotTimer_ += SecondsToMicroseconds(Resource::FrameSeconds());
        placed = Recompute(false);
    }
    const Weapon* weapon = GetWeapon();
    if (weapon) {
        UpdateHeldBeams(*weapon);
        // Chain lightning stands still in a pause, while held beams and sprays are still updated.
        if (!paused)
            UpdateChainLightning(*weapon);
        UpdateHeldSprays(*weapon);
        DrainContinuousAmmo(*weapon);
        UpdateShotInterval(*weapon);
        UpdateLandingPoint(*weapon);
    }
    // Nothing in between moves the holder, its model or the weapon model, nor takes the weapon,
    // so the placement made above still holds and only what follows it is done again, unless the
    // weapon turns toward its aim point a step every recompute.
    if (placed && weapon && !IsAiming()) {
        m_transformDirty.store(0, std::memory_order_release);
        FollowPlacement(*weapon, GetWeaponSkinModel(), true);
    } else {
        Recompute(false);
    }
    ResourceInstance::Update();
    if (m_transformDirty.load() != 0)
        UpdateWorldMatrix();
}

// Turns the elapsed time into whole shots and keeps the remainder. With 250000 microseconds on the
// timer and an interval of 0.1 s, 2 shots are taken and 50000 microseconds stay for the next
// update.
void WeaponInstance::DrainContinuousAmmo(const Weapon& weapon)
{
    // Without an interval (RateOfFire 0) there is no rate to drain at.
    if (weapon.TriggerType != Weapon::kContinuousTrigger || !firing_ || shotInterval_ <= 0.0f)
        return;
    const int32_t shots = int32_t(double(shotTimer_) / kMicroseconds / double(shotInterval_));
    if (ammo_) {
        // Clip and reserve are drained as one total; a negative reserve counts as nothing.
        const int32_t total = ammo_->clip + (ammo_->reserve >= 0 ? ammo_->reserve : 0) - shots;
        if (total >= 0)
            ammo_->SetTotal(total);
    }
    shotCounter_ += shots;
    shotTimer_ -= int64_t(double(shots) * double(shotInterval_) * kMicroseconds);
}

// The player's factor multiplies the rate, so it divides the interval: at a RateOfFire of 300, a
// factor of 2 gives 60 / 600 = 0.1 s instead of 0.2 s.
void WeaponInstance::UpdateShotInterval(const Weapon& weapon)
{
    shotInterval_ = weapon.GetShotInterval();
    if (!holderIsPlayer_ || shotInterval_ <= 0.0f)
        return;
    const auto* player = static_cast<const Player*>(holder_);
    // A factor of 0 or less would make the interval endless: the weapon keeps its own.
    const float factor = player->GetFactor(kRateOfFireFactor);
    if (factor <= 0.0f || weapon.RateOfFire <= 0.0f)
        return;
    shotInterval_ = Weapon::kSecondsPerMinute / (factor * weapon.RateOfFire);
}

void WeaponInstance::UpdateLandingPoint(const Weapon& weapon)
{
    if (weapon.WeaponType != Weapon::kMeshBulletWeapon || weapon.MeshVelocityType != 0 || !holder_)
        return;
    // MeshSpeed.y serves as the height of the arc and MeshSpeed.z as the distance covered. With g
    // = 10, a height of 5 and a distance of 20 without forward acceleration, v is 10, the flight
    // lasts 2 s and h is 10.
    const float g = std::max(std::fabs(weapon.MeshAccel.y), kLowestGravity);
    const float v = std::sqrt(2.0f * g * std::fabs(weapon.MeshSpeed.y));
    // A launch speed near zero would give a flight time near zero, and the next line divides by
    // it.
    const float flight = v < kLowestLaunchSpeed ? kEndlessFlight : 2.0f * v / g;
    const float h = (std::fabs(weapon.MeshSpeed.z) - weapon.MeshAccel.z * flight * flight * 0.5f) / flight;
    Matrix4 rotation;
    Quaternion::ToMatrix(holder_->Rot, rotation);
    Vector3 velocity;
    Matrix4::TransformPoint(rotation, {0.0f, v, h}, velocity);
    const Vector3 start = GetMuzzlePosition();
    const Vector3 accel{0.0f, -g, weapon.MeshAccel.z};
    auto pathAt = [&](float t) {
        return Vector3{start.x + velocity.x * t + accel.x * t * t * 0.5f,
                       start.y + velocity.y * t + accel.y * t * t * 0.5f,
                       start.z + velocity.z * t + accel.z * t * t * 0.5f};
    };
    PhysicManager* physics = PhysicManager::Instance();
    Vector3 candidate = start;
    for (int step = 0; step < kPathSteps; ++step) {
        const Vector3 from = pathAt(float(step) * kPathStep);
        const Vector3 to = pathAt(float(step + 1) * kPathStep);
        candidate = to;
        PhysicManager::RaycastResult hit;
        // Each step casts a ray along its straight piece of the curve, and the first hit ends the
        // walk. Without a hit, or without physics, the point reached after 3 s is kept.
        if (physics)
            physics->RaycastClosest(from, to, kLandingRayGroup, kLandingRayMask, &hit, nullptr);
        if (hit.hit) {
            candidate = hit.point;
            break;
        }
    }
    landingPoint_ = candidate;
}

float WeaponInstance::GetProjectileSpeed() const
{
    const Weapon* weapon = GetWeapon();
    if (weapon && weapon->WeaponType == Weapon::kBulletWeapon)
        return weapon->BulletSpeed;
    if (weapon && weapon->WeaponType == Weapon::kMeshBulletWeapon)
        return weapon->MeshSpeed.z;
    return kUnlimitedProjectileSpeed;
}

void WeaponInstance::PlayShootSound()
{
    const Weapon* weapon = GetWeapon();
    auto* sound = dynamic_cast<SoundInstance*>(ShootSound);
    if (!weapon || !sound)
        return;
    if (!weapon->SoundIsLoopeable) {
        sound->PlayAt(muzzlePoint_);
        return;
    }
    // Started only once, so that further shots do not restart the loop; the flag also tells the
    // destructor that there is a loop to stop.
    if (!loopingSoundOn_)
        sound->Play(true);
    loopingSoundOn_ = true;
}

void WeaponInstance::PlayReloadSound()
{
    if (auto* sound = dynamic_cast<SoundInstance*>(ReloadSound))
        sound->Play(false);
}

void WeaponInstance::StopReloadSound()
{
    if (auto* sound = dynamic_cast<SoundInstance*>(ReloadSound))
        sound->Stop(0.0f);
}

void WeaponInstance::SetShootSound(PluginNode* sound)
{
    BindSound(ShootSound, "ShootSound", sound);
}

void WeaponInstance::SetReloadSound(PluginNode* sound)
{
    BindSound(ReloadSound, "ReloadSound", sound);
}

void WeaponInstance::SetShootSoundCB(const SValue& value, int)
{
    SetShootSound(SoundOf(value));
}

void WeaponInstance::SetReloadSoundCB(const SValue& value, int)
{
    SetReloadSound(SoundOf(value));
}

// A value that holds no object, or one of another kind, gives null, so assigning it clears the
// sound.
PluginNode* WeaponInstance::SoundOf(const SValue& value)
{
    return value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
}

void WeaponInstance::BindSound(PluginNode*& slot, const char* attribute, PluginNode* sound)
{
    SetInstance(this, &slot, FindAttribute(this, attribute), 0, sound);
}

// Arguments are told apart by type, not by position, and the first of each type wins; a later one
// of the same type is ignored.
SValue WeaponInstance::OpenFire(int argc, SValue* argv)
{
    const SValue* target = nullptr;
    const SValue* animation = nullptr;
    const SValue* hold = nullptr;
    for (int i = 0; i < argc; ++i) {
        const uint32_t type = argv[i].Type();
        if (type == TYPE_VECTOR3 && !target)
            target = &argv[i];
        else if ((type == TYPE_INT || type == TYPE_FLOAT) && !animation)
            animation = &argv[i];
        else if (type == TYPE_BOOL && !hold)
            hold = &argv[i];
    }
    // Past this check a missing target implies a holder, which the point worked out below relies
    // on.
    if (!target && !holder_)
        return SValue();
    const Vector3 forward = holder_ ? holder_->GetForward() : Vector3{0.0f, 0.0f, 1.0f};
    const Vector3 point = target ? target->ToVector3()
                                 : Vector3{holder_->Pos.x + forward.x * kOpenFireDistance,
                                           holder_->Pos.y + forward.y * kOpenFireDistance,
                                           holder_->Pos.z + forward.z * kOpenFireDistance};
    // A number given by the script wins. Without one, a target together with a bool gives 0 and
    // every other call gives 1, so a call with just a point passes 1.
    const int32_t shootAnimation = animation ? animation->ToInt() : target && hold ? 0 : 1;
    Fire(point, this, 0, shootAnimation, hold ? hold->ToBool() : true);
    return SValue();
}

SValue WeaponInstance::StopShooting(int, SValue*)
{
    StopFire();
    return SValue();
}

SValue WeaponInstance::GetWeaponEffect_f(int argc, SValue* argv)
{
    // A missing argument becomes -1, which the range check turns into an empty value.
    const int32_t index = argc > 0 ? argv[0].ToInt() : -1;
    if (index < 0 || index >= Weapon::kWeaponEffects || !weaponEffects_[index])
        return SValue();
    return SValue(static_cast<Scriptable*>(weaponEffects_[index]));
}

SValue WeaponInstance::GetLandingMarker_f(int, SValue*)
{
    return landingMarker_ ? SValue(static_cast<Scriptable*>(landingMarker_)) : SValue();
}

// Counting starts again from zero at each attach, and shots drained by continuous fire are
// included.
SValue WeaponInstance::GetShotCount_f(int, SValue*)
{
    return SValue(shotCounter_);
}
