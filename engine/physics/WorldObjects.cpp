/*
 * Implements the waiting, locking and teardown that bodies share. Both destroy functions take the
 * manager lock only for the world call and null the caller's pointer, so a repeated call does
 * nothing.
 */
#include "engine/physics/WorldObjects.h"

#include "engine/physics/PhysicManagerBullet.h"

#include <box2d/box2d.h>
#include <btBulletDynamicsCommon.h>

#include <thread>

namespace Tessaly {

void BusyFlag::Take()
{
    while (!TryTake())
        std::this_thread::yield();
}

ManagerHold::ManagerHold(PhysicManagerBullet* manager) : manager_(manager)
{
    if (manager_)
        manager_->Lock();
}

ManagerHold::~ManagerHold()
{
    if (manager_)
        manager_->Unlock();
}

void RebuildWhenFree(BusyFlag& busy, IPhysicBody& body)
{
    busy.Take();
    PhysicManagerBullet* manager = PhysicManagerBullet::Instance();
    // Asked only once the flag is held, since the answer could change during the wait.
    if (body.IsInWorld() && manager) {
        manager->RemoveBody(&body);
        manager->AddBody(&body);
    }
    busy.Release();
}

void DestroyPlanarBody(PhysicManagerBullet* manager, b2Body*& body)
{
    if (body && manager && manager->GetBox2DWorld()) {
        ScopedLock hold(*manager);
        manager->GetBox2DWorld()->DestroyBody(body);
    }
    body = nullptr;
}

void DestroyWorldObject(PhysicManagerBullet* manager, btCollisionObject*& object)
{
    if (!object)
        return;
    if (manager && manager->GetDynamicsWorld()) {
        ScopedLock hold(*manager);
        manager->GetDynamicsWorld()->removeCollisionObject(object);
    }
    // Bullet's world does not own its objects, so the delete happens even without a world; a
    // b2Body belongs to its world.
    delete object;
    object = nullptr;
}

PluginNode* OwnerOf(const btCollisionObject* object)
{
    return object ? static_cast<PluginNode*>(object->getUserPointer()) : nullptr;
}

PluginNode* OwnerOf(b2Body* body)
{
    // Box2D stores user data as an integer, hence the reinterpret_cast.
    return body ? reinterpret_cast<PluginNode*>(body->GetUserData().pointer) : nullptr;
}

} // namespace Tessaly
