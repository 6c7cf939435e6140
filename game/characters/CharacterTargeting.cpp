// A character's geometric questions: where to aim to meet a target, whether anything stands
// between it and its weapon's muzzle, and whether a target or a point lies within melee reach.
// All on the ground plane unless said otherwise.
#include "game/characters/Character.h"

#include "engine/model/SkinModelInstance.h"
#include "engine/runtime/math/Matrix.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/mapobjects/MapActor.h"
#include "game/world/Map.h"

#include <algorithm>
#include <cmath>

using namespace Tessaly;

namespace {

// Answers aiming and reach questions from positions, the forward direction and physics rays,
// without changing the character. GetAimPoint leads a moving character by the shot's travel time,
// or without a target looks far along the forward direction. RaycastToMuzzle tests the short way
// from the character's middle to just past its muzzle. IsInReach picks a test by the target's
// kind, and the point overloads all end in IsPointInReachFrom. The 2D vectors hold world x and z,
// so their y is a world z.
constexpr float kSlowestLeadSpeed = 0.2f;
constexpr float kStillTarget = 0.1f;
constexpr float kAimDistance = 100.0f;
constexpr float kMuzzleMargin = 0.25f;

// Seconds a shot of the weapon takes over `distance`; 0 for the slow bullets and mesh bullets that
// are not led.
float TravelTime(const WeaponInstance& instance, float distance)
{
    // The slow limit is checked only when the instance has a weapon. Otherwise the time is plain
    // distance over speed: 20 units at 40 units a second take 0.5 s.
    const Weapon* weapon = instance.GetWeapon();
    if (weapon && ((weapon->WeaponType == ::Weapon::kBulletWeapon && weapon->BulletSpeed <= kSlowestLeadSpeed) ||
                   (weapon->WeaponType == ::Weapon::kMeshBulletWeapon && weapon->MeshSpeed.z <= kSlowestLeadSpeed)))
        return 0.0f;
    return distance / instance.GetProjectileSpeed();
}

// Assumes the target keeps its direction and speed while the shot flies. With Speed 4, factor 1
// and 0.5 s the point lies 2 units ahead; a time of 0 gives the present place.
Vector3 LeadCharacter(const Character& target, float time)
{
    const Vector2& move = target.m_actionSet.m_moveDirection;
    Vector2 lead{0.0f, 0.0f};
    // The limit is compared with the squared length, so a move direction shorter than about 0.32
    // counts as standing still.
    if (move.x * move.x + move.y * move.y >= kStillTarget) {
        Vector2::Normalize(move, lead);
        const float travel = target.m_actionSet.m_translationFactor * target.Speed * time;
        lead = {lead.x * travel, lead.y * travel};
    }
    // Taking off the model offset gives the feet, and half the size on top of that gives the
    // middle of the body.
    return {target.Pos.x + lead.x, target.Pos.y - target.m_modelOffset.y + target.CharSize.y * 0.5f,
            target.Pos.z + lead.y};
}

} // namespace

Vector3 Character::GetAimPoint(const Character& source, Entity* target, const Vector3& origin)
{
    if (target) {
        // Without a weapon instance there is no projectile speed to lead with, so the target's own
        // position has to do.
        const auto* instance = dynamic_cast<const WeaponInstance*>(source.Weapon);
        if (!instance)
            return target->Pos;
        const Vector3 offset{origin.x - target->Pos.x, origin.y - target->Pos.y, origin.z - target->Pos.z};
        const float distance = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
        if (auto* character = dynamic_cast<Character*>(target))
            return LeadCharacter(*character, TravelTime(*instance, distance));
        // Keeps the shot level: the point is as far above the target's position as the origin is
        // above the source's. An origin 1.5 above the source aims 1.5 above the target.
        return {target->Pos.x, target->Pos.y + origin.y - source.Pos.y, target->Pos.z};
    }
    const Vector2& forward = source.m_forward;
    Vector3 point{origin.x + kAimDistance * forward.x, 0.0f, origin.z + kAimDistance * forward.y};
    Map* map = Map::GetCurrentMap();
    // The far point stands 1 above the terrain there, or above the source's height when there is
    // no map. It must be set before the ray, which ends at this point.
    point.y = (map ? Map::GetTerrainHeight(map, point.x, point.z) : source.Pos.y) + 1.0f;
    PhysicManager* physics = PhysicManager::Instance();
    PhysicManager::RaycastResult result;
    // A destroyable map actor in the way keeps the height; anything else met sets it.
    PluginNode* met = physics ? physics->RaycastClosest(origin, point, 32, 0xffff, &result, nullptr) : nullptr;
    const auto* actor = dynamic_cast<const MapActor*>(met);
    // Only the height follows the hit; x and z stay at the far point. With the origin at 1.5, the
    // source at 0.5 and a hit at height 3, the new height is 1.5 + (3 - 0.5) = 4.
    if (met && !(actor && actor->Destroyable))
        point.y = origin.y + (result.point.y - source.Pos.y);
    return point;
}

// Returns the first thing met, or null when the way is free; null also comes back without a weapon
// model or physics. The hit details are optional for the caller.
PluginNode* Character::RaycastToMuzzle(const Character& source, PhysicManager::RaycastResult* hit)
{
    auto* model = dynamic_cast<SkinModelInstance*>(source.WeaponModel);
    auto* instance = dynamic_cast<const WeaponInstance*>(source.Weapon);
    PhysicManager* physics = PhysicManager::Instance();
    if (!model || !physics)
        return nullptr;
    Matrix4 world;
    model->GetWorldMatrix(world);
    const Vector3 m{world.m[3][0], world.m[3][1], world.m[3][2]};
    const Vector3 muzzle = instance ? instance->GetMuzzlePosition() : source.Pos;
    const Vector2& forward = source.m_forward;
    // Projects the muzzle onto the forward direction, measured from the weapon model's origin,
    // which drops any sideways offset. A muzzle 0.75 ahead gives 0.75 + 0.25 = 1, so the ray ends
    // a little past it.
    const float f = (muzzle.x - m.x) * forward.x + (muzzle.z - m.z) * forward.y + kMuzzleMargin;
    PhysicManager::RaycastResult result;
    return physics->RaycastClosest2D({source.Pos.x, source.Pos.z}, {m.x + f * forward.x, m.z + f * forward.y}, 32,
                                     255, hit ? hit : &result, nullptr);
}

bool Character::IsInReach(Entity* target, const Character& source, float range)
{
    if (!target)
        return false;
    if (const auto* character = dynamic_cast<const Character*>(target))
        return IsCharacterInReach(*character, source, range);
    // A map actor is reached when a ray along the source's forward, as long as its radius and
    // the range, meets that very actor first.
    if (dynamic_cast<const MapActor*>(target)) {
        PhysicManager* physics = PhysicManager::Instance();
        if (!physics)
            return false;
        const float length = source.GetRadius() + range;
        const Vector2 from{source.Pos.x, source.Pos.z};
        const Vector2 to{from.x + source.m_forward.x * length, from.y + source.m_forward.y * length};
        PhysicManager::RaycastResult result;
        // Being close is not enough: if anything else is met first, the pointers differ and the
        // actor is out of reach.
        return physics->RaycastClosest2D(from, to, 32, 0xffff, &result, const_cast<Character*>(&source)) == target;
    }
    return IsPointInReach(source, target->Pos, range);
}

bool Character::IsPointInReach(const Character& source, const Vector3& point, float range)
{
    return IsPointInReach(source, Vector2{point.x, point.z}, range);
}

bool Character::IsPointInReach(const Character& source, const Vector2& point, float range)
{
    return IsPointInReachFrom(source, {source.Pos.x, source.Pos.z}, point, range);
}

bool Character::IsPointInReachFrom(const Character& source, const Vector2& from, const Vector2& point, float range)
{
    // The margin shortens the range, but reach never falls below the source's radius plus the
    // margin. That lower bound takes over once the range is under the radius plus two margins.
    const float reach = std::max(source.GetRadius() + kReachMargin, range - kReachMargin);
    const float dx = point.x - from.x;
    const float dz = point.y - from.y;
    // Comparing squares avoids a root. A point at exactly the reach is outside.
    return reach * reach > dx * dx + dz * dz;
}
