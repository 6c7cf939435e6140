/*
 * Turns a body's stored description into a Bullet body, plus a Box2D body for a static primitive,
 * and tears them down again. BuildInWorld flips the in-world flag under the entry lock and runs
 * PutIn or TakeOut; the pose setters store their value first and then move a built body under the
 * manager lock. Where locks nest, the order is entry lock, manager lock, guard flag, and the
 * manager lock is not requested here while the guard flag is held.
 */
#include "engine/physics/PhysicRigidBodyBullet.h"

#include "engine/physics/PhysicManagerBullet.h"
#include "engine/physics/PhysicShapes.h"
#include "engine/physics/WorldObjects.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/threads/CriticalSection.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <box2d/box2d.h>

#include <thread>

namespace Tessaly {

namespace {

btTransform Pose(const Vector3& position, const Quaternion& rotation)
{
    return btTransform(btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w),
                       btVector3(position.x, position.y, position.z));
}

} // namespace

class PhysicRigidBodyBullet::Guard {
public:
    explicit Guard(std::atomic_flag& flag) : flag_(flag)
    {
        // A spin lock: the acquire pairs with the release in the destructor, so the next holder
        // sees the description the last one wrote. It is not recursive; a second Guard on the same
        // thread would spin forever.
        while (flag_.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    ~Guard() { flag_.clear(std::memory_order_release); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    std::atomic_flag& flag_;
};

PhysicRigidBodyBullet::~PhysicRigidBodyBullet()
{
    // A body deleted while registered would leave a dangling entry and world objects behind.
    if (inWorld_)
        if (PhysicManagerBullet* manager = Manager())
            manager->RemoveBody(this);
    // Without a manager the flag is still set here, so the body is torn down directly.
    if (inWorld_)
        BuildInWorld(false);
}

PhysicManagerBullet* PhysicRigidBodyBullet::Manager() const
{
    return PhysicManagerBullet::Instance();
}

void PhysicRigidBodyBullet::Rebuild()
{
    PhysicManagerBullet* manager = Manager();
    if (!inWorld_ || !manager)
        return;
    // Kind, size, mass, filter and owner are read when the body is built, so a change reaches the
    // worlds by leaving and entering again. A body outside needs nothing: its next entry reads the
    // stored values.
    manager->RemoveBody(this);
    manager->AddBody(this);
}

void PhysicRigidBodyBullet::SetPosition(const Vector3& position)
{
    position_ = position;
    PhysicManagerBullet* manager = Manager();
    // Being in the world does not prove that a Bullet body exists: the flag is set before the body
    // is made, and a body without a shape gets none. Hence the second test under the lock.
    if (inWorld_ && manager) {
        ScopedLock hold(*manager);
        if (rigidBody_)
            PlaceBodies();
    }
}

void PhysicRigidBodyBullet::SetRotation(const Quaternion& rotation)
{
    rotation_ = rotation;
    PhysicManagerBullet* manager = Manager();
    if (inWorld_ && manager) {
        ScopedLock hold(*manager);
        if (rigidBody_)
            PlaceBodies();
    }
}

void PhysicRigidBodyBullet::PlaceBodies()
{
    rigidBody_->setWorldTransform(Pose(position_, rotation_));
    // With both poses equal, Bullet sees no movement to interpolate or, for a kinematic body, to
    // turn into a velocity.
    rigidBody_->setInterpolationWorldTransform(rigidBody_->getWorldTransform());
    // Ray casts before the next step find the body where it now is.
    if (PhysicManagerBullet* manager = Manager(); manager && manager->GetDynamicsWorld())
        manager->GetDynamicsWorld()->updateSingleAabb(rigidBody_);
    // The plane's y is world z and the height is dropped: position (3, 7, -2) becomes (3, -2).
    if (box2dBody_)
        box2dBody_->SetTransform(b2Vec2(position_.x, position_.z), PlanarAngle(rotation_));
}

Vector3 PhysicRigidBodyBullet::GetPosition() const
{
    PhysicManagerBullet* manager = Manager();
    if (!inWorld_ || !manager)
        return position_;
    ScopedLock hold(*manager);
    if (!rigidBody_)
        return position_;
    // The reference points into the Bullet body, so its components are copied out while the lock
    // is still held.
    const btVector3& origin = rigidBody_->getWorldTransform().getOrigin();
    return {origin.x(), origin.y(), origin.z()};
}

Quaternion PhysicRigidBodyBullet::GetRotation() const
{
    PhysicManagerBullet* manager = Manager();
    if (!inWorld_ || !manager)
        return rotation_;
    ScopedLock hold(*manager);
    if (!rigidBody_)
        return rotation_;
    const btQuaternion q = rigidBody_->getWorldTransform().getRotation();
    return {q.x(), q.y(), q.z(), q.w()};
}

void PhysicRigidBodyBullet::ApplyForce(const Vector3& force)
{
    PhysicManagerBullet* manager = Manager();
    if (inWorld_ && manager) {
        ScopedLock hold(*manager);
        if (rigidBody_) {
            rigidBody_->applyCentralForce(btVector3(force.x, force.y, force.z));
            // A sleeping body is not integrated, so without waking it the force would not move it.
            rigidBody_->activate();
            return;
        }
    }
    // Reached outside the worlds and also inside them without a Bullet body. Calls add up: (1, 0,
    // 0) and then (2, 0, 0) enter the world as (3, 0, 0).
    pendingForce_ = pendingForce_ + force;
}

void PhysicRigidBodyBullet::ApplyTorque(const Vector3& torque)
{
    PhysicManagerBullet* manager = Manager();
    if (inWorld_ && manager) {
        ScopedLock hold(*manager);
        if (rigidBody_) {
            rigidBody_->applyTorque(btVector3(torque.x, torque.y, torque.z));
            rigidBody_->activate();
            return;
        }
    }
    pendingTorque_ = pendingTorque_ + torque;
}

void PhysicRigidBodyBullet::SetHeightfield(const HeightfieldInfo* info)
{
    Guard hold(guard_);
    // The helper is called rather than the base method, which would also rebuild. A body already
    // in the world keeps its old shape and heights until it is built again.
    ReplaceHeightfield(info);
}

void PhysicRigidBodyBullet::SetTriangleMesh(const RigidTriangleMesh* mesh)
{
    Guard hold(guard_);
    ReplaceTriangleMesh(mesh);
}

void PhysicRigidBodyBullet::SetInWorld(bool inWorld)
{
    BuildInWorld(inWorld);
}

void PhysicRigidBodyBullet::BuildInWorld(bool inWorld)
{
    // Held through the whole build or teardown, so a second thread asking for a change waits until
    // the first has finished.
    std::lock_guard<WorldEntryLock> entry(entryLock_);
    if (inWorld == inWorld_)
        return;
    inWorld_ = inWorld;
    if (inWorld)
        PutIn();
    else
        TakeOut();
}

// The shape of the kind, made under the guard flag; a static primitive also gets its Box2D shape.
btCollisionShape* PhysicRigidBodyBullet::CreateShape(b2Shape** planar)
{
    Guard hold(guard_);
    delete triangles_;
    triangles_ = nullptr;
    if (kind == RIGID_TRIANGLE_MESH) {
        if (mesh_.indexCount <= 0 || mesh_.vertexCount <= 0 || !mesh_.vertices.Payload() || !mesh_.indices.Payload())
            return nullptr;
        // Both strides are 12 bytes: three 32-bit indices per triangle and three floats per
        // vertex. 36 indices make 12 triangles.
        triangles_ = new btTriangleIndexVertexArray(mesh_.indexCount / 3, static_cast<int*>(mesh_.indices.Payload()),
                                                    12, mesh_.vertexCount,
                                                    static_cast<btScalar*>(mesh_.vertices.Payload()), 12);
        // The shape reads the arrays for as long as it lives: keep them.
        shapeArrays_[0] = mesh_.vertices;
        shapeArrays_[1] = mesh_.indices;
        // The tree's bounds are quantized over this fixed box, so the vertices must lie within
        // 1000 units of the body's origin on each axis.
        return new btBvhTriangleMeshShape(triangles_, true, btVector3(-1000, -1000, -1000),
                                          btVector3(1000, 1000, 1000), true);
    }
    if (kind == RIGID_HEIGHTFIELD) {
        if (heightfield_.width <= 0 || heightfield_.depth <= 0 || !heightfield_.Heights())
            return nullptr;
        shapeArrays_[0] = heightfield_.heights;
        // Bullet centres the terrain between the two height limits: with 0 and 40, the body's
        // origin lies at height 20. The 1 after the limits makes y the up axis.
        return new btHeightfieldTerrainShape(heightfield_.width, heightfield_.depth, heightfield_.Heights(), 1.0f,
                                             heightfield_.minHeight, heightfield_.maxHeight, 1, PHY_FLOAT, false);
    }
    const Vector3 unit{1.0f, 1.0f, 1.0f};
    // Kind 4 gets no mesh here, so it yields null like an unknown kind, and PutIn leaves the body
    // out without a warning.
    btCollisionShape* shape = CreateShape3D(kind, size, unit, nullptr);
    if (shape && mass == 0.0f)
        *planar = CreateShape2D(kind, nullptr, size, unit);
    return shape;
}

void PhysicRigidBodyBullet::PutIn()
{
    PhysicManagerBullet* manager = Manager();
    if (!manager || !manager->GetDynamicsWorld())
        return;
    b2Shape* planar = nullptr;
    // Made before the manager lock is taken, so building a large triangle tree does not hold up a
    // step.
    btCollisionShape* shape = CreateShape(&planar);
    if (!shape) {
        if (kind == RIGID_HEIGHTFIELD || kind == RIGID_TRIANGLE_MESH)
            TESSALY_LOG_WARNING("the %s body '%s' has no data: it has no shape and stays out of the worlds.",
                                kind == RIGID_HEIGHTFIELD ? "heightfield" : "triangle mesh", Name.c_str());
        return;
    }
    // Bullet supports these shapes for unmoving bodies only, so a mass set by the caller is
    // overwritten for good.
    if (kind == RIGID_HEIGHTFIELD || kind == RIGID_TRIANGLE_MESH)
        mass = 0.0f;
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    if (mass > 0.0f)
        shape->calculateLocalInertia(mass, inertia);
    auto* rigidBody = new btRigidBody(mass, nullptr, shape, inertia);
    // The Bullet body holds its own owner reference, so a later SetOwner cannot free the node that
    // ray casts read here. TakeOut releases it through this same pointer.
    rigidBody->setUserPointer(owner_);
    if (owner_)
        owner_->AddRef();
    {
        ScopedLock hold(*manager);
        shapes_.push_back(shape);
        rigidBody_ = rigidBody;
        manager->GetDynamicsWorld()->addRigidBody(rigidBody_, Filter16(group_), Filter16(mask_));
        if (planar && manager->GetBox2DWorld()) {
            b2BodyDef definition;
            definition.type = b2_staticBody;
            definition.userData.pointer = reinterpret_cast<uintptr_t>(owner_);
            box2dBody_ = manager->GetBox2DWorld()->CreateBody(&definition);
            if (owner_)
                owner_->AddRef();
            box2dOwner_ = owner_;
            b2FixtureDef fixture;
            fixture.shape = planar;
            fixture.friction = 0.0f;
            fixture.density = 0.0f;
            // Box2D filters have 16 bits, so higher bits are dropped: 0x10002 becomes 0x0002.
            fixture.filter.categoryBits = uint16_t(group_);
            fixture.filter.maskBits = uint16_t(mask_);
            fixture_ = box2dBody_->CreateFixture(&fixture);
        }
        // A kinematic body is moved from outside, so it must not fall asleep while it stands
        // still. The call replaces all flags, including the static one of a massless body.
        if (kinematic) {
            rigidBody_->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
            rigidBody_->setActivationState(DISABLE_DEACTIVATION);
        }
        // Placed after addRigidBody, because updating the bounding box needs the broadphase proxy
        // made there.
        PlaceBodies();
        if (mass > 0.0f) {
            rigidBody_->setLinearVelocity(btVector3(linearVelocity.x, linearVelocity.y, linearVelocity.z));
            rigidBody_->setAngularVelocity(btVector3(angularVelocity.x, angularVelocity.y, angularVelocity.z));
        }
        if (!pendingForce_.IsZero())
            rigidBody_->applyCentralForce(btVector3(pendingForce_.x, pendingForce_.y, pendingForce_.z));
        if (!pendingTorque_.IsZero())
            rigidBody_->applyTorque(btVector3(pendingTorque_.x, pendingTorque_.y, pendingTorque_.z));
    }
    // CreateFixture cloned the shape, so this one is freed whether or not a Box2D body was made.
    delete planar;
    // Cleared once applied, so a rebuild does not apply them twice; the early returns above keep
    // them waiting.
    pendingForce_ = {0.0f, 0.0f, 0.0f};
    pendingTorque_ = {0.0f, 0.0f, 0.0f};
}

void PhysicRigidBodyBullet::TakeOut()
{
    PhysicManagerBullet* manager = Manager();
    ManagerHold hold(manager);
    DestroyPlanarBody(manager, box2dBody_);
    fixture_ = nullptr;
    if (box2dOwner_)
        box2dOwner_->Release();
    box2dOwner_ = nullptr;
    if (rigidBody_) {
        // Read before the body is destroyed, since the pointer is stored in it.
        PluginNode* owner = OwnerOf(rigidBody_);
        btCollisionObject* object = rigidBody_;
        DestroyWorldObject(manager, object);
        rigidBody_ = nullptr;
        if (owner)
            owner->Release();
    }
    // Bullet bodies point to their shapes without owning them, so the shapes go after the body.
    for (btCollisionShape* shape : shapes_)
        DeleteShape(shape);
    shapes_.clear();
    Guard guard(guard_);
    // The mesh shape read through this array object, and that through the shared arrays, so they
    // are let go in that order.
    delete triangles_;
    triangles_ = nullptr;
    for (SharedCounter& share : shapeArrays_)
        share = SharedCounter();
}

} // namespace Tessaly
