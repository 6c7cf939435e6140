/*
 * Builds, moves and frees the Bullet body of an entity's body instance, and for a static body a
 * matching Box2D body. BuildInWorld makes the shape, merging compounding siblings into one
 * compound, and adds the body under the manager lock; FreeWorldObjects undoes this. After
 * stepping, AfterStep applies queued forces and placements and takes a snapshot of a moved body,
 * which Update hands to the entity. If code moved the entity, the body follows it instead. The
 * remembered owner pose tells the two cases apart, and the busy flag keeps Update and AfterStep
 * from working on one body at once.
 */
#include "engine/physics/PhysicBodyBullet.h"

#include "engine/physics/PhysicManagerBullet.h"
#include "engine/physics/PhysicShapes.h"
#include "engine/physics/WorldObjects.h"
#include "engine/resource/Entity.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/Matrix.h"

#include <box2d/box2d.h>
#include <btBulletDynamicsCommon.h>

#include <cstdint>

namespace Tessaly {
namespace {

const char* const kKinematicMix = "You cannot mix kinematic with non kinematic shapes";
const char* const kStaticMix = "You cannot mix static with dynamic shapes";
const char* const kTrimeshCompound = "Trimesh shapes cannot be compound";

// Indexed by the order of the checks in CheckSiblings: kinematic mix, two meshes, static mix. The
// 2D table below keeps the same order.
const char* const kShapeHeads[3] = {"Tessaly::PhysicBodyBulletInstance::_CreateShape(317)",
                                    "Tessaly::PhysicBodyBulletInstance::_CreateShape(325)",
                                    "Tessaly::PhysicBodyBulletInstance::_CreateShape(332)"};
const char* const kShape2DHeads[3] = {"Tessaly::PhysicBodyBulletInstance::_CreateShape2D(500)",
                                      "Tessaly::PhysicBodyBulletInstance::_CreateShape2D(508)",
                                      "Tessaly::PhysicBodyBulletInstance::_CreateShape2D(515)"};

bool SameRotation(const Quaternion& a, const Quaternion& b)
{
    // Exact comparison, as the question is whether a value was changed, not whether two are close.
    // A quaternion and its negative stand for the same rotation but count as different here.
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

bool SamePosition(const Vector3& a, const Vector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

btTransform ToTransform(const Vector3& position, const Quaternion& rotation)
{
    return btTransform(btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w),
                       btVector3(position.x, position.y, position.z));
}

bool OneIsStatic(const PhysicBody* a, const PhysicBody* b)
{
    return a->IsStatic() != b->IsStatic();
}

} // namespace

PhysicBodyBulletInstance::~PhysicBodyBulletInstance()
{
    // Leaves the list first, so that no pass over the listed bodies reaches one whose world
    // objects are being freed.
    Unlist();
    FreeWorldObjects();
}

void PhysicBodyBulletInstance::Start()
{
    PhysicBodyInstance::Start();
    pendingForce_ = pendingTorque_ = {0.0f, 0.0f, 0.0f};
    syncPending_ = false;
    steppedPending_ = false;
    rebuildRequested_.store(false);
}

PhysicManagerBullet* PhysicBodyBulletInstance::Manager() const
{
    return PhysicManagerBullet::Instance();
}

std::vector<PhysicBodyBulletInstance*> PhysicBodyBulletInstance::Siblings() const
{
    // An instance without a body description is left out, so callers can use GetBody() on the
    // entries without a null test. Once this instance is attached, the list holds it too, so
    // callers compare with `this` where it matters.
    std::vector<PhysicBodyBulletInstance*> siblings;
    if (Entity* entity = GetEntity())
        for (EntityResourceInstance* instance : entity->GetAttachedInstances())
            if (auto* body = dynamic_cast<PhysicBodyBulletInstance*>(instance); body && body->GetBody())
                siblings.push_back(body);
    return siblings;
}

bool PhysicBodyBulletInstance::IsIdle() const
{
    return !busy_.IsTaken() && PhysicBodyInstance::IsIdle();
}

// ---- Attach and enable ----------------------------------------------------------------------------

void PhysicBodyBulletInstance::onAttach(Entity* entity)
{
    bool conflict = false;
    const PhysicBody* body = GetBody();
    if (body) {
        for (PhysicBodyBulletInstance* other : Siblings()) {
            const PhysicBody* otherBody = other->GetBody();
            if (otherBody->Kinematic != body->Kinematic) {
                TESSALY_LOG_WARNING_AT("Tessaly::PhysicBodyBulletInstance::onAttach(257)", "%s", kKinematicMix);
                conflict = true;
            }
            if (OneIsStatic(otherBody, body)) {
                TESSALY_LOG_WARNING_AT("Tessaly::PhysicBodyBulletInstance::onAttach(264)", "%s", kStaticMix);
                conflict = true;
            }
        }
    }
    // Refused before the base attach, whose enabling would otherwise build it.
    refused_ = conflict;
    PhysicBodyInstance::onAttach(entity);
    if (!conflict)
        List();
}

void PhysicBodyBulletInstance::SetEnabled(bool enabled)
{
    PhysicBodyInstance::SetEnabled(enabled);
    if (!enabled)
        return;
    // With the manager disabled this asks for "not in the world", so enabling an instance then
    // builds nothing.
    if (PhysicManagerBullet* manager = Manager())
        SetInWorld(manager->IsEnabled());
}

void PhysicBodyBulletInstance::RequestRebuild()
{
    // Outside the world there is nothing to rebuild: the next entry reads the description afresh.
    if (inWorld_)
        MarkForRebuild();
}

void PhysicBodyBulletInstance::MarkForRebuild()
{
    // Only raises a flag, which TakeLocalChange consumes in a later Update; several requests
    // before that, say for mass and then shape, end in one rebuild.
    rebuildRequested_.store(true);
}

void PhysicBodyBulletInstance::ApplyForce(const Vector3& force)
{
    // Forces add up until ApplyPending hands them over: (1,0,0) and then (2,0,0) reach the body as
    // (3,0,0).
    pendingForce_ = {pendingForce_.x + force.x, pendingForce_.y + force.y, pendingForce_.z + force.z};
}

void PhysicBodyBulletInstance::ApplyTorque(const Vector3& torque)
{
    pendingTorque_ = {pendingTorque_.x + torque.x, pendingTorque_.y + torque.y, pendingTorque_.z + torque.z};
}

void PhysicBodyBulletInstance::SetInWorld(bool inWorld)
{
    if (!IsHeldOut())
        BuildInWorld(inWorld);
}

// ---- Shapes ---------------------------------------------------------------------------------------

bool PhysicBodyBulletInstance::CheckSiblings(const std::vector<PhysicBodyBulletInstance*>& siblings,
                                             const char* const heads[3]) const
{
    const PhysicBody* body = GetBody();
    for (const PhysicBodyBulletInstance* other : siblings) {
        const PhysicBody* otherBody = other->GetBody();
        if (otherBody->Kinematic != body->Kinematic) {
            TESSALY_LOG_WARNING_AT(heads[0], "%s", kKinematicMix);
            return false;
        }
        // Two different mesh descriptions on one entity are refused, but two instances sharing one
        // description pass. The same test lets this instance pass against itself, as it is in the
        // list too.
        if (otherBody != body && otherBody->Shape == SHAPE_MESH && body->Shape == SHAPE_MESH) {
            TESSALY_LOG_WARNING_AT(heads[1], "%s", kTrimeshCompound);
            return false;
        }
        if (OneIsStatic(otherBody, body)) {
            TESSALY_LOG_WARNING_AT(heads[2], "%s", kStaticMix);
            return false;
        }
    }
    return true;
}

bool PhysicBodyBulletInstance::NeedsCompound(const std::vector<PhysicBodyBulletInstance*>& siblings)
{
    // The plain shape call takes no offset, so a place, turn or scale of the instance's own needs
    // a compound even without siblings.
    bool compound = !Pos.IsZero() || !SameRotation(Rot, Quaternion::Identity) || Scale.x != 1.0f ||
                    Scale.y != 1.0f || Scale.z != 1.0f;
    PhysicBody* body = GetBody();
    for (PhysicBodyBulletInstance* other : siblings) {
        PhysicBody* otherBody = other->GetBody();
        // Dynamic bodies on one entity have to merge, so the flag is forced on. It is written to
        // the shared description and therefore holds for other instances of that description as
        // well.
        if (otherBody->Mass > 0.0f && !otherBody->Kinematic)
            otherBody->Compound = true;
        if (other != this && body->Compound) {
            combinedGroup_ |= other->ColGroup;
            combinedMask_ |= other->ColMask;
            compound = true;
        }
    }
    return compound;
}

std::vector<PhysicBodyBulletInstance*> PhysicBodyBulletInstance::CompoundMembers(
    const std::vector<PhysicBodyBulletInstance*>& siblings)
{
    // Without the compound flag an instance stands alone and the list is just itself. Otherwise
    // the first compounding sibling stays unmarked and the later ones become merged: with A, B and
    // C all compounding and A building, the list is A, B, C, while B and C are marked and get no
    // body of their own.
    std::vector<PhysicBodyBulletInstance*> members;
    const bool compound = GetBody()->Compound;
    bool first = true;
    for (PhysicBodyBulletInstance* other : siblings) {
        if (!compound || !other->GetBody()->Compound) {
            if (other == this)
                members.push_back(other);
            continue;
        }
        if (first)
            first = false;
        else
            other->merged_ = true;
        members.push_back(other);
    }
    return members;
}

btCollisionShape* PhysicBodyBulletInstance::_CreateShape()
{
    combinedGroup_ = combinedMask_ = 0;
    const PhysicBody* body = GetBody();
    Entity* entity = GetEntity();
    if (!body || !entity)
        return nullptr;
    const std::vector<PhysicBodyBulletInstance*> siblings = Siblings();
    if (!CheckSiblings(siblings, kShapeHeads))
        return nullptr;
    if (NeedsCompound(siblings))
        return _CreateCompoundShape();
    // The single shape carries only this instance's own filter, since NeedsCompound adds a
    // sibling's bits only when it also answers true.
    combinedGroup_ |= ColGroup;
    combinedMask_ |= ColMask;
    btCollisionShape* shape = CreateShape3D(int(body->Shape), Size, entity->Scale,
                                            body->Shape == SHAPE_MESH ? body->GetMeshInstance() : nullptr);
    if (shape)
        shapes_.push_back(shape);
    return shape;
}

btCollisionShape* PhysicBodyBulletInstance::_CreateCompoundShape()
{
    Entity* entity = GetEntity();
    // A merged instance is already carried by a sibling's compound; null makes BuildInWorld mark
    // it as not in the world.
    if (merged_ || !entity || !GetBody())
        return nullptr;
    auto* compound = new btCompoundShape(true);
    // Starts the filters again from zero, dropping what NeedsCompound gathered, and collects them
    // from the actual members. Groups of 1 and 4 give 5, and the whole compound collides under
    // that one filter.
    combinedGroup_ = combinedMask_ = 0;
    const Vector3& scale = entity->Scale;
    for (PhysicBodyBulletInstance* member : CompoundMembers(Siblings())) {
        const PhysicBody* body = member->GetBody();
        combinedGroup_ |= member->ColGroup | ColGroup;
        combinedMask_ |= member->ColMask | ColMask;
        btCollisionShape* child = CreateShape3D(int(body->Shape), member->Size, scale,
                                                body->Shape == SHAPE_MESH ? body->GetMeshInstance() : nullptr);
        if (!child)
            continue;
        // The child's place grows with the entity, as its shape does: Pos (3,0,0) under an entity
        // scale of (2,1,1) lands at (6,0,0).
        const Vector3 place{member->Pos.x * scale.x, member->Pos.y * scale.y, member->Pos.z * scale.z};
        compound->addChildShape(ToTransform(place, member->Rot), child);
    }
    // The builder is never left merged.
    merged_ = false;
    // Only the compound is listed: DeleteShape frees its children with it, so listing them too
    // would free them twice.
    shapes_.push_back(compound);
    return compound;
}

std::vector<PhysicBodyBulletInstance::PlanarShape> PhysicBodyBulletInstance::_CreateShape2D()
{
    std::vector<PlanarShape> planar;
    const PhysicBody* body = GetBody();
    Entity* entity = GetEntity();
    if (!body || !entity)
        return planar;
    const std::vector<PhysicBodyBulletInstance*> siblings = Siblings();
    if (!CheckSiblings(siblings, kShape2DHeads))
        return planar;
    // NeedsCompound adds sibling bits to the combined filter, which addRigidBody still has to use
    // as the 3D shape left it. The planar shapes carry a filter each, so the pair is put back.
    const int32_t group = combinedGroup_, mask = combinedMask_;
    const bool compound = NeedsCompound(siblings);
    combinedGroup_ = group;
    combinedMask_ = mask;
    if (!compound) {
        if (b2Shape* shape = CreateShape2D(int(body->Shape), nullptr, Size, entity->Scale))
            planar.push_back({shape, ColGroup, ColMask});
        return planar;
    }
    // Box2D has no compound shape, so the members become separate shapes, with their local matrix
    // built in, and later separate fixtures on one body.
    for (PhysicBodyBulletInstance* member : CompoundMembers(siblings)) {
        Matrix4 local;
        member->GetLocalMatrix(local);
        if (b2Shape* shape = CreateShape2D(int(member->GetBody()->Shape), &local, member->Size, entity->Scale))
            planar.push_back({shape, member->ColGroup, member->ColMask});
    }
    merged_ = false;
    return planar;
}

// ---- Worlds ---------------------------------------------------------------------------------------

void PhysicBodyBulletInstance::BuildInWorld(bool inWorld)
{
    // The entry lock covers the whole move, so two threads asking for it cannot both build. A call
    // for the state the body is already in does nothing.
    std::lock_guard<WorldEntryLock> entry(entryLock_);
    if (inWorld == inWorld_ || (inWorld && refused_))
        return;
    inWorld_ = inWorld;
    if (!inWorld) {
        FreeWorldObjects();
        return;
    }
    // Taken before the shape is built, so that the next Update does not see the place just used as
    // a change and rebuild again.
    RememberLocalTransform();
    PhysicManagerBullet* manager = Manager();
    PhysicBody* body = GetBody();
    Entity* entity = GetEntity();
    if (!manager || !manager->GetDynamicsWorld() || !body || !entity)
        return;
    btCollisionShape* shape = _CreateShape();
    if (!shape) {
        // Nothing was built (a conflict or a kind without a shape): not in the world either.
        inWorld_ = false;
        return;
    }
    std::vector<PlanarShape> planar;
    // Only a static body gets a Box2D twin; for the others the list stays empty and the planar
    // steps below do nothing.
    if (body->IsStatic())
        planar = _CreateShape2D();
    // The transforms are made current; the sync of the full Update is not wanted here.
    TransformableEntityResourceInstance::Update();
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    if (body->Mass > 0.0f)
        shape->calculateLocalInertia(body->Mass, inertia);
    auto* rigidBody = new btRigidBody(body->Mass, nullptr, shape, inertia);
    // Cast to PluginNode before it becomes a void pointer: whoever reads it back has to cast to
    // that same type, as a base may sit at another address than the entity.
    rigidBody->setUserPointer(static_cast<PluginNode*>(entity));

    // The after-step pass and the step task see the body only once it is in the world.
    ScopedLock hold(*manager);
    rigidBody_ = rigidBody;
    RememberOwnerPose();
    rigidBody_->setWorldTransform(ToTransform(ownerPos_, ownerRot_));
    // The body was constructed without a start pose, so its interpolation pose would otherwise
    // remain at the origin.
    rigidBody_->setInterpolationWorldTransform(rigidBody_->getWorldTransform());
    // Replaces the flags as a whole, so a massless body loses the static flag Bullet gave it and
    // is kinematic only.
    if (body->Kinematic)
        rigidBody_->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
    // Only a dynamic body reports its moves through the signal; for a kinematic one with mass,
    // DriveOwner reads the live pose instead.
    signalled_ = body->Mass > 0.0f && !body->Kinematic;
    if (signalled_) {
        // Bullet asks a motion state for its pose as soon as it is set, so the start pose has to
        // be filled in first or the body would jump to an old one.
        movedSignal_.start = rigidBody_->getWorldTransform();
        rigidBody_->setMotionState(&movedSignal_);
    }
    manager->GetDynamicsWorld()->addRigidBody(rigidBody_, Filter16(combinedGroup_), Filter16(combinedMask_));
    if (body->IsStatic() && !planar.empty())
        CreatePlanarBody(planar);
    // CreateFixture clones the shape it is given, so these originals are still ours to delete.
    for (PlanarShape& entry : planar)
        delete entry.shape;
}

void PhysicBodyBulletInstance::CreatePlanarBody(std::vector<PlanarShape>& shapes)
{
    PhysicManagerBullet* manager = Manager();
    Entity* entity = GetEntity();
    // Called by BuildInWorld with the manager lock held and after the manager and the entity were
    // found, hence no null tests.
    b2BodyDef definition;
    definition.type = b2_staticBody;
    definition.allowSleep = true;
    definition.awake = true;
    definition.enabled = true;
    // The ground plane is x and z, so an entity at (3,7,5) stands at (3,5) in Box2D and its height
    // is dropped.
    definition.position.Set(entity->Pos.x, entity->Pos.z);
    definition.angle = PlanarAngle(entity->Rot);
    definition.userData.pointer = reinterpret_cast<uintptr_t>(static_cast<PluginNode*>(entity));
    box2dBody_ = manager->GetBox2DWorld()->CreateBody(&definition);
    // The reference keeps the entity alive while the Box2D body points to it; FreeWorldObjects
    // gives it back.
    entity->AddRef();
    box2dOwner_ = entity;
    for (const PlanarShape& entry : shapes) {
        b2FixtureDef fixture;
        fixture.shape = entry.shape;
        fixture.friction = 0.0f;
        fixture.restitution = 0.0f;
        fixture.density = 0.0f;
        fixture.isSensor = false;
        // The casts keep the low 16 bits: a mask of -1 becomes 0xFFFF and meets every category,
        // while bits above the sixteenth are lost.
        fixture.filter.categoryBits = uint16_t(entry.group);
        fixture.filter.maskBits = uint16_t(entry.mask);
        // Group index 0 leaves the decision to the category and mask bits.
        fixture.filter.groupIndex = 0;
        fixtures_.push_back(box2dBody_->CreateFixture(&fixture));
    }
}

// Keeps the body's momentum as pending force and torque, then frees the Box2D body, the Bullet
// body and every shape (a compound with its children, a mesh shape with its cache use), all under
// the manager lock.
void PhysicBodyBulletInstance::FreeWorldObjects()
{
    PhysicManagerBullet* manager = Manager();
    ManagerHold hold(manager);
    const PhysicBody* body = GetBody();
    if (rigidBody_ && !merged_) {
        const float mass = body ? body->Mass : 0.0f;
        btVector3 force = rigidBody_->getTotalForce();
        btVector3 torque = rigidBody_->getTotalTorque();
        if (mass > 0.0f) {
            force += rigidBody_->getLinearVelocity() * mass;
            torque += rigidBody_->getAngularVelocity() / mass;
        }
        // Going through the pending sums adds to forces already waiting there, and lets them
        // outlast this body until ApplyPending runs for the next one.
        ApplyForce({force.x(), force.y(), force.z()});
        ApplyTorque({torque.x(), torque.y(), torque.z()});
    }
    merged_ = false;
    // The Box2D body goes before its owner is released, as it holds a plain pointer to that
    // entity. Its fixtures die with it, so their pointers are only forgotten.
    DestroyPlanarBody(manager, box2dBody_);
    fixtures_.clear();
    if (box2dOwner_)
        box2dOwner_->Release();
    box2dOwner_ = nullptr;
    btCollisionObject* object = rigidBody_;
    DestroyWorldObject(manager, object);
    rigidBody_ = nullptr;
    signalled_ = false;
    steppedPending_ = false;
    // Shapes go last, because the rigid body refers to them without owning them.
    for (btCollisionShape* shape : shapes_)
        DeleteShape(shape);
    shapes_.clear();
}

// ---- Per frame ------------------------------------------------------------------------------------

void PhysicBodyBulletInstance::RememberOwnerPose()
{
    if (Entity* entity = GetEntity()) {
        // This pose is the baseline for OwnerMovedByCode, so it has to be taken whenever the body
        // and its owner are brought together.
        ownerPos_ = entity->Pos;
        ownerRot_ = entity->Rot;
    }
}

bool PhysicBodyBulletInstance::OwnerMovedByCode() const
{
    const Entity* entity = GetEntity();
    if (!entity)
        return false;
    // A move can still be waiting or already be applied when this runs, so both bytes count. They
    // serve as a quick way out before the poses are compared.
    const uint8_t changes = entity->m_pendingChanges | entity->m_appliedChanges;
    if (!(changes & (Entity::CHANGE_POSITION | Entity::CHANGE_ROTATION)))
        return false;
    // The body's own placement of its owner shows in the change bytes too.
    return !SamePosition(entity->Pos, ownerPos_) || !SameRotation(entity->Rot, ownerRot_);
}

void PhysicBodyBulletInstance::DriveOwner(Entity& entity, PhysicManagerBullet& manager)
{
    // Read before it is cleared, as it tells whether the last pass left a snapshot. For a
    // signalled body three cases follow: a newer step raised the signal, so the live pose is read
    // under the lock; no newer step but an active snapshot, which is used without the lock; or
    // neither, and the owner stays put.
    const bool steppedBeforePass = steppedPending_;
    steppedPending_ = false;
    btTransform transform;
    if (signalled_ && !movedSignal_.TakeMoved()) {
        // A body no step moved (asleep, or no step since) leaves its owner where it is; one the
        // last after-step pass saw moved is where that pass found it.
        if (!steppedBeforePass || !steppedActive_)
            return;
        transform = steppedTransform_;
    } else {
        // The step task may be moving the body.
        ScopedLock hold(manager);
        if (!rigidBody_->isActive())
            return;
        transform = rigidBody_->getWorldTransform();
    }
    const btVector3& origin = transform.getOrigin();
    const btQuaternion rotation = transform.getRotation();
    const Vector3 position{origin.x(), origin.y(), origin.z()};
    const Quaternion turn{rotation.x(), rotation.y(), rotation.z(), rotation.w()};
    // A body at rest in an island that is still awake is stepped without moving: only what
    // changed is set, so that the owner rebuilds no transform for a pose it already has.
    if (!SamePosition(entity.Pos, position))
        entity.SetPosition(position);
    if (!SameRotation(entity.Rot, turn))
        entity.SetRotation(turn);
    // Read back from the entity, not from the transform, so the baseline is what the setters
    // really stored. Otherwise the next Update could take the body's own placement for a move by
    // code.
    ownerPos_ = entity.Pos;
    ownerRot_ = entity.Rot;
}

// Each frame with the owner's update: a merged instance whose place changed has the compound's
// builder rebuild; a scale change or a changed local transform rebuilds the body; otherwise a
// dynamic body drives its owner, unless code moved the owner, in which case the body follows: a
// static body is rebuilt at once, the others are placed at the next after-step pass.
void PhysicBodyBulletInstance::Update()
{
    const bool localChanged = TakeLocalChange();
    // A merged instance has no body of its own, so the request goes to the first unmerged sibling,
    // which acts on it in its own Update.
    if (localChanged && merged_) {
        for (PhysicBodyBulletInstance* other : Siblings())
            if (!other->merged_) {
                other->MarkForRebuild();
                break;
            }
    }
    TransformableEntityResourceInstance::Update();
    PhysicManagerBullet* manager = Manager();
    Entity* entity = GetEntity();
    if (!inWorld_ || !rigidBody_ || merged_ || !manager || !entity || !busy_.TryTakeAsOnlyTaker())
        return;
    const uint8_t changes = entity->m_pendingChanges | entity->m_appliedChanges;
    // The entity's scale and the local places are built into the shape, so moving the body is not
    // enough and it has to be made again.
    if ((changes & Entity::CHANGE_SCALE) || localChanged) {
        busy_.Release();
        manager->RemoveBody(this);
        manager->AddBody(this);
        return;
    }
    const PhysicBody* body = GetBody();
    if (!OwnerMovedByCode()) {
        // Zero mass means the steps do not move the body, so there is no pose to hand to the
        // owner.
        if (body && body->Mass > 0.0f)
            DriveOwner(*entity, *manager);
        busy_.Release();
        return;
    }
    syncPending_ = true;
    busy_.Release();
    if (body && body->IsStatic() && !body->Kinematic) {
        manager->RemoveBody(this);
        manager->AddBody(this);
    }
}

bool PhysicBodyBulletInstance::TakeLocalChange()
{
    // A plain load first: the locked exchange only when a rebuild was asked for.
    const bool requested = rebuildRequested_.load(std::memory_order_relaxed) && rebuildRequested_.exchange(false);
    // The request was consumed above, so a request and a moved place seen in the same call lead to
    // one rebuild, not two.
    if (SamePosition(Pos, localPos_) && SameRotation(Rot, localRot_) && SamePosition(Scale, localScale_))
        return requested;
    // Remembering the new place makes a change count once; without it, later calls would report it
    // again.
    RememberLocalTransform();
    return true;
}

void PhysicBodyBulletInstance::RememberLocalTransform()
{
    localPos_ = Pos;
    localRot_ = Rot;
    localScale_ = Scale;
}

void PhysicBodyBulletInstance::PlaceAtOwner()
{
    // The baseline is renewed with the placement, so the next Update no longer sees a move by code
    // and the body can drive its owner again.
    RememberOwnerPose();
    const btTransform transform = ToTransform(ownerPos_, ownerRot_);
    rigidBody_->setWorldTransform(transform);
    rigidBody_->setInterpolationWorldTransform(transform);
    if (box2dBody_)
        box2dBody_->SetTransform(b2Vec2(ownerPos_.x, ownerPos_.z), PlanarAngle(ownerRot_));
}

void PhysicBodyBulletInstance::ApplyPending()
{
    if (!pendingForce_.IsZero() || !pendingTorque_.IsZero()) {
        // Bullet does not integrate a sleeping body, so without waking it the force would have no
        // effect.
        rigidBody_->activate();
        rigidBody_->applyCentralForce(btVector3(pendingForce_.x, pendingForce_.y, pendingForce_.z));
        rigidBody_->applyTorque(btVector3(pendingTorque_.x, pendingTorque_.y, pendingTorque_.z));
        pendingForce_ = pendingTorque_ = {0.0f, 0.0f, 0.0f};
    }
    // The placement comes after the forces and clears only velocities. A body pushed and moved in
    // the same frame therefore starts at rest in its new place and still feels the push at the
    // next step.
    if (syncPending_) {
        PlaceAtOwner();
        rigidBody_->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
        rigidBody_->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
        rigidBody_->activate();
        syncPending_ = false;
    }
}

// Runs for every listed body every frame: a body with nothing pending that no step moved reads a
// few flags and takes nothing. Only pending work takes the busy flag (a locked instruction); the
// moved signal is taken without one, under the manager's lock that every step raising it holds.
void PhysicBodyBulletInstance::AfterStep()
{
    if (!inWorld_ || !rigidBody_ || merged_)
        return;
    if (syncPending_ || !pendingForce_.IsZero() || !pendingTorque_.IsZero()) {
        // If Update holds the flag the pass leaves this body alone; the pending work stays stored
        // for a later pass.
        if (!busy_.TryTakeAsOnlyTaker())
            return;
        ApplyPending();
        busy_.Release();
    }
    // Stays set until DriveOwner consumes it, so a move is not lost when Update skips a frame.
    if (signalled_ && movedSignal_.TakeMovedLocked())
        steppedPending_ = true;
    if (steppedPending_) {
        // Refreshed at each pass while the flag is set, so Update finds the pose of the latest
        // pass and can use it without taking the manager lock.
        steppedTransform_ = rigidBody_->getWorldTransform();
        steppedActive_ = rigidBody_->isActive();
    }
}

} // namespace Tessaly
