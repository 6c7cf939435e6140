#include "engine/physics/PhysicCharacterBullet.h"

#include "engine/physics/PhysicManagerBullet.h"
#include "engine/resource/Entity.h"

#include <box2d/box2d.h>

#include <cstdint>

namespace Tessaly {
namespace {

static_assert(kControllerStepTravelLimit == b2_maxTranslation, "the controllers' step limit is Box2D's");

// Box2D gives a dynamic body whose fixtures have no density no mass at all, and such a body passes
// through static fixtures: every controller weighs one unit, spread as a disc of its radius.
void GiveUnitMass(b2Body* body, float radius)
{
    b2MassData mass;
    mass.mass = 1.0f;
    mass.center.SetZero();
    mass.I = 0.5f * radius * radius;
    body->SetMassData(&mass);
}

} // namespace

PhysicCharacterBulletInstance::~PhysicCharacterBulletInstance()
{
    Unlist();
    BuildInWorld(false);
}

void PhysicCharacterBulletInstance::Start()
{
    PhysicCharacterInstance::Start();
    velocity_ = {0.0f, 0.0f};
}

void PhysicCharacterBulletInstance::onAttach(Entity* entity)
{
    PhysicCharacterInstance::onAttach(entity);
    List();
}

void PhysicCharacterBulletInstance::SetInWorld(bool inWorld)
{
    if (!IsHeldOut())
        BuildInWorld(inWorld);
}

void PhysicCharacterBulletInstance::BuildInWorld(bool inWorld)
{
    std::lock_guard<WorldEntryLock> entry(entryLock_);
    if (inWorld == inWorld_)
        return;
    inWorld_ = inWorld;
    PhysicManagerBullet* manager = PhysicManagerBullet::Instance();
    if (!inWorld) {
        ManagerHold hold(manager);
        built_ = false;
        DestroyPlanarBody(manager, body_);
        fixture_ = nullptr;
        return;
    }
    Entity* entity = GetEntity();
    if (!manager || !manager->GetBox2DWorld() || !entity)
        return;
    b2BodyDef definition;
    definition.type = b2_dynamicBody;
    definition.position.Set(entity->Pos.x, entity->Pos.z);
    definition.angle = 0.0f;
    definition.linearDamping = 0.0f;
    definition.angularDamping = 0.0f;
    definition.allowSleep = true;
    definition.awake = true;
    definition.fixedRotation = false;
    definition.bullet = false;
    definition.enabled = true;
    // The owner is not referenced: it detaches the controller before it goes.
    definition.userData.pointer = reinterpret_cast<uintptr_t>(static_cast<PluginNode*>(entity));
    b2CircleShape circle;
    circle.m_radius = Size.x * 0.5f;
    b2FixtureDef fixture;
    fixture.shape = &circle;
    fixture.friction = 0.0f;
    fixture.restitution = 0.0f;
    fixture.density = 0.0f;
    fixture.isSensor = false;
    fixture.filter.categoryBits = uint16_t(ColGroup);
    fixture.filter.maskBits = uint16_t(ColMask);
    fixture.filter.groupIndex = 0;
    {
        ScopedLock hold(*manager);
        body_ = manager->GetBox2DWorld()->CreateBody(&definition);
        fixture_ = body_->CreateFixture(&fixture);
        GiveUnitMass(body_, circle.m_radius);
        // The controller stands where its owner is until its first step moves it.
        planarPosition_ = {entity->Pos.x, entity->Pos.z};
        built_ = true;
    }
}

bool PhysicCharacterBulletInstance::OwnerMovedByCode(const Entity& entity) const
{
    const uint8_t changes = entity.m_pendingChanges | entity.m_appliedChanges;
    // The movement code writes the position read from the controller back: that is no move.
    return (changes & Entity::CHANGE_POSITION) &&
           (entity.Pos.x != planarPosition_.x || entity.Pos.z != planarPosition_.y);
}

// Each frame with the owner's update: a scale change of the owner rebuilds the controller; an owner
// moved by code has the body placed there (angle 0, no velocity, and the planar position with it);
// otherwise the body takes the planar velocity and the planar position the body's position, which
// the last step gave.
void PhysicCharacterBulletInstance::Update()
{
    PhysicCharacterInstance::Update();
    PhysicManagerBullet* manager = PhysicManagerBullet::Instance();
    Entity* entity = GetEntity();
    if (!inWorld_ || !built_ || !manager || !entity || !busy_.TryTake())
        return;
    if ((entity->m_pendingChanges | entity->m_appliedChanges) & Entity::CHANGE_SCALE) {
        busy_.Release();
        manager->RemoveBody(this);
        manager->AddBody(this);
        return;
    }
    const bool moved = OwnerMovedByCode(*entity);
    b2Vec2 reached;
    {
        ScopedLock hold(*manager);
        if (moved) {
            body_->SetTransform(b2Vec2(entity->Pos.x, entity->Pos.z), 0.0f);
            body_->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        } else {
            // A velocity that is not zero wakes the body.
            body_->SetLinearVelocity(b2Vec2(velocity_.x, velocity_.y));
        }
        reached = body_->GetPosition();
    }
    planarPosition_ = {reached.x, reached.y};
    busy_.Release();
}

template <typename Change>
void PhysicCharacterBulletInstance::ChangeBodyUnlessBusy(Change change)
{
    PhysicManagerBullet* manager = PhysicManagerBullet::Instance();
    if (!inWorld_ || !built_ || !manager || !busy_.TryTake())
        return;
    {
        ScopedLock hold(*manager);
        change(*body_);
    }
    busy_.Release();
}

void PhysicCharacterBulletInstance::SetPlanarVelocity(float x, float z)
{
    velocity_ = {x, z};
    // A velocity that is not zero wakes the body.
    ChangeBodyUnlessBusy([x, z](b2Body& body) { body.SetLinearVelocity(b2Vec2(x, z)); });
}

void PhysicCharacterBulletInstance::SetPlanarPosition(float x, float z)
{
    planarPosition_ = {x, z};
    ChangeBodyUnlessBusy([x, z](b2Body& body) { body.SetTransform(b2Vec2(x, z), 0.0f); });
}

void PhysicCharacterBulletInstance::RequestRebuild()
{
    RebuildWhenFree(busy_, *this);
}

} // namespace Tessaly
