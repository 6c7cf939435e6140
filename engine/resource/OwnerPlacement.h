// Places an entity that an instance spawned (a template's actor or effect) where the instance is:
// the instance's own transform on its owner's, built from the transforms themselves, since the
// owner's world matrix may not be applied yet this frame. Main thread.
#pragma once
#include "engine/resource/Entity.h"
#include "engine/resource/EntityResource.h"

namespace Tessaly {

inline void PlaceOnOwner(const TransformableEntityResourceInstance& instance, const Entity& owner, Entity& follower)
{
    Matrix4 local, ownerWorld, world;
    Matrix4::Compose(instance.Scale, instance.Rot, instance.Pos, local);
    Matrix4::Compose(owner.Scale, owner.Rot, owner.Pos, ownerWorld);
    Matrix4::Multiply(local, ownerWorld, world);
    follower.SetPosition({world.m[3][0], world.m[3][1], world.m[3][2]});
    Quaternion rotation;
    Quaternion::FromMatrix(world, rotation);
    follower.SetRotation(rotation);
}

} // namespace Tessaly
