// How a destroyable map actor takes damage: the hit kinds of the shot manager, the damage rule with
// its network authority, breaking its meshes, its explosion and restoring it.
#include "game/mapobjects/MapActor.h"

#include "engine/physics/CollisionGroups.h"
#include "engine/physics/PhysicManager.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/object/Scriptable.h"
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/text/Format.h"
#include "game/characters/Character.h"
#include "game/combat/ShootManager.h"
#include "game/combat/Weapon.h"
#include "game/mapobjects/MapObjectValues.h"
#include "game/mapobjects/Objective.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "platform/Random15.h"
#include "game/players/PlayerSlot.h"
#include "game/render/EffectEntity.h"
#include "game/render/MeshBullet.h"
#include "game/session/Game.h"
#include "game/world/Map.h"
#include "game/world/QuorlDecal.h"
#include "platform/Clock.h"

#include <cmath>
#include <cstdlib>

using namespace Tessaly;

namespace {

// The character registered under the network id, or null.
Character* RegisteredCharacter(int32_t id)
{
    return dynamic_cast<Character*>(Map::GetGameActor(id));
}

} // namespace

// The result is a whole number, so the fraction of the damage is dropped: 12.7 is reported as 12,
// and a hit below 1 as 0 even if it cost health.
int32_t MapActor::OnMessage(int32_t kind, void* record, void* extra)
{
    return int32_t(OnHit(kind, record, extra));
}

// Turns a shot's shooter id into the NetworkID that TakeDamage expects, or 0 when no character is
// found. Player slots come first, and a matching slot without a live player ends the search: the
// map's actors are not tried after it.
int32_t MapActor::ResolveAttacker(int32_t shooter)
{
    GameActor* attacker = nullptr;
    Game* game = Game::Instance();
    if (PlayerSlot* slot = game ? game->GetPlayerSlotByNetworkID(shooter) : nullptr) {
        Player* player = slot->GetPlayer();
        attacker = player && !player->IsDeleted() ? player : nullptr;
    } else if (shooter != -1) {
        attacker = Map::GetGameActor(shooter);
    }
    auto* character = dynamic_cast<Character*>(attacker);
    return character ? character->NetworkID : 0;
}

// The yaw is measured from +z toward +x and brought into 0 to 360 degrees: a shot along +x gives
// 90, one along -x gives -90 and so 270. The actor's own ImpactEffect takes precedence over the
// weapon's.
void MapActor::ShowImpact(const Weapon* weapon, const Vector3& position, float dx, float dz)
{
    float yaw = std::atan2(dx, dz) * (180.0f / float(M_PI));
    if (yaw < 0.0f)
        yaw += 360.0f;
    Quaternion rotation;
    Quaternion::FromEuler(yaw, 0.0f, 0.0f, rotation);
    if (ImpactEffect)
        SpawnImpactEffect(position, rotation);
    else if (weapon)
        weapon->SpawnImpactFX(position, rotation);
}

void MapActor::PlaceBulletDecal(const Weapon& weapon, const Vector3& position)
{
    SceneManager* scenes = SceneManager::Instance();
    // The random part keeps names apart when several decals are placed within one millisecond.
    const std::string name = Format("ZTemp/_decal/%i_%i", int(platform::MillisecondTicks()), platform::Random15());
    auto* decal = dynamic_cast<QuorlDecal*>(scenes ? scenes->CreateQuorlDecal(name.c_str(), "") : nullptr);
    if (!decal)
        return;
    QuorlDecal::Placement placement;
    placement.material = weapon.Decal;
    placement.radius = weapon.DecalRadius;
    const float r1 = Math::RandomSigned();
    const float r2 = Math::RandomSigned();
    const float r3 = Math::RandomSigned();
    placement.position = {position.x + r1 * 0.1f, position.y + r2 * 0.3f, position.z + r3 * 0.1f};
    placement.remainingLife = kDecalLife;
    placement.totalLife = kDecalTotalLife;
    placement.parent = this;
    decal->Place(placement);
}

// Casts a ray on the ground plane from 3 units before the actor to its centre, so `direction` must
// have unit length. For an actor at x 10, z 5 and a beam along +x, it runs from (7, 5) to (10, 5).
// The shooter is ignored, and a miss gives Pos.
Vector3 MapActor::BeamImpact(const Vector3& direction, int32_t shooter) const
{
    PhysicManager* physics = PhysicManager::Instance();
    if (!physics)
        return Pos;
    PluginNode* ignore = dynamic_cast<Entity*>(Map::GetGameActor(shooter));
    PhysicManager::RaycastResult result;
    const Vector2 from{Pos.x - 3.0f * direction.x, Pos.z - 3.0f * direction.z};
    physics->RaycastClosest2D(from, {Pos.x, Pos.z}, int(CollisionGroupRegistry::BitOf("Bullets")),
                              int(CollisionGroupRegistry::BitOf("Static")), &result, ignore);
    // The 2D result keeps world z in its y, and the height is not measured but set 1 above the
    // actor's origin.
    return result.hit ? Vector3{result.point.x, Pos.y + 1.0f, result.point.y} : Pos;
}

// `kind` alone decides what `argument` is cast to, with no check at run time, so the sender must
// pair the two correctly. Impacts, decals and fire follow from the hit itself, even when
// TakeDamage returns 0.
float MapActor::OnHit(int32_t kind, void* argument, void* extra)
{
    if (!IsInPlay() || !Destroyable || Invulnerable || !argument)
        return 0.0f;
    switch (kind) {
    case ShootManager::MSG_SHOT_NOTICE: {
        // The countdown rests at -1, so any value from 0 up means the explosion has already been
        // set off and notices no longer count.
        if (ExplodeCountdown >= 0.0f)
            return 0.0f;
        const auto& notice = *static_cast<const ShootManager::ShotNotice*>(argument);
        const Vector3 d = notice.point - Pos;
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const float radius = notice.weapon ? notice.weapon->Range : kNoticeRange;
        if (distance > radius * kNoticeReach)
            return 0.0f;
        const float damage = notice.weapon ? notice.weapon->Damage : kNoticeDamage;
        const float repel = RepelFactor + (notice.weapon ? notice.weapon->RepelForce : 0.0f);
        Game* game = Game::Instance();
        // Only the local player's own shot is sent on.
        const bool send = game && notice.shooter == game->GetLocalPlayerNetworkID();
        TakeDamage(damage, notice.point.x, notice.point.y, notice.point.z, repel, notice.shooter, false, send);
        return damage;
    }
    case ShootManager::MSG_BULLET_HIT: {
        const auto& bullet = *static_cast<const ShootManager::Bullet*>(argument);
        if (!bullet.weapon)
            return 0.0f;
        const Weapon& weapon = *bullet.weapon;
        const Vector3& at = bullet.position;
        const float damage =
            TakeDamage(weapon.Damage, at.x, at.y, at.z, weapon.RepelForce, ResolveAttacker(bullet.shooter), false, true);
        ShowImpact(&weapon, at, bullet.direction.x, bullet.direction.z);
        if (weapon.Decal)
            PlaceBulletDecal(weapon, at);
        return damage;
    }
    case ShootManager::MSG_BEAM_HIT: {
        const auto& beam = *static_cast<const ShootManager::Beam*>(argument);
        if (!beam.weapon)
            return 0.0f;
        const Vector3 origin = beam.GetOrigin();
        const float damage = TakeDamage(beam.weapon->Damage, origin.x, origin.y, origin.z, beam.weapon->RepelForce,
                                        ResolveAttacker(beam.shooter), false, true);
        Vector3 d{beam.end.x - origin.x, 0.0f, beam.end.z - origin.z};
        float length = std::sqrt(d.x * d.x + d.z * d.z);
        // A beam that starts and ends at the same x and z would divide by zero. With length 1 the
        // direction stays zero and the yaw comes out as 0.
        if (length == 0.0f)
            length = 1.0f;
        d = d * (1.0f / length);
        const Vector3 impact = extra ? Pos : BeamImpact(d, beam.shooter);
        ShowImpact(beam.weapon, impact, d.x, d.z);
        return damage;
    }
    case ShootManager::MSG_MESH_BULLET_HIT: {
        // The pointer goes back through PluginNode because a void pointer must be cast to the type
        // it was made from. Casting straight to MeshBullet could give a wrong address if that base
        // does not lie at its start.
        auto* bullet = static_cast<MeshBullet*>(static_cast<PluginNode*>(argument));
        Weapon* weapon = bullet->GetWeapon();
        if (!weapon)
            return 0.0f;
        const Vector3 at = bullet->Pos;
        const float damage = TakeDamage(weapon->Damage, at.x, at.y, at.z, weapon->RepelForce,
                                        ResolveAttacker(bullet->m_shooterId), false, true);
        ShowImpact(weapon, at, bullet->m_velocity.x, bullet->m_velocity.z);
        return damage;
    }
    case ShootManager::MSG_SPRAY_HIT: {
        const auto& spray = *static_cast<const ShootManager::Spray*>(argument);
        if (!spray.weapon)
            return 0.0f;
        const float damage = TakeDamage(spray.weapon->Damage, Pos.x, Pos.y, Pos.z, spray.weapon->RepelForce,
                                        ResolveAttacker(spray.shooter), false, true);
        // This lights the point at once, without the lock and list that HandBurnPoint uses, so
        // spray hits have to be handled on the main thread.
        if (spray.weapon->DamageType == kFireDamageType && spray.trackedMuzzle && spray.trackedTarget)
            LightPointNearSegment(*spray.trackedMuzzle, *spray.trackedTarget);
        return damage;
    }
    default:
        return 0.0f;
    }
}

// Decides whether this machine may apply the hit, sends it if asked, then lowers Health.
// Non-explodable actors break a little with each hit; explodable ones stay whole until
// TickExplosion runs the countdown out. The return value is the damage applied, 0 if refused.
float MapActor::TakeDamage(float damage, float x, float y, float z, float repel, int32_t attacker, bool fromNetwork,
                           bool send)
{
    if (!Destroyable)
        return 0.0f;
    // A negative damage would heal the actor, and a NaN would stay in Health and make every later
    // comparison with it false.
    if (!std::isfinite(damage) || damage < 0.0f) {
        TESSALY_LOG_WARNING("MapActor '%s' refused a damage of %g", Name.c_str(), double(damage));
        return 0.0f;
    }
    const Character* attackerCharacter = RegisteredCharacter(attacker);
    const bool playerAttacker = attackerCharacter && Character::IsPlayerCreatureType(attackerCharacter->CreatureType);
    ObjectiveSystem* objectives = ObjectiveSystem::Instance();
    // The scaling comes before the send below, so a hit from the network already carries it and
    // must not be scaled again. The loop stops at the first matching objective: with a factor of
    // 0.5, damage 40 becomes 20 even if two objectives cover the actor.
    if (playerAttacker && !fromNetwork && objectives) {
        for (int32_t i = 0; i < objectives->GetActiveObjectiveCount(); ++i) {
            const Objective* objective = objectives->GetActiveObjective(i);
            if (objective && objective->ObjectiveType == Objective::TYPE_PROTECT && objective->CoversMapActor(this)) {
                const Game* game = Game::Instance();
                damage *= game ? game->MapActorProtectFriendlyFire : 1.0f;
                break;
            }
        }
    }
    NetworkManager* network = NetworkManager::Instance();
    // A player's hit counts only on that player's own machine, and all others only where the
    // authority lies. A remote player's bullet simulated here therefore returns 0 below, even on
    // the authority, and takes effect when it arrives with `fromNetwork` set.
    const bool authority = (!network || network->HasAuthority()) && !playerAttacker;
    const Game* game = Game::Instance();
    const bool ownHit = game && attacker == game->GetLocalPlayerNetworkID();
    if (ownHit || authority) {
        if (send && !fromNetwork && network) {
            const float values[4] = {x, y, z, repel};
            network->SendMapActorHit(NetworkID, damage, values);
        }
    } else if (!fromNetwork) {
        return 0.0f;
    }
    if (!IsInPlay())
        return 0.0f;
    const Objective* first = objectives && objectives->GetActiveObjectiveCount() > 0 ? objectives->GetActiveObjective(0) : nullptr;
    if (first && first->CoversMapActor(this))
        DamageFlash = 1.0f;
    Health -= damage;
    if (!Explodable) {
        Break(repel);
        return damage;
    }
    // Health can go on falling below zero, so these checks keep later hits from restarting the
    // countdown or exploding the actor twice.
    if (Health > 0.0f || Exploded || ExplodeCountdown != -1.0f)
        return damage;
    // TickExplosion ignores a countdown of 0, so an actor without a delay gets a tiny positive one
    // and explodes from the tick, not inside this call.
    ExplodeCountdown = ExplodeDelay > 0.0f ? ExplodeDelay : 0.001f;
    if (ToExplodeEffect)
        if (EffectEntity* effect = EffectEntity::Spawn(ToExplodeEffect, "ToExplode")) {
            effect->SetPosition(Pos);
            effect->MaxLifeTime = ExplodeDelay + 1.0f;
        }
    return damage;
}

// The hit position only places the effect; the damage is dealt from the actor's own position and
// without repel.
float MapActor::ApplyDamageAndHit(const Vector3& hitPosition, const Quaternion& rotation, float damage,
                                  int32_t attacker)
{
    SpawnImpactEffect(hitPosition, rotation);
    return TakeDamage(damage, Pos.x, Pos.y, Pos.z, 0.0f, attacker, false, true);
}

// Brings the share of broken pieces in line with the health lost. Pieces already broken are
// counted each time, so whatever one hit leaves over is made up by a later one.
void MapActor::Break(float repel)
{
    if (!IsInPlay() || !Destroyable)
        return;
    const Vector3 origin{Pos.x + Math::RandomSigned() * 0.25f, Pos.y + 0.5f, Pos.z + Math::RandomSigned() * 0.25f};
    for (DestroyableMeshHelper& breaker : m_breakers) {
        if (Health <= 0.0f) {
            breaker.Break(0, origin, repel);
            breaker.Update();
            continue;
        }
        const int32_t pieces = breaker.GetPieceCount();
        // This guards both divisions below.
        if (pieces <= 0 || InitialHealth == 0.0f)
            continue;
        const float broken = float(breaker.GetBrokenCount());
        const float health = Health / InitialHealth;
        // With 10 pieces, 2 broken and health at 50 of 100, n is 10 - 2 - 5 = 3 and three pieces
        // break. At n of 1 or less nothing breaks yet, and a fraction is cut off.
        const float n = float(pieces) - broken - float(pieces) * health;
        if (1.0f - broken / float(pieces) > health && n > 1.0f) {
            breaker.Break(int32_t(n), origin, repel + RepelFactor);
            breaker.Update();
        }
    }
    if (!DestroyablePhysicBody) {
        AllBroken = false;
        return;
    }
    bool allBroken = true;
    // Breakers without a mesh do not count, so an actor with none to break is taken as all broken.
    for (const DestroyableMeshHelper& breaker : m_breakers)
        if (breaker.Mesh && !breaker.AllBroken)
            allBroken = false;
    if (allBroken)
        SetAttributeValue(SValue(int32_t(0)), DestroyablePhysicBody, "ColGroup", 0);
    AllBroken = allBroken;
}

void MapActor::ClearBreakers()
{
    const bool body = DestroyablePhysicBody != nullptr;
    const int32_t mask = body ? GetAttributeValue(DestroyablePhysicBody, "ColMask", 0).ToInt() : 0;
    for (DestroyableMeshHelper& breaker : m_breakers) {
        breaker.Clear();
        if (body)
            breaker.CoreCollisionMask = mask;
    }
}

// Undoes damage and explosion only; lit points and BurnProgress are left as they are. The
// collision group that Break set to 0 is put back here.
void MapActor::Restore()
{
    if (!IsInPlay())
        return;
    Health = InitialHealth;
    ExplodeCountdown = -1.0f;
    Exploded = false;
    ClearBreakers();
    if (DestroyablePhysicBody)
        SetAttributeValue(SValue(kKinematicGroup), DestroyablePhysicBody, "ColGroup", 0);
    AllBroken = false;
}

void MapActor::TickExplosion()
{
    if (!Explodable || !IsInPlay())
        return;
    // Invulnerability cancels the countdown without exploding. It then stays at 0, and as
    // TakeDamage starts only from -1, Restore has to reset it first.
    if (ExplodeCountdown > 0.0f && Invulnerable)
        ExplodeCountdown = 0.0f;
    if (ExplodeCountdown <= 0.0f)
        return;
    ExplodeCountdown -= MapObjectValues::FrameSeconds();
    if (ExplodeCountdown <= 0.0f)
        Explode();
}

// The state is set before anything is fired, so if the explosion's own shot hits this actor,
// TakeDamage finds it exploded and starts no new countdown.
void MapActor::Explode()
{
    ExplodeCountdown = -1.0f;
    Exploded = true;
    Break(RepelFactor);
    auto* weapon = dynamic_cast<Weapon*>(ExplodeWeapon);
    // ExplodeWeapon may be the weapon itself or an instance of it, in which case the master is
    // used.
    if (!weapon)
        if (auto* instance = dynamic_cast<ResourceInstance*>(ExplodeWeapon))
            weapon = dynamic_cast<Weapon*>(instance->GetMaster());
    if (!weapon)
        return;
    // The shot has no shooter: for -1, ResolveAttacker does not search the map's actors.
    if (ShootManager* shots = ShootManager::Instance())
        shots->FireWeapon(weapon, Pos, -1, true);
    if (EffectEntity* flash = weapon->SpawnFlashFX(Pos, Quaternion{0.0f, 0.0f, 0.0f, 0.0f}))
        flash->MaxLifeTime = kExplosionFlashLife;
}
