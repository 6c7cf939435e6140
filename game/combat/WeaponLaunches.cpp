// Sub-weapon launches: where a weapon goes off, the weapon its SubWeapon names fires its volleys
// (bullets, beams, mesh bullets or one explosion) as ordinary shots of the shot manager, at once or
// after a delay.
#include "engine/audio/Sound.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/math/Matrix.h"
#include "game/characters/GameActor.h"
#include "game/combat/ShootManager.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/render/EffectEntity.h"
#include "game/render/MeshBullet.h"
#include "game/world/Map.h"

#include <cmath>

using namespace Tessaly;

namespace {
// Sub-weapon shots leave this far above where the parent went off.
constexpr float kSubWeaponLift = 1.0f;
// A sub-weapon's flash lives at most this long.
constexpr float kSubWeaponFlashCap = 5.0f;
// Sub-weapon shots take no power-up.
constexpr float kSubWeaponAccuracy = 1.0f;

// Launches nested on this thread: an explosion whose sub-weapon explodes again.
thread_local int t_launchNesting = 0;

void CapSubWeaponFlash(EffectEntity* flash)
{
    // The null test lets callers pass the result of SpawnFlashFX straight in, whether or not it
    // made an effect.
    if (flash)
        flash->MaxLifeTime = kSubWeaponFlashCap;
}

// Raises the thread's nesting for its lifetime; `refused` when the launch is one too deep.
class LaunchNesting {
public:
    // The count is compared before it is raised, so exactly kMaxLaunchNesting launches can be open
    // on a thread and the next one inside them is refused. A refused launch is counted too, which
    // keeps the destructor's unconditional decrement balanced.
    LaunchNesting() : refused(t_launchNesting >= Weapon::kMaxLaunchNesting) { ++t_launchNesting; }
    ~LaunchNesting() { --t_launchNesting; }
    LaunchNesting(const LaunchNesting&) = delete;
    LaunchNesting& operator=(const LaunchNesting&) = delete;
    const bool refused;
};
} // namespace

Weapon* Weapon::GetSubWeapon() const
{
    // The cast gives null both for an empty SubWeapon and for one of another type, so callers need
    // to test only the returned pointer.
    const auto* instance = dynamic_cast<const WeaponInstance*>(SubWeapon);
    return instance ? instance->GetWeapon() : nullptr;
}

// True means the launch was run or queued, not that a shot came of it: LaunchSubWeaponShots can
// still refuse for nesting. Sub-weapons with a continuous trigger are turned away here only.
bool Weapon::LaunchShot(const Vector3& position, const Quaternion& rotation, int32_t shooter, uint32_t shotId)
{
    const Weapon* sub = GetSubWeapon();
    if (!sub || sub->TriggerType == kContinuousTrigger)
        return false;
    if (SubWeaponDelay == 0.0f) {
        LaunchSubWeaponShots(position, rotation, shooter, shotId);
        return true;
    }
    ShootManager* shots = ShootManager::Instance();
    if (!shots)
        return false;
    // The queue receives this weapon rather than the sub-weapon, because the volley count, aiming
    // and flash switch are read from the parent.
    shots->AddDelayedShot(rotation, position, this, shooter, SubWeaponDelay, shotId);
    return true;
}

Vector3 Weapon::GetSubWeaponTarget(const Quaternion& rotation, float range, const Vector3& origin, int32_t volley,
                                   int32_t volleys) const
{
    float degrees = 0.0f;
    switch (SubWeaponAiming) {
    case 0:
    // Both modes follow the rotation's +z axis, pitch included, so the target may lie above or
    // below the origin. The modes below stay level with it.
    case 1: {
        Matrix4 turn;
        Quaternion::ToMatrix(rotation, turn);
        Vector3 ahead;
        Matrix4::TransformPoint(turn, {0.0f, 0.0f, 1.0f}, ahead);
        return {origin.x + ahead.x * range, origin.y + ahead.y * range, origin.z + ahead.z * range};
    }
    // Volleys share the circle evenly: four of them aim at 0, 90, 180 and 270 degrees, counted
    // from +z toward +x. With range 10, volley 1 lands 10 units along +x. The division needs at
    // least one volley, which the callers' loops ensure.
    case 2: degrees = float(volley) * 360.0f / float(volleys); break;
    case 3: degrees = Math::Random01() * 360.0f; break;
    default: return origin;
    }
    const float a = degrees * Math::kDegToRad;
    return {origin.x + std::sin(a) * range, origin.y, origin.z + std::cos(a) * range};
}

std::vector<Vector3> Weapon::GetPelletTargets(const Vector3& origin, const Vector3& target) const
{
    const Vector3 d = target - origin;
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const float step = float(BulletSpread) * Math::kDegToRad;
    // BulletSpread is the angle between neighbouring pellets, not the whole fan. Three pellets at
    // 10 degrees leave at -10, 0 and +10 around the target's heading; four leave at -15, -5, 5 and
    // 15, so none goes straight at it.
    const float first = Math::Heading(d.x, d.z) - step * float(BulletCount - 1) * 0.5f;
    std::vector<Vector3> targets;
    for (int32_t i = 0; i < BulletCount; ++i) {
        const float heading = first + float(i) * step;
        targets.push_back({origin.x + std::cos(heading) * distance, target.y, origin.z + std::sin(heading) * distance});
    }
    return targets;
}

Quaternion Weapon::YawToward(float x, float z)
{
    Quaternion rotation = Quaternion::Identity;
    // Headings run from +x toward +z, while yaw starts at +z, hence the subtraction: +x has
    // heading 0 and yaw 90, +z has heading 90 and yaw 0.
    Quaternion::FromEuler(90.0f - Math::Heading(x, z) * Math::kRadToDeg, 0.0f, 0.0f, rotation);
    return rotation;
}

void Weapon::LaunchSubWeaponShots(const Vector3& position, const Quaternion& rotation, int32_t shooter,
                                  uint32_t shotId)
{
    // This has to stay a named local: it must live until the function returns so that launches set
    // off from within are counted.
    const LaunchNesting nesting;
    Weapon* sub = GetSubWeapon();
    ShootManager* shots = ShootManager::Instance();
    if (nesting.refused || !sub || !shots)
        return;
    const Vector3 origin{position.x, position.y + kSubWeaponLift, position.z};
    // How many volleys and where they aim come from this weapon; range, type, pellets and beams
    // come from the sub-weapon.
    const int32_t volleys = SubWeaponShots;
    // One volley's targets: the volley's own, or its pellets.
    auto targetsOf = [&](int32_t volley) {
        const Vector3 target = GetSubWeaponTarget(rotation, sub->Range, origin, volley, volleys);
        // Counts below two, zero included, still give one target, whereas GetPelletTargets would
        // return none for zero.
        return sub->BulletCount < 2 ? std::vector<Vector3>{target} : sub->GetPelletTargets(origin, target);
    };
    switch (sub->WeaponType) {
    case kBulletWeapon:
        for (int32_t i = 0; i < volleys; ++i) {
            for (const Vector3& target : targetsOf(i))
                if (ShootManager::Bullet* bullet = shots->AddBullet(sub, origin, target, kSubWeaponAccuracy, nullptr))
                    bullet->shooter = shooter;
            // One flash per volley, however many pellets it has.
            if (SubWeaponFlashFX)
                CapSubWeaponFlash(sub->SpawnFlashFX(origin, rotation));
        }
        break;
    case kBeamWeapon:
        for (int32_t i = 0; i < volleys; ++i) {
            const Vector3 target = GetSubWeaponTarget(rotation, sub->Range, origin, i, volleys);
            // All beams of a volley are given the same target, and BulletCount plays no part here.
            for (int32_t b = 0; b < sub->BeamCount; ++b)
                if (ShootManager::Beam* beam = shots->AddBeam(target, origin, sub, kSubWeaponAccuracy))
                    beam->shooter = shooter;
            if (SubWeaponFlashFX)
                CapSubWeaponFlash(sub->SpawnFlashFX(origin, YawToward(target.x - origin.x, target.z - origin.z)));
        }
        break;
    case kMeshBulletWeapon: {
        // A shooter of -1 stands for nobody, so the lookup is skipped and the bullets are
        // registered with a null owner.
        const GameActor* owner = shooter == -1 ? nullptr : Map::GetGameActor(shooter);
        for (int32_t i = 0; i < volleys; ++i) {
            for (const Vector3& target : targetsOf(i))
                if (MeshBullet* bullet = shots->SpawnMeshBullet(origin, sub, target))
                    MeshBullet::Register(bullet, owner, int32_t(shotId));
            if (SubWeaponFlashFX)
                CapSubWeaponFlash(sub->SpawnFlashFX(origin, rotation));
        }
        break;
    }
    case kExplosionWeapon:
        // A single explosion goes off whatever SubWeaponShots says, even at zero.
        shots->FireWeapon(sub, origin, shooter, false);
        if (SubWeaponFlashFX)
            CapSubWeaponFlash(sub->SpawnFlashFX(origin, Quaternion::Identity));
        break;
    default: break;
    }
    // The sound plays once per launch, after all volleys, and also when the type matched no case.
    if (auto* sound = dynamic_cast<SoundInstance*>(sub->ShootSound))
        sound->Play(false);
}
