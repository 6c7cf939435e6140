#include "engine/physics/PhysicBody.h"

#include "engine/asset/MeshResource.h"
#include "engine/physics/PhysicShapes.h"
#include "engine/resource/Entity.h"

namespace Tessaly {
namespace {

// Below this squared diagonal the owner's box is taken as not computed yet.
constexpr float kEmptyBoxDiagonal = 0.001f;

bool IsZero(const Vector3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

float SquaredDiagonal(const Vector3& min, const Vector3& max)
{
    const float dx = max.x - min.x, dy = max.y - min.y, dz = max.z - min.z;
    return dx * dx + dy * dy + dz * dz;
}

// One vector3 argument, or three numbers; false for any other count.
bool ReadVectorArguments(int argc, const SValue* argv, Vector3& out)
{
    if (argc == 1) {
        out = argv[0].ToVector3();
        return true;
    }
    if (argc == 3) {
        out = {argv[0].ToFloat(), argv[1].ToFloat(), argv[2].ToFloat()};
        return true;
    }
    return false;
}

} // namespace

const char* const PhysicBody::kShapeNames[] = {"Box", "Sphere", "Cylinder", "Capsule", "Mesh", nullptr};

void PhysicBody::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    DeclareEnum(key, "Shape", Shape, &PhysicBody::SetShapeCB);
    Declare(key, "Mesh", Mesh, &PhysicBody::SetMeshCB);
    Declare(key, "Mass", Mass, &PhysicBody::SetMassCB);
    Declare(key, "Kinematic", Kinematic, &PhysicBody::SetKinematicCB);
    Declare(key, "Compound", Compound);
    DeclareGroup(key, "Defaults");
    Declare(key, "InitSize", InitSize);
    Declare(key, "ColGroup", ColGroup);
    Declare(key, "ColMask", ColMask);
    Shape = SHAPE_BOX;
    Mass = 1.0f;
    Kinematic = false;
    Compound = true;
    InitSize = {1.0f, 1.0f, 1.0f};
    ColGroup = 1;
    ColMask = 255;
}

void PhysicBody::RebuildInstances()
{
    for (ResourceInstance* instance : CopyCreatedInstances()) {
        if (auto* body = dynamic_cast<PhysicBodyInstance*>(instance))
            body->RequestRebuild();
        instance->Release();
    }
}

MeshResourceInstance* PhysicBody::GetMeshInstance() const
{
    return dynamic_cast<MeshResourceInstance*>(Mesh);
}

void PhysicBody::SetShapeCB(const SValue& value, int)
{
    Shape = uint32_t(value.ToEnum(kShapeNames));
    RebuildInstances();
}

void PhysicBody::SetMeshCB(const SValue& value, int index)
{
    ILoadable::SetInstance(this, &Mesh, Scriptable::FindAttribute(this, "Mesh"), index,
                           static_cast<PluginNode*>(value.GetObject()));
    Shape = SHAPE_MESH;
    RebuildInstances();
}

void PhysicBody::SetMassCB(const SValue& value, int)
{
    Mass = value.ToFloat();
    RebuildInstances();
}

void PhysicBody::SetKinematicCB(const SValue& value, int)
{
    Kinematic = value.ToBool();
    RebuildInstances();
}

void PhysicBodyInstance::RegisterMembers(const char* key)
{
    TransformableEntityResourceInstance::RegisterMembers(key);
    RemoveAttribute(key, "Scale");
    Declare(key, "Size", Size, &PhysicBodyInstance::SetSizeCB);
    Declare(key, "ColGroup", ColGroup, &PhysicBodyInstance::SetColGroupCB);
    Declare(key, "ColMask", ColMask, &PhysicBodyInstance::SetColMaskCB);
    DeclareMethod(key, "ApplyForce", "(VECTOR3)", "VOID", 1, &PhysicBodyInstance::ApplyForce_f);
    DeclareMethod(key, "ApplyTorque", "(VECTOR3)", "VOID", 1, &PhysicBodyInstance::ApplyTorque_f);
    Size = {0.0f, 0.0f, 0.0f};
    ColGroup = 0;
    ColMask = 0;
}

PhysicBody* PhysicBodyInstance::GetBody() const
{
    return dynamic_cast<PhysicBody*>(GetMaster());
}

Entity* PhysicBodyInstance::GetEntity() const
{
    ILoadable* owner = GetOwner();
    return owner && (owner->GetFlags() & NODE_ENTITY) ? static_cast<Entity*>(owner) : nullptr;
}

// Without a size of its own the instance takes the body's "InitSize"; when that is zero too, the
// owner's box (computed first when it is still empty), centred on the box. A zero filter takes the
// body's.
void PhysicBodyInstance::onAttach(Entity* entity)
{
    const PhysicBody* body = GetBody();
    if (IsZero(Size) && body)
        SetSizeCB(SValue(body->InitSize), 0);
    if (IsZero(Size) && entity) {
        if (SquaredDiagonal(entity->BoundingBox[0], entity->BoundingBox[1]) < kEmptyBoxDiagonal)
            entity->SetCalculateBoundingBox(true);
        const Vector3& min = entity->BoundingBox[0];
        const Vector3& max = entity->BoundingBox[1];
        SetSizeCB(SValue(Vector3{max.x - min.x, max.y - min.y, max.z - min.z}), 0);
        SetPosition({(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f});
    }
    if (body) {
        if (ColMask == 0)
            ColMask = body->ColMask;
        if (ColGroup == 0)
            ColGroup = body->ColGroup;
    }
    TransformableEntityResourceInstance::onAttach(entity);
}

void PhysicBodyInstance::SetSizeCB(const SValue& value, int)
{
    Size = value.ToVector3();
    RequestRebuild();
}

void PhysicBodyInstance::SetColGroupCB(const SValue& value, int)
{
    ColGroup = value.ToInt();
    FilterChanged();
}

void PhysicBodyInstance::SetColMaskCB(const SValue& value, int)
{
    ColMask = value.ToInt();
    FilterChanged();
}

SValue PhysicBodyInstance::ApplyForce_f(int argc, SValue* argv)
{
    Vector3 force;
    if (ReadVectorArguments(argc, argv, force))
        ApplyForce(force);
    return SValue();
}

SValue PhysicBodyInstance::ApplyTorque_f(int argc, SValue* argv)
{
    Vector3 torque;
    if (ReadVectorArguments(argc, argv, torque))
        ApplyTorque(torque);
    return SValue();
}

} // namespace Tessaly
