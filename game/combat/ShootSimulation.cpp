// The shot manager's frame: bullets, trails, beams, sprays, cases and delayed shots, in that order.
// Hits go to game actors as messages; impacts, area effects and sub-weapon launches to the weapon.
#include "game/combat/ShootManager.h"

#include "engine/physics/PhysicManager.h"
#include "engine/resource/HeldEntity.h"
#include "engine/resource/Resource.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/object/TypeRegistry.h"
#include "engine/runtime/text/Format.h"
#include "game/characters/Character.h"
#include "game/characters/GameActor.h"
#include "game/combat/Weapon.h"
#include "game/players/Player.h"
#include "game/render/EffectEntity.h"
#include "game/session/Game.h"
#include "game/world/Map.h"
#include "game/world/QuorlDecal.h"
#include "platform/Random15.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

using namespace Tessaly;

namespace {
constexpr int kBulletRayGroup = 32;
constexpr int kEveryGroup = 0xffff;
constexpr int kStaticGroup = 1;
constexpr int kStaticAndKinematic = 5;
constexpr int64_t kQuarterSecond = 250000;
// Impact effects of shots live at most this long.
constexpr float kImpactLifeCap = 20.0f;
constexpr float kGravity = 9.8f;
constexpr float kCaseBounce = -0.20000005f;
constexpr float kCaseFriction = 0.2f;
constexpr float kCaseLift = 0.01f;
constexpr float kCaseBounceCost = 1.0f;
// A spray's decal lies up to this far above or below the aim height.
constexpr float kDecalHeightSpread = 0.3f;

Vector3 Unit(const Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Vector3{v.x / length, v.y / length, v.z / length} : Vector3{0.0f, 0.0f, 0.0f};
}

// Calls visit(i) for every set flag in order, reading eight flags at once so that an empty stretch
// costs one test (`count` is a multiple of 8).
template <typename Visit>
void ForEachAlive(const uint8_t* alive, uint32_t count, Visit visit)
{
    for (uint32_t base = 0; base < count; base += 8) {
        uint64_t eight = 0;
        std::memcpy(&eight, alive + base, sizeof eight);
        if (eight == 0)
            continue;
        for (uint32_t i = base; i < base + 8; ++i)
            if (alive[i])
                visit(i);
    }
}

bool IsGameActor(const PluginNode* node)
{
    return node && (node->GetFlags() & NODE_GAME_ACTOR) != 0;
}

// Whether the object may be used as the class registered under "MapActor" (none until map actors exist).
bool IsMapActor(const PluginNode* node)
{
    uint32_t index = 0;
    return node && FindTypeId("MapActor", index) && TypeCompatibilityTable::Allows(node->GetClassIndex(), int32_t(index));
}

Tessaly::Scene* CurrentShotScene()
{
    SceneManager* scenes = SceneManager::Instance();
    return scenes ? scenes->GetCurrentScene() : nullptr;
}

// The impact rotation of beams and sprays: Keep faces the shot, Hit Normal the horizontal normal,
// Identity and any other value give the identity.
Quaternion ImpactRotationAlong(int32_t orientation, const Vector3& delta)
{
    Quaternion rotation = Quaternion::Identity;
    if (orientation == 0)
        Quaternion::FromDirection(Unit(delta), rotation);
    else if (orientation == 1)
        Quaternion::FromDirection(Unit({-delta.z, 0.0f, delta.x}), rotation);
    return rotation;
}

// The impact effect (life capped) and the area effect of a weapon at `point`.
void MakeImpact(const Weapon& weapon, const Vector3& point, const Quaternion& rotation, int32_t shooter)
{
    if (EffectEntity* impact = weapon.SpawnImpactFX(point, rotation))
        impact->MaxLifeTime = kImpactLifeCap;
    if (weapon.Effect != 0)
        weapon.SpawnVolatileMapObject(point, -1.0f, shooter, false);
}

// The character credited with a shot: the live player of the shooter's slot, else the registered actor.
Character* ShooterCharacter(int32_t shooter)
{
    Game* game = Game::Instance();
    PlayerSlot* slot = game ? game->GetPlayerSlotByNetworkID(shooter) : nullptr;
    if (Player* player = slot ? slot->GetPlayer() : nullptr)
        return player;
    if (shooter == -1)
        return nullptr;
    return dynamic_cast<Character*>(Map::GetGameActor(shooter));
}
} // namespace

void ShootManager::Update()
{
    TESSALY_PROFILE_SCOPE("ShootManager::Update");
    const Game* game = Game::Instance();
    if (game && game->IsPaused())
        return;
    const double frame = Resource::FrameSeconds();
    const float speed = game ? game->GameplaySpeedFactor * game->BulletsSpeedFactor : 1.0f;
    const float dt = float(frame) * speed;
    // The quarter second of the beams' and sprays' damage keeps its pace at every frame length:
    // the time past it counts toward the next.
    tickAccumulator_ += SecondsToMicroseconds(frame);
    const bool tick = tickAccumulator_ >= kQuarterSecond;
    if (tick)
        tickAccumulator_ = CarryPastPeriod(tickAccumulator_, kQuarterSecond);
    UpdateBullets(dt);
    UpdateTrails(dt);
    UpdateBeams(dt, tick);
    UpdateSprays(dt, tick);
    UpdateCases(float(frame));
    UpdateDelayedShots(dt);
}

// ---- Bullets ---------------------------------------------------------------------------------

void ShootManager::UpdateBullets(float dt)
{
    ForEachAlive(bulletAlive_, kBulletCapacity, [&](uint32_t i) {
        if (bullets_[i].timeLeft > -1.0f)
            UpdateBullet(bullets_[i], i, dt);
    });
}

void ShootManager::KillBullet(Bullet& bullet, uint32_t index)
{
    bulletAlive_[index] = 0;
    if (const Weapon* weapon = bullet.weapon) {
        if (!bullet.absorbed && weapon->BulletImpactsOnLifeEnds) {
            Quaternion rotation = Quaternion::Identity;
            Quaternion::FromDirections(bullet.direction, {0.0f, 1.0f, 0.0f}, rotation);
            if (EffectEntity* impact = weapon->SpawnImpactFX(bullet.position, rotation))
                impact->MaxLifeTime = kImpactLifeCap;
        }
        if (weapon->Effect != 0)
            weapon->SpawnVolatileMapObject(bullet.position, -1.0f, bullet.shooter, false);
    }
    bullet.timeLeft = -1.0f;
    bullet.shooter = -1;
    if (bullet.weapon)
        bullet.weapon->Release();
    bullet.weapon = nullptr;
    bullet.trail = nullptr;
    bullet.materialId = 0;
}

void ShootManager::UpdateBullet(Bullet& bullet, uint32_t index, float dt)
{
    // The step covers what is left of the bullet's life, so that it reaches the end of its range
    // and tests all the way there however long the frame; it goes in the update after.
    const float lifeLeft = bullet.timeLeft;
    bullet.timeLeft -= dt;
    if (bullet.hitCount != 0 || lifeLeft <= 0.0f || !bullet.weapon) {
        KillBullet(bullet, index);
        return;
    }
    Weapon* weapon = bullet.weapon;
    const Vector3 old = bullet.position;
    const float step = bullet.speed * std::min(dt, lifeLeft);
    bullet.position = {old.x + bullet.direction.x * step, old.y + bullet.direction.y * step,
                       old.z + bullet.direction.z * step};
    if (bullet.trail)
        bullet.trail->head = bullet.position;
    // A sub-weapon goes off where the bullet lands: on the ground or on what it hit.
    auto launchSubWeapon = [&](const Vector3& normal) {
        Quaternion rotation = Quaternion::Identity;
        weapon->GetImpactRotation(Unit(bullet.direction), normal, rotation);
        weapon->LaunchShot(bullet.position, rotation, bullet.shooter, NextShotIdFor(bullet.shooter));
    };
    const Map* map = Map::GetCurrentMap();
    if (map && Map::GetTerrainHeight(map, bullet.position.x, bullet.position.z) >= bullet.position.y) {
        ++bullet.hitCount;
        bullet.position = old;
        launchSubWeapon(Map::GetTerrainNormal(map, old.x, old.z));
    }
    PhysicManager* physics = PhysicManager::Instance();
    if (!physics)
        return;
    const float reach = weapon->BulletSize.y;
    const Vector2 to{bullet.position.x + bullet.direction.x * reach, bullet.position.z + bullet.direction.z * reach};
    PhysicManager::RaycastResult result;
    HeldEntity hitObject(physics->RaycastClosest2D({old.x, old.z}, to, kBulletRayGroup, kEveryGroup, &result, nullptr));
    PluginNode* object = hitObject.Get();
    if (auto* character = dynamic_cast<Character*>(object))
        if (Character::GetWeaponDamageFactor(weapon, ShooterCharacter(bullet.shooter), character) == 0.0f)
            return;
    if (!result.hit && !object)
        return;
    const bool groundHit = bullet.hitCount != 0;
    ++bullet.hitCount;
    // A ground-plane cast reports its point as (x, z) in the point's x and y.
    if (result.hit) {
        bullet.position = {result.point.x, old.y, result.point.y};
        if (bullet.trail)
            bullet.trail->head = bullet.position;
    } else {
        bullet.position = old;
    }
    if (IsGameActor(object))
        bullet.absorbed = static_cast<GameActor*>(object)->OnMessage(MSG_BULLET_HIT, &bullet, nullptr) != 0;
    // A counted hit on an object launches the sub-weapon as a ground hit does (once per update).
    if (!groundHit && bullet.weapon)
        launchSubWeapon(Map::GetTerrainNormal(map, bullet.position.x, bullet.position.z));
}

// ---- Trails ----------------------------------------------------------------------------------

void ShootManager::UpdateTrails(float dt)
{
    ForEachAlive(trailAlive_, kBulletCapacity, [&](uint32_t i) {
        trails_[i].timeLeft -= dt;
        if (trails_[i].timeLeft <= 0.0f)
            trailAlive_[i] = 0;
    });
}

// ---- Beams -----------------------------------------------------------------------------------

void ShootManager::UpdateBeams(float dt, bool tick)
{
    PhysicManager* physics = PhysicManager::Instance();
    for (uint32_t i = 0; i < kBeamCapacity; ++i) {
        Beam& beam = beams_[i];
        if (!beamAlive_[i] || beam.timeLeft < 0.0f)
            continue;
        const float before = beam.timeLeft;
        beam.timeLeft -= dt;
        const bool continuous = beam.weapon && beam.weapon->TriggerType == Weapon::kContinuousTrigger;
        PluginNode* blocker = nullptr;
        if (continuous && physics) {
            const Vector3 origin = beam.GetOrigin();
            PhysicManager::RaycastResult result;
            HeldEntity hitObject(physics->RaycastClosest2D({origin.x, origin.z}, {beam.end.x, beam.end.z}, kBulletRayGroup,
                                                        kStaticGroup, &result, nullptr));
            blocker = hitObject.Get();
            if (result.hit && !dynamic_cast<Character*>(blocker)) {
                const Vector3 hit{result.point.x, origin.y, result.point.y};  // (x, z) in x and y
                beam.SetEnd({hit.x + (origin.x - hit.x) * ShootManager::kBeamWallPullBack, hit.y + (origin.y - hit.y) * ShootManager::kBeamWallPullBack,
                             hit.z + (origin.z - hit.z) * ShootManager::kBeamWallPullBack});
            }
        }
        beam.firstHitId = 0;
        const bool due = beam.weapon && (continuous ? tick : before >= beam.weapon->BeamDuration);
        // With physics off the beam neither hurts nor ages out.
        if (due && physics && !physics->IsEnabled())
            continue;
        if (due)
            BeamDamageTick(beam, blocker);
        if (beam.timeLeft < 0.0f) {
            beamAlive_[i] = 0;
            beam.Clear();
        }
    }
}

void ShootManager::BeamDamageTick(Beam& beam, PluginNode* blocker)
{
    PhysicManager* physics = PhysicManager::Instance();
    const Vector3 origin = beam.GetOrigin();
    const Vector3 delta = beam.end - origin;
    float length = std::sqrt(delta.x * delta.x + delta.z * delta.z);
    if (length == 0.0f)
        length = 1.0f;
    const float half = beam.weapon->BeamWidth.x * 0.5f / length;
    const Vector2 side{-delta.z * half, delta.x * half};
    std::set<uint32_t> ids;
    if (physics) {
        for (float k : {0.0f, -1.0f, 1.0f}) {
            const Vector2 from{origin.x + side.x * k, origin.z + side.y * k};
            const Vector2 to{beam.end.x + side.x * k, beam.end.z + side.y * k};
            for (uint32_t id : physics->RaycastMulti2D(from, to, kBulletRayGroup, kEveryGroup, nullptr))
                ids.insert(id);
        }
    }
    if (blocker)
        ids.insert(blocker->GetSerial());
    Tessaly::Scene* scene = CurrentShotScene();
    std::vector<PluginNode*> hits;
    // The objects come in the order of their serials, not along the beam: the first struck is the
    // nearest to the origin.
    bool struckCharacter = false;
    float nearest = 0.0f;
    for (uint32_t id : ids) {
        Entity* object = scene ? scene->FindObjectById(id) : nullptr;
        if (!object)
            continue;
        // Where the character stood before the hit moves it.
        if (const auto* character = dynamic_cast<Character*>(object)) {
            const float dx = character->Pos.x - origin.x;
            const float dz = character->Pos.z - origin.z;
            const float distance = dx * dx + dz * dz;
            if (!struckCharacter || distance < nearest) {
                struckCharacter = true;
                beam.firstHitId = character->NetworkID;
                nearest = distance;
            }
        }
        const bool messaged = IsGameActor(object);
        if (messaged)
            static_cast<GameActor*>(static_cast<PluginNode*>(object))->OnMessage(MSG_BEAM_HIT, &beam, nullptr);
        hits.push_back(object);
        if (beam.weapon && messaged)
            MakeImpact(*beam.weapon, beam.end, ImpactRotationAlong(beam.weapon->ImpactOrientation, delta),
                       beam.shooter);
    }
    beam.PruneDamageFX(hits);
}

// ---- Sprays ----------------------------------------------------------------------------------

void ShootManager::UpdateSprays(float dt, bool tick)
{
    PhysicManager* physics = PhysicManager::Instance();
    for (uint32_t i = 0; i < kBeamCapacity; ++i) {
        Spray& spray = sprays_[i];
        if (!sprayAlive_[i] || spray.timeLeft < 0.0f)
            continue;
        const float before = spray.timeLeft;
        spray.timeLeft -= dt;
        const bool continuous = spray.weapon && spray.weapon->TriggerType == Weapon::kContinuousTrigger;
        const bool due = spray.weapon && (continuous ? tick : before >= spray.weapon->SprayDuration);
        if (due && physics && !physics->IsEnabled())
            continue;
        if (due)
            SprayDamageTick(spray);
        if (spray.timeLeft < 0.0f) {
            sprayAlive_[i] = 0;
            spray.Clear();
        }
    }
}

void ShootManager::SprayDamageTick(Spray& spray)
{
    PhysicManager* physics = PhysicManager::Instance();
    if (!physics || !spray.trackedMuzzle || !spray.trackedTarget)
        return;
    const Vector3 m = *spray.trackedMuzzle;
    const Vector3 t = *spray.trackedTarget;
    const Vector3 delta = t - m;
    const float planar = std::sqrt(delta.x * delta.x + delta.z * delta.z);
    float length = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    if (length == 0.0f)
        length = 1.0f;
    const float w = planar * (1.0f - spray.weapon->GetDispersionCosine());
    const Vector2 side{-delta.z / length * w, delta.x / length * w};
    std::set<uint32_t> ids;
    for (float k : {0.0f, -1.0f, 1.0f})
        for (uint32_t id : physics->RaycastMulti2D({m.x, m.z}, {t.x + side.x * k, t.z + side.y * k}, kBulletRayGroup,
                                                   kEveryGroup, nullptr))
            ids.insert(id);
    PhysicManager::RaycastResult result;
    HeldEntity closest(
        physics->RaycastClosest2D({m.x, m.z}, {t.x, t.z}, kBulletRayGroup, kStaticAndKinematic, &result, nullptr));
    Entity* blocker = closest.Get();
    const Vector3 reachPoint = blocker ? blocker->Pos : t;
    const float reach = (reachPoint.x - m.x) * (reachPoint.x - m.x) + (reachPoint.z - m.z) * (reachPoint.z - m.z);
    Tessaly::Scene* scene = CurrentShotScene();
    for (uint32_t id : ids) {
        Entity* object = scene ? scene->FindObjectById(id) : nullptr;
        bool absorbed = false;
        if (object && IsGameActor(object)) {
            const float distance = (object->Pos.x - m.x) * (object->Pos.x - m.x) +
                                   (object->Pos.z - m.z) * (object->Pos.z - m.z);
            if (reach > distance || object == blocker)
                absorbed = static_cast<GameActor*>(static_cast<PluginNode*>(object))
                               ->OnMessage(MSG_SPRAY_HIT, &spray, nullptr) != 0;
        }
        if (spray.weapon && !absorbed)
            MakeImpact(*spray.weapon, t, ImpactRotationAlong(spray.weapon->ImpactOrientation, delta), spray.shooter);
    }
    if (spray.weapon && spray.weapon->Decal && result.hit && IsMapActor(blocker))
        PlaceSprayDecal(*spray.weapon, {result.point.x, t.y, result.point.y}, blocker);  // (x, z) in x and y
}

// A decal of the weapon's Decal material on the map actor the spray reached, near where it reached it.
void ShootManager::PlaceSprayDecal(const Weapon& weapon, const Vector3& hit, Entity* actor)
{
    SceneManager* scenes = SceneManager::Instance();
    const std::string name = Format("ZTemp/_decal/%i_%i", int(Timer::TickCount()), platform::Random15());
    auto* decal = dynamic_cast<QuorlDecal*>(scenes ? scenes->CreateQuorlDecal(name.c_str(), "") : nullptr);
    if (!decal)
        return;
    QuorlDecal::Placement placement;
    placement.material = weapon.Decal;
    placement.radius = weapon.DecalRadius;
    placement.position = {hit.x, hit.y + Math::RandomSigned() * kDecalHeightSpread, hit.z};
    placement.parent = actor;
    decal->Place(placement);
}

// ---- Cases and delayed shots -----------------------------------------------------------------

void ShootManager::UpdateCases(float c)
{
    if (c == 0.0f)
        return;
    const Map* map = Map::GetCurrentMap();
    ForEachAlive(caseAlive_, kBulletCapacity, [&](uint32_t i) {
        BulletCase& shell = cases_[i];
        if (shell.life <= 0.0f)
            return;
        shell.life -= c;
        shell.position = {shell.position.x + shell.velocity.x * c, shell.position.y + shell.velocity.y * c,
                          shell.position.z + shell.velocity.z * c};
        const float ground = map ? Map::GetTerrainHeight(map, shell.position.x, shell.position.z) : 0.0f;
        if (map && ground > shell.position.y) {
            shell.position.y = ground + kCaseLift;
            shell.velocity = {shell.velocity.x * kCaseFriction, shell.velocity.y * kCaseBounce,
                              shell.velocity.z * kCaseFriction};
            shell.life -= kCaseBounceCost;
        } else {
            shell.velocity.y -= kGravity * c;
        }
        if (shell.life <= 0.0f)
            caseAlive_[i] = 0;
    });
}

void ShootManager::UpdateDelayedShots(float dt)
{
    // Launches made now queue into the manager's fresh list.
    std::vector<DelayedShot> waiting;
    waiting.swap(delayed_);
    for (DelayedShot& shot : waiting) {
        shot.delayLeft -= dt;
        if (shot.delayLeft > 0.0f) {
            delayed_.push_back(shot);
            continue;
        }
        shot.weapon->LaunchSubWeaponShots(shot.position, shot.rotation, shot.shooter, shot.shotId);
        shot.weapon->Release();
    }
}
