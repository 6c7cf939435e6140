/*
 * Keeps a contactless Bullet object in line with its owner entity. Attaching lists the instance
 * with the manager, whose SetInWorld call leads to BuildInWorld, which creates or frees the ghost
 * and its shape. Update just notes an owner move in moved_; the manager's after-step pass then
 * runs AfterStep, which writes the position into the world. A scale change takes the longer way,
 * out of the list and in again.
 */
#include "engine/physics/PhysicGhostObjectBullet.h"

#include "engine/physics/PhysicManagerBullet.h"
#include "engine/physics/PhysicShapes.h"
#include "engine/resource/Entity.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

namespace Tessaly {

PhysicGhostObjectBulletInstance::~PhysicGhostObjectBulletInstance()
{
    // BuildInWorld is called directly because SetInWorld does nothing while the owner is held out.
    Unlist();
    BuildInWorld(false);
}

void PhysicGhostObjectBulletInstance::onAttach(Entity* entity)
{
    PhysicGhostObjectInstance::onAttach(entity);
    List();
    moved_ = true;
}

void PhysicGhostObjectBulletInstance::SetInWorld(bool inWorld)
{
    if (!IsHeldOut())
        BuildInWorld(inWorld);
}

void PhysicGhostObjectBulletInstance::BuildInWorld(bool inWorld)
{
    std::lock_guard<WorldEntryLock> entry(entryLock_);
    if (inWorld == inWorld_)
        return;
    // Set before the checks below, so a put-in that finds no world, owner, volume or shape still
    // counts as in the world, with built_ false. Another true then returns early; a new try needs
    // a false first.
    inWorld_ = inWorld;
    PhysicManagerBullet* manager = PhysicManagerBullet::Instance();
    if (!inWorld) {
        ManagerHold hold(manager);
        built_ = false;
        DestroyWorldObject(manager, ghost_);
        // The shape goes after the ghost, which points at it without owning it.
        DeleteShape(shape_);
        shape_ = nullptr;
        return;
    }
    Entity* entity = GetEntity();
    const PhysicVolume* volume = GetVolume();
    if (!manager || !manager->GetDynamicsWorld() || !entity || !volume)
        return;
    btCollisionShape* shape = CreateShape3D(int(volume->Shape), Size, entity->Scale, nullptr);
    if (!shape)
        return;
    auto* ghost = new btGhostObject();
    ghost->setCollisionShape(shape);
    // The owner is not referenced: it detaches the ghost before it goes.
    ghost->setUserPointer(static_cast<PluginNode*>(entity));
    ghost->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT |
                             btCollisionObject::CF_NO_CONTACT_RESPONSE);
    const Quaternion& rotation = entity->Rot;
    const btTransform transform(btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w),
                                btVector3(entity->Pos.x, entity->Pos.y, entity->Pos.z));
    ghost->setWorldTransform(transform);
    ghost->setInterpolationWorldTransform(transform);
    ScopedLock hold(*manager);
    manager->GetDynamicsWorld()->addCollisionObject(ghost, Filter16(ColGroup), Filter16(ColMask));
    shape_ = shape;
    ghost_ = ghost;
    built_ = true;
}

void PhysicGhostObjectBulletInstance::Update()
{
    PhysicGhostObjectInstance::Update();
    PhysicManagerBullet* manager = PhysicManagerBullet::Instance();
    Entity* entity = GetEntity();
    // TryTake stands last, so no other failed test leaves the flag taken.
    if (!inWorld_ || !built_ || !manager || !entity || !busy_.TryTake())
        return;
    const uint8_t changes = entity->m_pendingChanges | entity->m_appliedChanges;
    if (changes & Entity::CHANGE_SCALE) {
        // Scale is fixed into the shape at build time, hence the rebuild. The flag is released
        // here because the return skips the release below.
        busy_.Release();
        manager->RemoveBody(this);
        manager->AddBody(this);
        return;
    }
    if (changes & Entity::CHANGE_POSITION)
        moved_ = true;
    busy_.Release();
}

void PhysicGhostObjectBulletInstance::AfterStep()
{
    PhysicManagerBullet* manager = PhysicManagerBullet::Instance();
    Entity* entity = GetEntity();
    // An early return leaves moved_ set, so a later pass still applies the move.
    if (!inWorld_ || !built_ || !moved_ || !manager || !entity || !busy_.TryTake())
        return;
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(btVector3(entity->Pos.x, entity->Pos.y, entity->Pos.z));
    {
        ScopedLock hold(*manager);
        ghost_->setWorldTransform(transform);
        ghost_->setInterpolationWorldTransform(transform);
        // Ray casts before the next step find the ghost where it now is.
        manager->GetDynamicsWorld()->updateSingleAabb(ghost_);
    }
    moved_ = false;
    busy_.Release();
}

void PhysicGhostObjectBulletInstance::RequestRebuild()
{
    RebuildWhenFree(busy_, *this);
}

} // namespace Tessaly
