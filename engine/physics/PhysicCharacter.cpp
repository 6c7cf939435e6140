/*
 * Declares the stored values of controllers and ghosts under the caller's key, base members first,
 * then sets the fields' starting values.
 */
#include "engine/physics/PhysicCharacter.h"

namespace Tessaly {

void PhysicCharacter::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    DeclareEnum(key, "Shape", Shape, &PhysicVolume::StoreShapeCB);
    Declare(key, "Mass", Mass);
    DeclareDefaults(key, false);
    Shape = 0;
    // Overwrites the header's initialiser, so a new default must be changed in both places.
    Mass = 1.0f;
}

void PhysicGhostObject::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    DeclareEnum(key, "Shape", Shape, &PhysicVolume::StoreShapeCB);
    DeclareDefaults(key, false);
    Shape = 0;
}

} // namespace Tessaly
