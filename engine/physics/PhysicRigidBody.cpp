/*
 * Keeps the stored side of a free-standing body: a new group, mask or shape description is saved
 * first and Rebuild runs after it, so an override of Rebuild reads the new values.
 */
#include "engine/physics/PhysicRigidBody.h"

namespace Tessaly {

PhysicRigidBody::PhysicRigidBody() = default;

PhysicRigidBody::~PhysicRigidBody()
{
    SetOwner(nullptr);
}

void PhysicRigidBody::SetGroup(int32_t group)
{
    group_ = group;
    Rebuild();
}

void PhysicRigidBody::SetMask(int32_t mask)
{
    mask_ = mask;
    Rebuild();
}

void PhysicRigidBody::ReplaceHeightfield(const HeightfieldInfo* info)
{
    heightfield_.Reset();
    if (info)
        heightfield_ = *info;
}

void PhysicRigidBody::ReplaceTriangleMesh(const RigidTriangleMesh* mesh)
{
    mesh_ = RigidTriangleMesh();
    if (mesh)
        mesh_ = *mesh;
}

void PhysicRigidBody::SetHeightfield(const HeightfieldInfo* info)
{
    ReplaceHeightfield(info);
    Rebuild();
}

void PhysicRigidBody::SetTriangleMesh(const RigidTriangleMesh* mesh)
{
    ReplaceTriangleMesh(mesh);
    Rebuild();
}

void PhysicRigidBody::SetOwner(PluginNode* owner)
{
    // The new reference is taken before the old one is dropped, so setting the same owner again
    // cannot bring its count to zero in between.
    if (owner)
        owner->AddRef();
    if (owner_)
        owner_->Release();
    owner_ = owner;
}

} // namespace Tessaly
