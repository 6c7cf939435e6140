// The ray casts and the area query of the Bullet back end: closest-hit and all-hits casts in the
// Bullet world, the same two in the Box2D ground plane (plane x = world x, plane y = world z) and
// the box query there. Every world query runs under the manager lock, so a cast waits for a step in
// progress, also one on the step task; results are copied out before the lock is released.
#include "engine/physics/PhysicManagerBullet.h"

#include "engine/physics/WorldObjects.h"
#include "engine/resource/Entity.h"
#include "engine/resource/HeldEntity.h"

#include <box2d/box2d.h>
#include <btBulletDynamicsCommon.h>
#include <optional>

namespace Tessaly {
namespace {

// Box2D's rule: the ray's group meets the fixture's mask and the ray's mask the fixture's category.
bool PassesPlanarFilter(const b2Fixture* fixture, uint16_t group, uint16_t mask)
{
    const b2Filter& filter = fixture->GetFilterData();
    return (group & filter.maskBits) != 0 && (mask & filter.categoryBits) != 0;
}

// The nearest hit that is not the ignored owner's; Bullet's own test applies the group and mask.
class ClosestRay : public btCollisionWorld::ClosestRayResultCallback {
public:
    ClosestRay(const btVector3& from, const btVector3& to, int group, int mask, const PluginNode* ignore)
        : ClosestRayResultCallback(from, to), ignore_(ignore)
    {
        m_collisionFilterGroup = Filter16(group);
        m_collisionFilterMask = Filter16(mask);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        // Passed over: the ray keeps its length for what lies behind.
        if (ignore_ && OwnerOf(result.m_collisionObject) == ignore_)
            return m_closestHitFraction;
        return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
    }

private:
    const PluginNode* ignore_;
};

// Every object along the whole segment, by its owner's serial id, once per object (a mesh reports
// each triangle it crosses), in Bullet's order; the ray is never shortened.
class AllHitsRay : public btCollisionWorld::RayResultCallback {
public:
    AllHitsRay(int group, int mask, const PluginNode* ignore, std::vector<uint32_t>& ids) : ignore_(ignore), ids_(ids)
    {
        m_collisionFilterGroup = Filter16(group);
        m_collisionFilterMask = Filter16(mask);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool) override
    {
        if (result.m_collisionObject == last_)
            return m_closestHitFraction;
        last_ = result.m_collisionObject;
        m_collisionObject = last_;
        const PluginNode* owner = OwnerOf(last_);
        if (owner && owner != ignore_)
            ids_.push_back(owner->GetSerial());
        return m_closestHitFraction;
    }

private:
    const PluginNode* ignore_;
    std::vector<uint32_t>& ids_;
    const btCollisionObject* last_ = nullptr;
};

// The nearest fixture that passes the filter and is not the ignored owner's.
class ClosestPlanarRay : public b2RayCastCallback {
public:
    ClosestPlanarRay(int group, int mask, const PluginNode* ignore)
        : group_(uint16_t(group)), mask_(uint16_t(mask)), ignore_(ignore)
    {
    }
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction) override
    {
        PluginNode* owner = OwnerOf(fixture->GetBody());
        if (!PassesPlanarFilter(fixture, group_, mask_) || (ignore_ && owner == ignore_))
            return -1.0f;
        hit = true;
        this->point = point;
        this->normal = normal;
        this->owner = owner;
        // Only nearer fixtures are reported from here on.
        return fraction;
    }

    bool hit = false;
    b2Vec2 point{0.0f, 0.0f};
    b2Vec2 normal{0.0f, 0.0f};
    PluginNode* owner = nullptr;

private:
    uint16_t group_, mask_;
    const PluginNode* ignore_;
};

// Every fixture along the whole segment that passes the filter, by its owner's serial id.
class AllHitsPlanarRay : public b2RayCastCallback {
public:
    AllHitsPlanarRay(int group, int mask, const PluginNode* ignore, std::vector<uint32_t>& ids)
        : group_(uint16_t(group)), mask_(uint16_t(mask)), ignore_(ignore), ids_(ids)
    {
    }
    float ReportFixture(b2Fixture* fixture, const b2Vec2&, const b2Vec2&, float) override
    {
        const PluginNode* owner = OwnerOf(fixture->GetBody());
        if (PassesPlanarFilter(fixture, group_, mask_) && owner && owner != ignore_)
            ids_.push_back(owner->GetSerial());
        return -1.0f;
    }

private:
    uint16_t group_, mask_;
    const PluginNode* ignore_;
    std::vector<uint32_t>& ids_;
};

// The owners of the fixtures whose broadphase boxes overlap the query box and pass the filter.
class PlanarBoxQuery : public b2QueryCallback {
public:
    PlanarBoxQuery(int group, int mask, std::vector<PluginNode*>& owners)
        : group_(uint16_t(group)), mask_(uint16_t(mask)), owners_(owners)
    {
    }
    bool ReportFixture(b2Fixture* fixture) override
    {
        if (PassesPlanarFilter(fixture, group_, mask_))
            if (PluginNode* owner = OwnerOf(fixture->GetBody()))
                owners_.push_back(owner);
        return true;
    }

private:
    uint16_t group_, mask_;
    std::vector<PluginNode*>& owners_;
};

btVector3 ToBullet(const Vector3& v)
{
    return btVector3(v.x, v.y, v.z);
}

} // namespace

PluginNode* PhysicManagerBullet::RaycastClosest(const Vector3& from, const Vector3& to, int group, int mask,
                                                RaycastResult* result, PluginNode* ignore)
{
    if (result)
        result->hit = false;
    if (!Enabled || DisableRaycasts)
        return nullptr;
    ClosestRay ray(ToBullet(from), ToBullet(to), group, mask, ignore);
    PluginNode* owner = nullptr;
    {
        ScopedLock hold(*this);
        if (!dynamicsWorld_)
            return nullptr;
        dynamicsWorld_->rayTest(ray.m_rayFromWorld, ray.m_rayToWorld, ray);
        if (!ray.hasHit())
            return nullptr;
        owner = OwnerOf(ray.m_collisionObject);
    }
    if (result) {
        result->hit = true;
        result->point = {ray.m_hitPointWorld.x(), ray.m_hitPointWorld.y(), ray.m_hitPointWorld.z()};
        result->normal = {ray.m_hitNormalWorld.x(), ray.m_hitNormalWorld.y(), ray.m_hitNormalWorld.z()};
    }
    return owner;
}

std::vector<uint32_t> PhysicManagerBullet::RaycastMulti(const Vector3& from, const Vector3& to, int group, int mask,
                                                        PluginNode* ignore)
{
    std::vector<uint32_t> ids;
    if (!Enabled || DisableRaycasts)
        return ids;
    AllHitsRay ray(group, mask, ignore, ids);
    ScopedLock hold(*this);
    if (dynamicsWorld_)
        dynamicsWorld_->rayTest(ToBullet(from), ToBullet(to), ray);
    return ids;
}

PluginNode* PhysicManagerBullet::RaycastClosest2D(const Vector2& from, const Vector2& to, int group, int mask,
                                                  RaycastResult* result, PluginNode* ignore)
{
    if (result)
        result->hit = false;
    // Box2D refuses a ray of no length (an assertion): such a ray meets nothing.
    if (!Enabled || DisableRaycasts || (from.x == to.x && from.y == to.y))
        return nullptr;
    ClosestPlanarRay ray(group, mask, ignore);
    // Taken under the lock, held without a copy of its name: bullets cast every frame, and a copy
    // would allocate.
    std::optional<HeldEntity> owner;
    {
        ScopedLock hold(*this);
        if (!box2dWorld_)
            return nullptr;
        box2dWorld_->RayCast(&ray, b2Vec2(from.x, from.y), b2Vec2(to.x, to.y));
        if (ray.hit)
            owner.emplace(ray.owner);
    }
    if (!ray.hit)
        return nullptr;
    if (result) {
        result->hit = true;
        result->point = {ray.point.x, ray.point.y, 0.0f};
        result->normal = {ray.normal.x, ray.normal.y, 0.0f};
    }
    // A deleted owner is looked up again by its name in the current scene.
    return owner->Get();
}

std::vector<uint32_t> PhysicManagerBullet::RaycastMulti2D(const Vector2& from, const Vector2& to, int group, int mask,
                                                          PluginNode* ignore)
{
    std::vector<uint32_t> ids;
    if (!Enabled || DisableRaycasts || (from.x == to.x && from.y == to.y))
        return ids;
    AllHitsPlanarRay ray(group, mask, ignore, ids);
    ScopedLock hold(*this);
    if (box2dWorld_)
        box2dWorld_->RayCast(&ray, b2Vec2(from.x, from.y), b2Vec2(to.x, to.y));
    return ids;
}

std::vector<PluginNode*> PhysicManagerBullet::Query2D(const Vector2& lower, const Vector2& upper, int group, int mask)
{
    std::vector<PluginNode*> owners;
    // Box2D's overlap test would take an inverted box for a large one.
    if (lower.x > upper.x || lower.y > upper.y)
        return owners;
    PlanarBoxQuery query(group, mask, owners);
    b2AABB box;
    box.lowerBound.Set(lower.x, lower.y);
    box.upperBound.Set(upper.x, upper.y);
    ScopedLock hold(*this);
    if (box2dWorld_)
        box2dWorld_->QueryAABB(&query, box);
    return owners;
}

} // namespace Tessaly
