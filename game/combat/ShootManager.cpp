/*
 * Makes and ends the records of shots, and handles a weapon going off at a point. Bullets, beams
 * and sprays take a ring slot with alive flag 0, are filled while holding a counted reference to
 * their weapon, and are published by setting the flag to 1; the caller then writes the shooter.
 * FireWeapon tells the actors, then launches the sub-weapon and area effect; Explode_f is its
 * script entry and adds a flash and the sound. Beam::Clear, Spray::Clear and Reset give the
 * references back, and slot reuse depends on ended records having done so.
 */
#include "game/combat/ShootManager.h"

#include "engine/audio/Sound.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/object/TypeRegistry.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "game/characters/GameActor.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/render/EffectEntity.h"
#include "game/render/MeshBullet.h"
#include "game/session/Game.h"
#include "game/world/Map.h"
#include "platform/Random15.h"

#include <algorithm>
#include <cmath>

using namespace Tessaly;

namespace {
ProcessInstance<ShootManager> g_shootManager;

// A bullet case lives this long and flies out sideways and up.
constexpr float kCaseLife = 5.0f;
// Scaled per case by 1 + 0.5 * Random01, so a draw of 0.5 gives a sideways speed of 0.5 * 1.25 =
// 0.625.
constexpr float kCaseSideSpeed = 0.5f;
constexpr float kCaseUpSpeed = 3.0f;
// Effects let go by a beam end within this time.
constexpr float kBeamEffectStop = 1.0f;
// The effect of an explosion lives at most this long.
constexpr float kFlashLifeCap = 5.0f;
// Shot ids: a 5-bit slot over a 27-bit counter that moves 64 at a time.
constexpr uint32_t kShotIdSlotShift = 27;
// The low 27 bits. Masking with it makes the counter wrap to 0 instead of carrying into the slot
// bits above.
constexpr uint32_t kShotIdCounterMask = (1u << kShotIdSlotShift) - 1u;
// At 64 per step a slot has 2^27 / 64 = 2,097,152 ids before they repeat.
constexpr uint32_t kShotIdStep = 64;
constexpr uint32_t kOtherShotSlot = 8;
constexpr uint32_t kPlayerShotSlots = 8;
// The noise seed's random part: 0 to 0.999 in steps of 0.001.
constexpr int kSeedSteps = 1000;
constexpr float kSeedStep = 0.001f;

void HoldNode(PluginNode* node)
{
    if (node)
        node->AddRef();
}

// Drops the counted reference and nulls the pointer.
template <typename T>
void DropNode(T*& node)
{
    if (node)
        node->Release();
    // Nulling the caller's pointer makes a second drop do nothing, so the clearing methods can run
    // repeatedly on one record.
    node = nullptr;
}

// Stops the effect within `seconds` unless it is deleted, then drops the reference.
void StopAndDrop(EffectEntity*& effect, float seconds)
{
    // A deleted effect skips only the Stop; its counted reference is still given back below.
    if (effect && !effect->IsDeleted())
        effect->Stop(seconds);
    DropNode(effect);
}

// A material, or an instance of one (how a weapon's material attribute holds it).
bool IsMaterialResource(PluginNode* resource)
{
    for (const char* key : {"Material", "MaterialInstance"}) {
        uint32_t index = 0;
        if (resource && FindTypeId(key, index) && TypeCompatibilityTable::Allows(resource->GetClassIndex(), int32_t(index)))
            return true;
    }
    return false;
}

// The game clock in seconds; 0 without a game.
float GameClockSeconds()
{
    // Microseconds are scaled in double and narrowed last, so a long-running clock loses less
    // precision: 90,500,000 becomes 90.5.
    const Game* game = Game::Instance();
    return game ? float(double(game->GetGameClock()) * 1e-6) : 0.0f;
}

void PlayAt(PluginNode* sound, const Vector3& point)
{
    // A null sound or one of another type fails the cast, and nothing is played.
    if (auto* instance = dynamic_cast<SoundInstance*>(sound))
        instance->PlayAt(point);
}
} // namespace

// ---- Beam and spray records ------------------------------------------------------------------

Vector3 ShootManager::Beam::GetOrigin() const
{
    // Read through the pointer on each call, so the origin follows the point as its owner moves
    // it.
    return trackedStart ? *trackedStart : start;
}

Vector3 ShootManager::Beam::GetFollowEnd(float fraction) const
{
    // Nothing is stored here; SetEnd does that. `fraction` is not clamped. With end.x 2, tracked x
    // 10 and fraction 0.25 the result is 2 + 8 * 0.25 = 4.
    if (!trackedEnd)
        return end;
    return {end.x + (trackedEnd->x - end.x) * fraction, end.y + (trackedEnd->y - end.y) * fraction,
            end.z + (trackedEnd->z - end.z) * fraction};
}

void ShootManager::Beam::SetEnd(const Vector3& point)
{
    end = point;
    if (endEffect)
        endEffect->SetPosition(point);
}

void ShootManager::Beam::SetMaterial(PluginNode* resource)
{
    // The old material is released before `resource` is examined, so a caller passing the material
    // already held needs its own reference to it. Null or a non-material leaves the beam with no
    // material, an empty name and id 0.
    DropNode(material);
    materialName.clear();
    materialId = 0;
    if (!IsMaterialResource(resource))
        return;
    HoldNode(resource);
    material = resource;
    materialName = resource->GetName().c_str();
    materialId = ShootManager::MaterialSerial(resource);
}

void ShootManager::Beam::AddDamageFX(GameActor* target, EffectEntity* effect)
{
    if (!target || !effect)
        return;
    // One reference per member, given back by ReleaseEffects or PruneDamageFX. Pairs are not
    // compared with those present, so adding the same pair twice stores it twice.
    target->AddRef();
    effect->AddRef();
    damageEffects.push_back({target, effect});
}

void ShootManager::Beam::Clear()
{
    shooter = -1;
    // A time that is not positive tells TakeBeamSlot there is nothing left to release. The alive
    // flag lies outside the record and is the caller's to lower.
    timeLeft = -1.0f;
    SetMaterial(nullptr);
    DropNode(weapon);
    // The tracked points belong to the owner, so both pointers go before the reference that keeps
    // them valid.
    trackedStart = nullptr;
    trackedEnd = nullptr;
    DropNode(owner);
    ReleaseEffects();
}

void ShootManager::Beam::ReleaseEffects()
{
    StopAndDrop(endEffect, kBeamEffectStop);
    for (DamageEffect& pair : damageEffects) {
        StopAndDrop(pair.effect, kBeamEffectStop);
        DropNode(pair.target);
    }
    damageEffects.clear();
}

void ShootManager::Beam::PruneDamageFX(const std::vector<PluginNode*>& hits)
{
    // Compacts in place, with `kept` as the next write position. For pairs A, B, C where B is no
    // longer hit, A stays at 0, B is stopped and released, C is copied to 1, and the size becomes
    // 2.
    std::size_t kept = 0;
    for (DamageEffect& pair : damageEffects) {
        const bool stillHit = std::find(hits.begin(), hits.end(), pair.target) != hits.end();
        if (stillHit && !pair.target->IsDeleted() && !pair.effect->IsDeleted()) {
            // A plain pointer copy: the pair's references move with it, so no count changes.
            damageEffects[kept++] = pair;
            continue;
        }
        StopAndDrop(pair.effect, kBeamEffectStop);
        DropNode(pair.target);
    }
    // Entries cut off here were either released above or copied forward, so dropping them needs no
    // Release.
    damageEffects.resize(kept);
}

void ShootManager::Spray::Clear()
{
    shooter = -1;
    timeLeft = -1.0f;
    // As with a beam, the tracked points are let go before the owner that holds them.
    trackedMuzzle = nullptr;
    trackedTarget = nullptr;
    DropNode(weapon);
    DropNode(owner);
}

// ---- The plug-in -----------------------------------------------------------------------------

ShootManager::ShootManager()
{
    g_shootManager.Set(this);
    RenderMask = 8;
    SortKey = 256;
    constexpr float kReach = 10000.0f;
    // Bits 0, 1 and 2 of `i` pick the signs of x, y and z: corner 5 (binary 101) is (10000,
    // -10000, 10000).
    for (int i = 0; i < 8; ++i)
        bounds_[i] = {(i & 1) ? kReach : -kReach, (i & 2) ? kReach : -kReach, (i & 4) ? kReach : -kReach};
}

ShootManager::~ShootManager()
{
    Reset();
    g_shootManager.Clear(this);
}

ShootManager* ShootManager::Instance()
{
    return g_shootManager.Get();
}

void ShootManager::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    Declare(key, "Debug", Debug);
    // The declared order is the one Explode_f reads: point in argv[0], weapon in argv[1], shooter
    // in argv[2].
    DeclareMethod(key, "Explode", "(VECTOR3,OBJECT,OBJECT)", "VOID", 3, &ShootManager::Explode_f);
}

void ShootManager::Start()
{
    g_shootManager.Set(this);
    PluginNode::Start();
    // The first shot after a start therefore takes index 1; index 0 comes up once the ring has
    // wrapped. Reset leaves these counters alone.
    for (std::atomic<uint32_t>* counter :
         {&bulletCounter_, &caseCounter_, &trailCounter_, &beamCounter_, &sprayCounter_})
        counter->store(1);
    tickAccumulator_ = 0;
    StartRendering();
}

void ShootManager::Uninit()
{
    // Rendering stops before the records it draws are cleared.
    StopRendering();
    Reset();
    PluginNode::Uninit();
}

uint32_t ShootManager::TakeBulletSlot()
{
    // Counter 4097 gives 4097 & 4095 = 1. The capacity is a power of two, so the order also holds
    // when the 32-bit counter itself wraps.
    const uint32_t index = bulletCounter_.fetch_add(1) & kBulletMask;
    bulletAlive_[index] = 0;
    Bullet& bullet = bullets_[index];
    // A bullet still flying is overwritten, so its weapon is released first. A record with no time
    // left is skipped, so whatever ends a bullet must already have dropped its weapon, because
    // AddBullet overwrites the pointer.
    if (bullet.timeLeft > 0.0f) {
        DropNode(bullet.weapon);
        bullet.shooter = -1;
        bullet.trail = nullptr;
        bullet.materialId = 0;
    }
    return index;
}

uint32_t ShootManager::TakeBeamSlot()
{
    const uint32_t index = beamCounter_.fetch_add(1) & kBeamMask;
    beamAlive_[index] = 0;
    // AddBeam does not set the owner, tracked points or effects, so an ended beam must have gone
    // through Clear for its slot to be reused clean of them.
    if (beams_[index].timeLeft > 0.0f)
        beams_[index].Clear();
    return index;
}

uint32_t ShootManager::TakeSpraySlot()
{
    // Sprays share the beams' mask because both rings have kBeamCapacity records.
    const uint32_t index = sprayCounter_.fetch_add(1) & kBeamMask;
    sprayAlive_[index] = 0;
    if (sprays_[index].timeLeft > 0.0f)
        sprays_[index].Clear();
    return index;
}

// ---- Making shots ----------------------------------------------------------------------------

ShootManager::Bullet* ShootManager::AddBullet(Weapon* weapon, const Vector3& from, const Vector3& target,
                                              float dispersionDivisor, const Vector3* caseOrigin)
{
    if (!weapon)
        return nullptr;
    const uint32_t index = TakeBulletSlot();
    Bullet& bullet = bullets_[index];
    bullet.materialId = ShootManager::MaterialSerial(weapon->BulletMaterial);
    HoldNode(weapon);
    bullet.weapon = weapon;
    bullet.position = from;
    bullet.speed = weapon->BulletSpeedRand * Math::Random01() + weapon->BulletSpeed;
    Vector3 d = target - from;
    float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // With `from` equal to `target` the divisor becomes 1, giving a zero direction instead of NaN.
    if (length == 0.0f)
        length = 1.0f;
    bullet.direction = {d.x / length, d.y / length, d.z / length};
    if (caseOrigin) {
        const uint32_t caseIndex = caseCounter_.fetch_add(1) & kBulletMask;
        caseAlive_[caseIndex] = 0;
        BulletCase& shell = cases_[caseIndex];
        shell.life = kCaseLife;
        shell.position = *caseOrigin;
        shell.yaw = Math::Atan2(bullet.direction.x, bullet.direction.z);
        shell.shell = uint8_t(weapon->Shell);
        const float u = 1.0f + 0.5f * Math::Random01();
        // (z, -x) is at right angles to the shot's horizontal direction, so the case leaves
        // sideways. Direction (0, 0, 1) with both draws 0.5 gives (0.625, 3.5, 0). This uses the
        // aim before dispersion is applied.
        shell.velocity = {kCaseSideSpeed * u * bullet.direction.z, kCaseUpSpeed + Math::Random01(),
                          -kCaseSideSpeed * u * bullet.direction.x};
        caseAlive_[caseIndex] = 1;
    }
    if (weapon->Dispersion > 0.0f) {
        float heading = Math::Heading(bullet.direction.x, bullet.direction.z);
        // Dispersion is in degrees: 10 with divisor 2 and a draw of 1 turns the shot by 2.5
        // degrees. The divisor must not be 0.
        heading += Math::RandomSigned() * 0.5f / dispersionDivisor * weapon->Dispersion * Math::kDegToRad;
        // Only x and z are rewritten, with horizontal length 1, while y stays. A direction of (0,
        // 0.6, 0.8) thus ends up about 1.17 long, and no longer a unit vector.
        bullet.direction.x = std::cos(heading);
        bullet.direction.z = std::sin(heading);
    }
    bullet.absorbed = 0;
    // Uses the base speed, not the drawn one: Range 20 at BulletSpeed 40 lives 0.5 s, so a bullet
    // that drew speed 50 would cover 25. A Range or speed of 0 or less gives 1 s.
    bullet.timeLeft = weapon->Range > 0.0f && weapon->BulletSpeed > 0.0f ? weapon->Range / weapon->BulletSpeed : 1.0f;
    bullet.hitCount = 0;
    bullet.trail = nullptr;
    bullet.shooter = -1;
    if (weapon->BulletTrailMaterial && weapon->BulletTrailLifeTime > 0.0f) {
        const uint32_t trailIndex = trailCounter_.fetch_add(1) & kBulletMask;
        trailAlive_[trailIndex] = 0;
        BulletTrail& trail = trails_[trailIndex];
        // The trail starts with no length at the muzzle point and has its own life, separate from
        // the bullet's.
        trail.tail = trail.head = from;
        trail.lifeTime = trail.timeLeft = weapon->BulletTrailLifeTime;
        trail.width = weapon->BulletTrailSize;
        trail.materialId = ShootManager::MaterialSerial(weapon->BulletTrailMaterial);
        bullet.trail = &trail;
        trailAlive_[trailIndex] = 1;
    }
    // Raised last, so a reader that checks the flag does not meet a half-filled record.
    bulletAlive_[index] = 1;
    return &bullet;
}

ShootManager::Beam* ShootManager::AddBeam(const Vector3& end, const Vector3& start, Weapon* weapon,
                                          float dispersionDivisor)
{
    if (!weapon)
        return nullptr;
    const uint32_t index = TakeBeamSlot();
    Beam& beam = beams_[index];
    // Mind the parameter order: the end comes before the start.
    Vector3 clamped = end;
    const Vector3 d = end - start;
    const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
    // Comparing squares saves the root for beams within range. Range 10 over a distance of 20
    // gives scale 0.5, keeping the direction.
    if (squared > weapon->Range * weapon->Range) {
        const float scale = weapon->Range / std::sqrt(squared);
        clamped = {start.x + d.x * scale, start.y + d.y * scale, start.z + d.z * scale};
    }
    beam.SetMaterial(weapon->BeamMaterial);
    HoldNode(weapon);
    beam.weapon = weapon;
    beam.start = start;
    // Unlike a bullet's, this spread is a distance added on each axis, not an angle. It is applied
    // after the shortening, so the end may lie slightly beyond Range. The divisor must not be 0.
    const float spread = weapon->Dispersion / dispersionDivisor;
    const float dx = Math::RandomSigned();
    const float dy = Math::RandomSigned();
    const float dz = Math::RandomSigned();
    beam.end = {clamped.x + spread * dx, clamped.y + spread * dy, clamped.z + spread * dz};
    beam.timeLeft = weapon->TriggerType == Weapon::kContinuousTrigger ? kEndlessLife : weapon->BeamDuration;
    // The random part sets apart beams made at the same clock reading: clock 90.5 and a draw of
    // 12345 give 90.5 + 0.345 = 90.845.
    beam.noiseSeed = GameClockSeconds() + float(platform::Random15() % kSeedSteps) * kSeedStep;
    beam.shooter = -1;
    beam.firstHitId = 0;
    beamAlive_[index] = 1;
    return &beam;
}

ShootManager::Spray* ShootManager::AddSpray(Weapon* weapon)
{
    if (!weapon)
        return nullptr;
    const uint32_t index = TakeSpraySlot();
    Spray& spray = sprays_[index];
    HoldNode(weapon);
    spray.weapon = weapon;
    spray.shooter = -1;
    spray.timeLeft = weapon->TriggerType == Weapon::kContinuousTrigger ? kEndlessLife : weapon->SprayDuration;
    sprayAlive_[index] = 1;
    return &spray;
}

void ShootManager::AddDelayedShot(const Quaternion& rotation, const Vector3& position, Weapon* weapon,
                                  int32_t shooter, float delay, uint32_t shotId)
{
    if (!weapon)
        return;
    HoldNode(weapon);
    // The values follow the field order of DelayedShot, which differs from the parameter order.
    // The list owns the reference taken above.
    delayed_.push_back({weapon, delay, position, rotation, shooter, shotId});
}

// ---- Shot ids --------------------------------------------------------------------------------

uint32_t ShootManager::NextShotId(int32_t slot)
{
    uint32_t index = uint32_t(slot);
    // The unsigned cast turns a negative slot into a huge number, so -1 lands in slot 8 too.
    if (index >= kPlayerShotSlots)
        index = kOtherShotSlot;
    Game* game = Game::Instance();
    // Without a game there is no counter to move, so repeated calls return the same id.
    if (!game)
        return index << kShotIdSlotShift;
    uint32_t& counter = game->ShotIdCounter(index);
    // The reference updates the game's own counter. Slot 2 with counter 64 moves to 128 and yields
    // 2 * 2^27 + 128 = 268,435,584.
    counter = (counter + kShotIdStep) & kShotIdCounterMask;
    return (index << kShotIdSlotShift) | counter;
}

uint32_t ShootManager::NextShotIdFor(int32_t shooter)
{
    const Game* game = Game::Instance();
    // The test against -1 keeps a shot nobody fired out of the local player's slot, even if the
    // game's local id is -1 as well.
    const bool local = game && shooter != -1 && shooter == game->GetLocalPlayerNetworkID();
    return NextShotId(local ? game->GetLocalSlotIndex() : int32_t(kOtherShotSlot));
}

// ---- A weapon going off ----------------------------------------------------------------------

int32_t ShootManager::FireWeapon(Weapon* weapon, const Vector3& point, int32_t shooter, bool playSound)
{
    if (!weapon)
        return 0;
    // A snapshot, each actor held for its call: a receiver may register or remove actors.
    std::vector<GameActor*> actors;
    {
        // The lock covers only the copy and the AddRefs, so no listed actor can be removed and
        // freed in between, and messages are sent with it released.
        ScopedLock hold(Map::RegistryLock());
        actors = Map::GetGameActors();
        for (GameActor* actor : actors)
            actor->AddRef();
    }
    ShotNotice notice{point, weapon, shooter};
    for (GameActor* actor : actors) {
        // Checked at delivery, since an earlier receiver may have deleted or deactivated this
        // actor. The reference is released either way.
        if (actor->IsActive() && !actor->IsDeleted())
            actor->OnMessage(MSG_SHOT_NOTICE, &notice, nullptr);
        actor->Release();
    }
    int32_t result = 0;
    // The shot id is evaluated only when there is a sub-weapon, so other weapons do not advance
    // the counter.
    if (weapon->SubWeapon && weapon->LaunchShot(point, Quaternion::Identity, shooter, NextShotIdFor(shooter)))
        result = 1;
    if (weapon->Effect != 0) {
        weapon->SpawnVolatileMapObject(point, -1.0f, shooter, false);
        // An area effect overrides the result: 0 is returned even when the sub-weapon was
        // launched.
        result = 0;
    }
    if (playSound)
        PlayAt(weapon->ShootSound, point);
    return result;
}

SValue ShootManager::Explode_f(int argc, SValue* argv)
{
    if (argc < 3)
        return SValue();
    auto* weapon = dynamic_cast<Weapon*>(static_cast<PluginNode*>(argv[1].GetObject()));
    if (!weapon)
        return SValue();
    auto* actor = dynamic_cast<GameActor*>(static_cast<PluginNode*>(argv[2].GetObject()));
    // The shooter is optional: null or an object that is no GameActor credits nobody, whereas a
    // missing weapon ends the call.
    const int32_t shooter = actor ? actor->NetworkID : kNoShooter;
    const Vector3 point = argv[0].ToVector3();
    // Sound is turned off here because it is played below, after the flash; passing true would
    // play it twice.
    FireWeapon(weapon, point, shooter, false);
    if (EffectEntity* flash = weapon->SpawnFlashFX(point, Quaternion::Identity))
        flash->MaxLifeTime = kFlashLifeCap;
    PlayAt(weapon->ShootSound, point);
    return SValue();
}

// ---- Mesh bullets ----------------------------------------------------------------------------

MeshBullet* ShootManager::SpawnMeshBullet(const Vector3& origin, Weapon* weapon, const Vector3& target)
{
    if (!weapon || !weapon->MeshTemplate)
        return nullptr;
    SceneManager* scenes = SceneManager::Instance();
    Tessaly::Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    if (!scene)
        return nullptr;
    // Only the horizontal part of the aim counts; the target's height affects neither yaw nor
    // launch direction.
    float hx = target.x - origin.x;
    float hz = target.z - origin.z;
    float length = std::sqrt(hx * hx + hz * hz);
    if (length == 0.0f)
        length = 1.0f;
    hx /= length;
    hz /= length;
    // Heading runs from +x toward +z, yaw from +z toward +x: a shot along +z has heading 90 and
    // yaw 0, one along +x heading 0 and yaw 90.
    const float yaw = 90.0f - Math::Heading(hx, hz) * Math::kRadToDeg;
    MeshBullet* bullet = MeshBullet::NewFromPrototype();
    if (!bullet)
        return nullptr;
    Quaternion rotation = Quaternion::Identity;
    Quaternion::FromEuler(yaw, 0.0f, 0.0f, rotation);
    bullet->SetPosition(origin);
    bullet->SetRotation(rotation);
    bullet->SetTemplateObject(weapon->MeshTemplate);
    scene->AddVolatileObject(bullet);
    Vector3 r{Math::RandomSigned(), Math::RandomSigned(), Math::RandomSigned()};
    float rLength = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    if (rLength == 0.0f)
        rLength = 1.0f;
    // The random vector is made unit length, then scaled per axis in world space: (0.6, 0, 0.8)
    // with MeshSpeedRand (1, 1, 2) gives (0.6, 0, 1.6).
    const Vector3 spread{weapon->MeshSpeedRand.x * r.x / rLength, weapon->MeshSpeedRand.y * r.y / rLength,
                         weapon->MeshSpeedRand.z * r.z / rLength};
    const Vector3 fixed{weapon->MeshSpeed.z * hx + spread.x, weapon->MeshSpeed.y + spread.y,
                        weapon->MeshSpeed.z * hz + spread.z};
    Vector3 velocity = fixed;
    const float g = std::fabs(weapon->MeshAccel.y);
    // In this mode MeshSpeed.y and .z are read as peak height and distance, not speeds. Vertical
    // acceleration under 0.1 would make the flight time explode, so such a bullet keeps the
    // `fixed` velocity.
    if (weapon->MeshVelocityType == Weapon::kParabolicVelocity && g >= 0.1f) {
        const float height = std::fabs(Math::Random01() * weapon->MeshSpeedRand.y + weapon->MeshSpeed.y);
        const float distance = std::fabs(Math::Random01() * weapon->MeshSpeedRand.z + weapon->MeshSpeed.z);
        const float v = std::sqrt(2.0f * height * g);
        const float flight = 2.0f * v / g;
        // Solves distance = forward * t + accel * t² / 2. Height 5 and g 10 give v = 10 and t = 2;
        // distance 20 with MeshAccel.z 2 gives (20 - 4) / 2 = 8. A near-zero flight time is not
        // divided by.
        const float forward =
            flight > 0.01f ? (distance - weapon->MeshAccel.z * flight * flight * 0.5f) / flight : distance;
        Matrix4 turn;
        Quaternion::ToMatrix(rotation, turn);
        // Turns the local up-and-forward velocity to the bullet's yaw, replacing `fixed` together
        // with its spread.
        Matrix4::TransformPoint(turn, {0.0f, v, forward}, velocity);
    } else if (weapon->MeshVelocityType == Weapon::kTargetVelocity) {
        bullet->m_homingTarget = target;
        // Launch velocity stays `fixed`; the clamp keeps the factor above zero, so 0 becomes 0.001
        // and 5 becomes 1.
        bullet->m_homingFactor = std::clamp(weapon->MeshOrientSpeed, 0.001f, 1.0f);
    }
    bullet->Launch(velocity, yaw);
    bullet->m_acceleration = weapon->MeshAccel;
    bullet->SetWeapon(weapon);
    bullet->FadeDeath = weapon->MeshFadeDeath;
    bullet->MaxLifeTime = weapon->MeshLifeTime;
    bullet->m_impactsLeft = weapon->MeshImpactsResistance;
    return bullet;
}

// ---- Reset -----------------------------------------------------------------------------------

void ShootManager::Reset()
{
    for (uint32_t i = 0; i < kBulletCapacity; ++i) {
        // One index serves three rings because they share kBulletCapacity. Flags fall before the
        // records are emptied.
        bulletAlive_[i] = caseAlive_[i] = trailAlive_[i] = 0;
        Bullet& bullet = bullets_[i];
        DropNode(bullet.weapon);
        // Marks the record free, so TakeBulletSlot does not try to release it again.
        bullet.timeLeft = -1.0f;
        bullet.shooter = -1;
        bullet.materialId = 0;
        bullet.trail = nullptr;
        trails_[i].timeLeft = -1.0f;
        trails_[i].materialId = 0;
        cases_[i].life = 0.0f;
    }
    for (uint32_t i = 0; i < kBeamCapacity; ++i) {
        beamAlive_[i] = sprayAlive_[i] = 0;
        beams_[i].Clear();
        sprays_[i].Clear();
    }
    // Queued launches of this level would otherwise go off in the next one.
    std::vector<DelayedShot> delayed;
    // The member list is emptied before any weapon is released, so a shot queued during a Release
    // would go into `delayed_` and not disturb this loop.
    delayed.swap(delayed_);
    for (DelayedShot& shot : delayed)
        DropNode(shot.weapon);
}
