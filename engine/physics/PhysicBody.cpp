/*
 * Turns script values into a body description and asks the instances made from it to rebuild when
 * that description changes. The setters store the value, then RebuildInstances passes the request
 * on to the instances; no shape is built here. On the instance side, the script calls for force
 * and torque check their arguments and go on to virtual methods, which do nothing until a derived
 * class overrides them.
 */
#include "engine/physics/PhysicBody.h"

#include "engine/model/MeshResource.h"
#include "engine/physics/PhysicShapes.h"
#include "engine/runtime/object/RememberingCast.h"

namespace Tessaly {
namespace {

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

void PhysicBody::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    DeclareEnum(key, "Shape", Shape, &PhysicBody::SetShapeCB);
    Declare(key, "Mesh", Mesh, &PhysicBody::SetMeshCB);
    Declare(key, "Mass", Mass, &PhysicBody::SetMassCB);
    Declare(key, "Kinematic", Kinematic, &PhysicBody::SetKinematicCB);
    // Compound has no setter callback, so a script that changes it does not make existing
    // instances rebuild.
    Declare(key, "Compound", Compound);
    DeclareDefaults(key, true);
    // Plain assignments, so setting the defaults runs no setter and asks for no rebuild.
    Shape = SHAPE_BOX;
    Mass = 1.0f;
    Kinematic = false;
    Compound = true;
}

void PhysicBody::RebuildInstances()
{
    for (ResourceInstance* instance : CopyCreatedInstances()) {
        if (auto* body = dynamic_cast<PhysicBodyInstance*>(instance))
            body->RequestRebuild();
        // The copied list holds a reference to its instances, so each one is released, also one
        // that is not a body.
        instance->Release();
    }
}

MeshResourceInstance* PhysicBody::GetMeshInstance() const
{
    return dynamic_cast<MeshResourceInstance*>(Mesh);
}

void PhysicBody::SetShapeCB(const SValue& value, int index)
{
    StoreShapeCB(value, index);
    RebuildInstances();
}

void PhysicBody::SetMeshCB(const SValue& value, int index)
{
    ILoadable::SetInstance(this, &Mesh, Scriptable::FindAttribute(this, "Mesh"), index,
                           static_cast<PluginNode*>(value.GetObject()));
    // Assigned directly instead of through SetShapeCB, so binding a mesh asks for one rebuild and
    // not two.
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
    PhysicVolumeInstance::RegisterMembers(key);
    DeclareMethod(key, "ApplyForce", "(VECTOR3)", "VOID", 1, &PhysicBodyInstance::ApplyForce_f);
    DeclareMethod(key, "ApplyTorque", "(VECTOR3)", "VOID", 1, &PhysicBodyInstance::ApplyTorque_f);
}

PhysicBody* PhysicBodyInstance::GetBody() const
{
    return RememberingCast<PhysicBody>(GetMaster());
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
