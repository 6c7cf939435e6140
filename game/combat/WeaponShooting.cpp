// The trigger of a held weapon: one pull becomes one shot of the kind the weapon type names, paced
// by the trigger type and the shot interval and handed to the shot manager; the release, the start
// of a charge, the aim point, and the beams and sprays a held continuous trigger keeps.
#include "game/combat/WeaponInstance.h"

#include "engine/model/SkinModelInstance.h"
#include "engine/audio/Sound.h"
#include "engine/physics/PhysicManager.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/math/Matrix.h"
#include "game/characters/Character.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"
#include "game/render/EffectEntity.h"
#include "game/render/MeshBullet.h"
#include "game/session/Game.h"

#include <algorithm>
#include <cmath>

using namespace Tessaly;

namespace {
// shotTimer_ counts microseconds while shotInterval_ is in seconds: an interval of 0.1 becomes
// 100000.
constexpr double kShotMicroseconds = 1000000.0;
// The accuracy kind of the player's power-up factors.
constexpr int32_t kAccuracyFactor = 2;
// One-off shot effects live at most this long.
constexpr float kShotEffectCap = 5.0f;
// A charge effect ended by a shot.
constexpr float kChargeEffectStop = 1.0f;
constexpr float kShootAnimationRelease = 0.25f;
constexpr int32_t kChargeAnimation = 2;
constexpr float kChargeAnimationBlend = 0.2f;
// A boss turns its shot at most this far off its weapon's forward direction.
constexpr float kBossAimLimit = 0.5235988f;
constexpr int32_t kAimLimitedBosses[] = {28, 30, 33, 34, 35};
constexpr int kBeamRayGroup = 32;
constexpr int kBeamRayMask = 1;

bool IsAimLimitedBoss(int32_t creatureType)
{
    return std::find(std::begin(kAimLimitedBosses), std::end(kAimLimitedBosses), creatureType) !=
           std::end(kAimLimitedBosses);
}

// Accepts null, so the result of a spawn call can be passed in directly.
void CapLife(EffectEntity* effect)
{
    if (effect)
        effect->MaxLifeTime = kShotEffectCap;
}

} // namespace

// Stores the aim point and, for the listed creature types, swings it around the muzzle until it
// lies within the limit. Needs a current muzzlePoint_ and forwardDirection_, which is why Fire
// places the weapon first.
void WeaponInstance::SetAimTarget(const Vector3& target)
{
    aimPoint_ = target;
    if (!holder_ || !IsAimLimitedBoss(holder_->CreatureType))
        return;
    const float tx = target.x - muzzlePoint_.x;
    const float tz = target.z - muzzlePoint_.z;
    const float distance = std::sqrt(tx * tx + tz * tz);
    float fx = forwardDirection_.x;
    float fz = forwardDirection_.z;
    const float forwardLength = std::sqrt(fx * fx + fz * fz);
    // A target at or straight above the muzzle, or no forward direction: the target stays the aim.
    if (distance == 0.0f || forwardLength == 0.0f)
        return;
    fx /= forwardLength;
    fz /= forwardLength;
    // The clamp keeps rounding from pushing the cosine past 1, where acos gives NaN. acos has no
    // sign, so the cross product below supplies it: positive is toward +x when forward is +z, the
    // same sense as the heading.
    float angle = std::acos(std::clamp((fx * tx + fz * tz) / distance, -1.0f, 1.0f));
    if (fz * tx - fx * tz <= 0.0f)
        angle = -angle;
    if (std::fabs(angle) <= kBossAimLimit)
        return;
    angle = std::clamp(angle, -kBossAimLimit, kBossAimLimit);
    // Headings are measured from +z toward +x, hence atan2(x, z), sine for x and cosine for z.
    // With forward +z and a target 10 units away along +x, the angle of 90 degrees is cut to 30
    // and the aim lands 5 along x and 8.66 along z. The ground distance and the target's height
    // are kept.
    const float heading = std::atan2(fx, fz);
    aimPoint_ = {muzzlePoint_.x + distance * std::sin(heading + angle), target.y,
                 muzzlePoint_.z + distance * std::cos(heading + angle)};
}

// Decides from the timer and firing_ alone and changes nothing. A continuous trigger ignores the
// interval, since its one launch lasts until StopFire clears firing_; a semi-automatic one needs
// both the elapsed interval and a release in between. An unknown trigger type does not fire.
bool WeaponInstance::PassesTrigger(const Weapon& weapon) const
{
    // Whole microseconds: the timer set to the interval at attach is ready.
    const bool ready = shotTimer_ >= int64_t(double(shotInterval_) * kShotMicroseconds);
    switch (weapon.TriggerType) {
    case Weapon::kAutomaticTrigger: return ready;
    case Weapon::kSemiAutomaticTrigger: return ready && !firing_;
    case Weapon::kContinuousTrigger: return !firing_;
    default: return false;
    }
}

// Reached only by a shot that was fired, so a refused pull does not push the next shot back.
void WeaponInstance::SpendShotInterval()
{
    // A held trigger fires once an interval whatever the frame length (a 0.1 s gun fires ten
    // times a second at 60 frames a second and at 10); a trigger pulled after a rest starts afresh.
    shotTimer_ = CarryPastPeriod(shotTimer_, int64_t(double(shotInterval_) * kShotMicroseconds));
}

bool WeaponInstance::Fire(const Vector3& target, WeaponInstance*, int32_t shotId, int32_t animation, bool hold)
{
    // Catches up with a holder that moved since the last placement; otherwise the aim limit and
    // the shot would start from the old muzzle point.
    PlaceForShot();
    SetAimTarget(target);
    Weapon* weapon = GetWeapon();
    if (!weapon || !PassesTrigger(*weapon)) {
        // A refused pull still updates hold_, so the weapon stays raised toward the aim point
        // between shots.
        hold_ = hold;
        // A semi-automatic pull made too early counts as held: with a 0.5 s interval, pulling at
        // 0.2 s and keeping the trigger down fires nothing at 0.5 s, until StopFire clears firing_
        // and the trigger is pulled again.
        if (weapon && weapon->TriggerType == Weapon::kSemiAutomaticTrigger)
            firing_ = true;
        return false;
    }
    // Must run before firing_ is set below: beams, sprays and explosions take a true firing_ as a
    // shot already under way and launch nothing.
    Launch(*weapon, shotId);
    PlayShootSound();
    StartShootAnimation(*weapon, animation);
    TakeRound();
    ++shotCounter_;
    SpendShotInterval();
    hold_ = hold;
    firing_ = true;
    // Drops the reference StartCharge took. The null pointer lets the next charge spawn a new
    // effect.
    if (chargeEffect_) {
        chargeEffect_->Stop(kChargeEffectStop);
        chargeEffect_->Release();
        chargeEffect_ = nullptr;
    }
    return true;
}

int32_t WeaponInstance::HolderNetworkID() const
{
    return holder_ ? holder_->NetworkID : -1;
}

void WeaponInstance::Launch(Weapon& weapon, int32_t shotId)
{
    // The cast yields null for a missing holder as well as for one that is not a player; both
    // shoot with a factor of 1. Only bullets and beams use the factor.
    const auto* player = dynamic_cast<const Player*>(holder_);
    const float accuracy = player ? player->GetFactor(kAccuracyFactor) : 1.0f;
    switch (weapon.WeaponType) {
    case Weapon::kBulletWeapon: LaunchBullets(weapon, accuracy); break;
    case Weapon::kBeamWeapon: LaunchBeams(weapon, accuracy); break;
    case Weapon::kMeshBulletWeapon: LaunchMeshBullets(weapon, shotId); break;
    case Weapon::kSprayWeapon: LaunchSpray(weapon); break;
    case Weapon::kExplosionWeapon:
        // One explosion per pull, even while the trigger stays down.
        if (firing_)
            break;
        if (ShootManager* shots = ShootManager::Instance())
            shots->FireWeapon(&weapon, aimPoint_, HolderNetworkID(), false);
        CapLife(weapon.SpawnFlashFX(muzzlePoint_, Quaternion::Identity));
        break;
    default: break;
    }
}

void WeaponInstance::LaunchBullets(Weapon& weapon, float accuracy)
{
    // Without a weapon model the case leaves from the muzzle.
    Vector3 casePoint = muzzlePoint_;
    // Transforming the model's own origin gives its world position, so the case leaves from the
    // weapon's body rather than the muzzle.
    if (TransformableEntityResourceInstance* model = GetWeaponModel()) {
        Matrix4 world;
        model->GetWorldMatrix(world);
        Matrix4::TransformPoint(world, {0.0f, 0.0f, 0.0f}, casePoint);
    }
    if (ShootManager* shots = ShootManager::Instance()) {
        // A count of 1, 0 or less still gives one bullet, straight at the aim point; from 2 up the
        // weapon supplies the pellet targets.
        const std::vector<Vector3> targets =
            weapon.BulletCount < 2 ? std::vector<Vector3>{aimPoint_} : weapon.GetPelletTargets(muzzlePoint_, aimPoint_);
        // Only the first target passes a case point, so a volley of eight pellets drops one case,
        // not eight. A bullet the manager did not supply is skipped and the rest still fly.
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (ShootManager::Bullet* bullet =
                    shots->AddBullet(&weapon, muzzlePoint_, targets[i], accuracy, i == 0 ? &casePoint : nullptr))
                bullet->shooter = HolderNetworkID();
    }
    AddEffect(weapon.SpawnFlashFX(muzzlePoint_, holder_ ? holder_->Rot : Quaternion::Identity), true);
}

// Launches the beams once per pull. Those of a continuous trigger are kept in beams_ for
// UpdateHeldBeams and StopFire; the others are shortened at a wall here and then left to the shot
// manager.
void WeaponInstance::LaunchBeams(Weapon& weapon, float accuracy)
{
    ShootManager* shots = ShootManager::Instance();
    if (firing_ || !shots)
        return;
    const bool continuous = weapon.TriggerType == Weapon::kContinuousTrigger;
    Vector3 d{aimPoint_.x - muzzlePoint_.x, 0.0f, aimPoint_.z - muzzlePoint_.z};
    float length = std::sqrt(d.x * d.x + d.z * d.z);
    // An aim at or straight above the muzzle: the holder's forward axis.
    if (length == 0.0f) {
        // The replacements keep length above zero, which the division for the reach below depends
        // on.
        const Vector3 forward = holder_ ? holder_->GetForward() : Vector3{0.0f, 0.0f, 1.0f};
        d = {forward.x, 0.0f, forward.z};
        length = std::sqrt(d.x * d.x + d.z * d.z);
        if (length == 0.0f) {
            d = {0.0f, 0.0f, 1.0f};
            length = 1.0f;
        }
    }
    const Quaternion rotation = Weapon::YawToward(d.x, d.z);
    PhysicManager* physics = PhysicManager::Instance();
    for (int32_t i = 0; i < weapon.BeamCount; ++i) {
        // d is not normalized, so the range is divided by its length: with d (3, 4), length 5 and
        // range 20 the reach is 4, and a piercing beam ends (12, 16) from the muzzle, at the
        // muzzle's height. Other beams take beamEndPoint_ as the last recompute left it.
        const float reach = weapon.Range / length;
        const Vector3 end = weapon.BeamPiercing
                                ? Vector3{muzzlePoint_.x + d.x * reach, muzzlePoint_.y, muzzlePoint_.z + d.z * reach}
                                : beamEndPoint_;
        ShootManager::Beam* beam = shots->AddBeam(end, muzzlePoint_, &weapon, accuracy);
        if (!beam)
            continue;
        PhysicManager::RaycastResult hit;
        // The end is moved from the hit back toward the start by a fraction of the distance
        // between them: for a start at 0, a hit at 10 and a fraction of 0.1, it would be 9. The
        // beam keeps its own end height, as the ray is flat.
        if (!continuous && physics) {
            physics->RaycastClosest2D({beam->start.x, beam->start.z}, {beam->end.x, beam->end.z}, kBeamRayGroup,
                                      kBeamRayMask, &hit, nullptr);
            // The ground-plane hit (x, z) comes in the point's x and y.
            if (hit.hit)
                beam->SetEnd({hit.point.x + (beam->start.x - hit.point.x) * ShootManager::kBeamWallPullBack, beam->end.y,
                              hit.point.y + (beam->start.z - hit.point.y) * ShootManager::kBeamWallPullBack});
        }
        // Only a beam with a follow rate tracks this instance's muzzle and end points;
        // UpdateHeldBeams moves the other held beams itself.
        if (weapon.BeamFollowSource.x > 0.0f)
            BindBeamSource(beam, this, &muzzlePoint_, &beamEndPoint_);
        if (continuous)
            beams_.push_back(beam);
        // One end effect per shot, on the first beam. A held beam keeps a reference to it, while a
        // one-off effect just gets a capped life.
        if (i == 0) {
            EffectEntity* endEffect = weapon.SpawnBeamEndFX(beam->end, rotation);
            if (continuous)
                BindBeamEndFX(endEffect, beam);
            else
                CapLife(endEffect);
        }
        beam->shooter = HolderNetworkID();
    }
    AddEffect(weapon.SpawnFlashFX(muzzlePoint_, rotation), !continuous);
}

// Pellet targets are chosen as for bullets, but each mesh bullet is registered with its holder and
// the shot id instead of being stamped with a shooter id.
void WeaponInstance::LaunchMeshBullets(Weapon& weapon, int32_t shotId)
{
    if (ShootManager* shots = ShootManager::Instance()) {
        const std::vector<Vector3> targets =
            weapon.BulletCount < 2 ? std::vector<Vector3>{aimPoint_} : weapon.GetPelletTargets(muzzlePoint_, aimPoint_);
        for (const Vector3& target : targets)
            if (MeshBullet* bullet = shots->SpawnMeshBullet(muzzlePoint_, &weapon, target))
                MeshBullet::Register(bullet, holder_, shotId);
    }
    AddEffect(weapon.SpawnFlashFX(muzzlePoint_, holder_ ? holder_->Rot : Quaternion::Identity), true);
}

void WeaponInstance::LaunchSpray(Weapon& weapon)
{
    ShootManager* shots = ShootManager::Instance();
    if (firing_ || !shots)
        return;
    ShootManager::Spray* spray = shots->AddSpray(&weapon);
    if (!spray)
        return;
    const bool continuous = weapon.TriggerType == Weapon::kContinuousTrigger;
    // Every spray is bound, whatever its trigger, so it reads the muzzle and target through
    // pointers into this instance.
    BindSpraySource(spray, this, &muzzlePoint_, &beamEndPoint_);
    if (continuous)
        sprays_.push_back(spray);
    // For a weapon that is not a beam weapon, UpdateBeamEnd copies the aim point into
    // beamEndPoint_, so this direction runs from the muzzle to the aim of the last recompute.
    Vector3 direction = beamEndPoint_ - muzzlePoint_;
    Vector3::Normalize(direction);
    Quaternion rotation = Quaternion::Identity;
    Quaternion::FromDirection(direction, rotation);
    spray->shooter = HolderNetworkID();
    AddEffect(weapon.SpawnFlashFX(muzzlePoint_, rotation), !continuous);
    AddEffect(weapon.SpawnSprayFX(muzzlePoint_, rotation), !continuous);
}

void WeaponInstance::StartShootAnimation(const Weapon& weapon, int32_t animation)
{
    auto* model = GetWeaponSkinModel();
    // Zero or a negative index asks for no animation, and an index past the model's last one is
    // ignored.
    if (animation <= 0 || !model || animation >= model->GetAnimationCount())
        return;
    const bool semiAutomatic = weapon.TriggerType == Weapon::kSemiAutomaticTrigger;
    model->PlayAnimation(animation, 0.0f, !semiAutomatic, 0.0f);
    shootAnimation_ = animation;
    // Fits the animation to the firing rate: 0.5 s of animation at a 0.1 s interval runs at factor
    // 5. The test above also avoids dividing by a zero interval. StopFire sets the factor back to
    // 1.
    if (shotInterval_ > 0.0f && !semiAutomatic)
        model->SetTimeFactor(model->GetAnimationDuration(animation) / shotInterval_);
}

void WeaponInstance::TakeRound()
{
    if (!ammo_)
        return;
    // A negative reserve adds nothing to the total. Clip 5 and reserve 20 become 24; clip 1 and
    // reserve -1 become 0; an empty clip and reserve would give -1, and the counts are left alone.
    const int32_t total = ammo_->clip + (ammo_->reserve >= 0 ? ammo_->reserve : 0) - 1;
    if (total >= 0)
        ammo_->SetTotal(total);
}

// Ends everything a held trigger keeps going: looping sound, shoot animation, beams, sprays and,
// for a continuous trigger, the effect list. It also clears firing_, which lets the next
// semi-automatic or continuous pull through.
void WeaponInstance::StopFire()
{
    const Weapon* weapon = GetWeapon();
    if (weapon && weapon->SoundIsLoopeable && loopingSoundOn_) {
        if (auto* sound = dynamic_cast<SoundInstance*>(ShootSound))
            sound->Stop(0.0f);
        loopingSoundOn_ = false;
    }
    // Has to come before firing_ is cleared below, so that a release without a preceding pull
    // leaves no after-fire effect.
    if (weapon && firing_)
        AddEffect(weapon->SpawnAfterFireFX(muzzlePoint_, weaponRotation_), true);
    firing_ = false;
    hold_ = false;
    if (auto* model = GetWeaponSkinModel()) {
        model->StopAnimation(shootAnimation_, kShootAnimationRelease, 0.0f);
        model->SetTimeFactor(1.0f);
    }
    // Held beams fade out over their weapon's fade-out time; one without a weapon ends now.
    for (ShootManager::Beam* beam : beams_) {
        if (beam->weapon)
            beam->timeLeft = beam->weapon->BeamBlendTimes.y;
        else
            beam->Clear();
    }
    // The list only forgets the beams. A fading one lives on for its remaining time and is no
    // longer steered by UpdateHeldBeams.
    beams_.clear();
    for (ShootManager::Spray* spray : sprays_)
        spray->Clear();
    sprays_.clear();
    // Launches of a continuous trigger add their flash and spray effects with false where one-off
    // shots pass true; they are let go here, with the trigger.
    if (weapon && weapon->TriggerType == Weapon::kContinuousTrigger) {
        shotTimer_ = 0;
        ReleaseEffectList(true);
    }
    ClearChain();
}

// May be called repeatedly during a charge: each call moves the aim, but animation, effect and
// blend start only while hold_ is still false.
void WeaponInstance::StartCharge(float seconds, WeaponInstance*, const Vector3& target)
{
    SetAimTarget(target);
    const Weapon* weapon = GetWeapon();
    if (!hold_ && weapon) {
        auto* model = GetWeaponSkinModel();
        if (model && model->GetAnimationCount() > kChargeAnimation) {
            model->PlayAnimation(kChargeAnimation, kChargeAnimationBlend, false, 0.0f);
            // Stretches or squeezes the animation to the charge time: 1.5 s of animation over a 3
            // s charge runs at factor 0.5. A time of zero or less leaves its speed alone.
            if (seconds > 0.0f)
                model->SetAnimationTimeFactor(kChargeAnimation, model->GetAnimationDuration(kChargeAnimation) / seconds);
        }
        if (!chargeEffect_) {
            chargeEffect_ = weapon->SpawnChargeFX(muzzlePoint_, weaponRotation_);
            if (chargeEffect_) {
                // This reference belongs to chargeEffect_, apart from whatever the effect list
                // does, so the pointer stays usable until Fire stops and releases it.
                chargeEffect_->AddRef();
                AddEffect(chargeEffect_, false);
            }
        }
        // 1 is the unaimed end of the blend. With hold_ set, AimBone multiplies it by 0.9 at each
        // aimed placement: 0.9, then 0.81, and so on toward the aim.
        aimBlend_ = 1.0f;
    }
    hold_ = true;
}

// ---- Held beams and sprays -------------------------------------------------------------------

void WeaponInstance::BindBeamEndFX(EffectEntity* effect, ShootManager::Beam* beam)
{
    if (!beam)
        return;
    beam->ReleaseEffects();
    if (effect)
        effect->AddRef();
    beam->endEffect = effect;
}

// The tracked pointers aim at members of the instance, so the beam holds a reference to it for as
// long as it tracks them. A null instance only unbinds, clearing owner and pointers together.
void WeaponInstance::BindBeamSource(ShootManager::Beam* beam, WeaponInstance* instance, const Vector3* muzzle,
                                    const Vector3* end)
{
    if (!beam)
        return;
    if (beam->owner)
        beam->owner->Release();
    beam->owner = nullptr;
    beam->trackedStart = nullptr;
    beam->trackedEnd = nullptr;
    if (!instance)
        return;
    instance->AddRef();
    beam->owner = instance;
    beam->trackedStart = muzzle;
    beam->trackedEnd = end;
}

// The same ownership rule as for beams: the reference and the two tracked pointers are set and
// cleared together.
void WeaponInstance::BindSpraySource(ShootManager::Spray* spray, WeaponInstance* instance, const Vector3* muzzle,
                                     const Vector3* end)
{
    if (!spray)
        return;
    if (spray->owner)
        spray->owner->Release();
    spray->owner = nullptr;
    spray->trackedMuzzle = nullptr;
    spray->trackedTarget = nullptr;
    if (!instance)
        return;
    instance->AddRef();
    spray->owner = instance;
    spray->trackedMuzzle = muzzle;
    spray->trackedTarget = end;
}

void WeaponInstance::UpdateHeldBeams(const Weapon& weapon)
{
    // Reset even when no beam is held, so characters struck in the previous update do not linger;
    // CollectStruck then runs once for each steered beam.
    struckCount_ = 0;
    if (beams_.empty())
        return;
    // Beams left from before the instance's weapon changed to another type are ended here.
    if (weapon.WeaponType != Weapon::kBeamWeapon) {
        for (ShootManager::Beam* beam : beams_)
            beam->Clear();
        beams_.clear();
        return;
    }
    for (ShootManager::Beam* beam : beams_) {
        const Weapon* own = beam->weapon;
        if (!own || own->BeamPiercing)
            continue;
        // Closes a fixed fraction of the remaining gap per call, not per second: at a rate of 0.25
        // an end at 0 tracking 8 moves to 2, then to 3.5. A rate of 1 lands on it at once.
        if (own->BeamFollowSource.x > 0.0f && beam->trackedEnd) {
            const Vector3& tracked = *beam->trackedEnd;
            const float f = own->BeamFollowSource.x;
            beam->SetEnd({beam->end.x + (tracked.x - beam->end.x) * f, beam->end.y + (tracked.y - beam->end.y) * f,
                          beam->end.z + (tracked.z - beam->end.z) * f});
        } else {
            // Without a follow rate the held beam turns with its holder at once: from the muzzle to
            // this frame's beam end, as it was fired.
            beam->start = muzzlePoint_;
            beam->SetEnd(beamEndPoint_);
        }
        Game* game = Game::Instance();
        // A lock overrides the end chosen above on the ground plane but keeps its height. It comes
        // before CollectStruck, which therefore sees the final beam.
        if (weapon.BeamLockAngle > 0.0f && holder_ && game)
            if (Character* locked = game->FindNearestCharacterInCone(holder_, weapon.BeamLockAngle, weapon.Range, false))
                beam->SetEnd({locked->Pos.x, beam->end.y, locked->Pos.z});
        CollectStruck(*beam);
    }
}

// Sprays that still match the weapon type need no steering here, as they track the muzzle and
// target through their bound pointers.
void WeaponInstance::UpdateHeldSprays(const Weapon& weapon)
{
    if (sprays_.empty() || weapon.WeaponType == Weapon::kSprayWeapon)
        return;
    for (ShootManager::Spray* spray : sprays_)
        spray->Clear();
    sprays_.clear();
}

// Shots bound to this instance are dropped from the lists without being cleared; the rest, such as
// held beams without a follow rate, which LaunchBeams leaves unbound, are ended now.
void WeaponInstance::ReleaseHeldShots()
{
    for (ShootManager::Beam* beam : beams_)
        if (beam->owner != this)
            beam->Clear();
    beams_.clear();
    for (ShootManager::Spray* spray : sprays_)
        if (spray->owner != this)
            spray->Clear();
    sprays_.clear();
}
