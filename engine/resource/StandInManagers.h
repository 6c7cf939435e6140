// Stand-ins for five of the six resource managers that a match start marks (particles, physics,
// skinned models, materials, meshes; the renderer registers the shader manager): one table row each with the manager's key, its registration
// slot, its resource file and one master and one instance class under the documented child keys.
// They read their resource files and load with no work of their own; the mesh master holds one
// instance in its "Material" attribute. A real manager, once built, takes the place of its row.
#pragma once
#include "engine/runtime/StartupRegistration.h"

#include <cstdint>

namespace Tessaly {

struct StandInManagerRow {
    RegistrationGroup group;
    int slot;
    // Optional group only: the row is left out when one of these bits is excluded.
    uint32_t exclusionBits;
    const char* managerKey;
    // Base name of the resource file, "resources/<type>.xml".
    const char* resourceType;
    const char* masterKey;
    const char* instanceKey;
    // Entity-resource manager (masters and instances placed in the world) or plain manager.
    bool entityResources;
    // The master declares the object attribute "Material".
    bool materialAttribute;
};

inline constexpr StandInManagerRow kStandInManagerRows[] = {
    {RegistrationGroup::Optional, OptionalSlot::ParticleManager, OptionalBit::Particles, "ParticleManager",
     "ParticleSystem", "Particle", "ParticleInstance", true, false},
    {RegistrationGroup::Optional, OptionalSlot::PhysicManager, OptionalBit::Physics, "PhysicManager", "Physic",
     "PhysicBody", "PhysicBodyInstance", true, false},
    {RegistrationGroup::Engine, EngineSlot::SkinModelManager, 0, "SkinModelManager", "SkinModel", "SkinModel",
     "SkinModelInstance", true, false},
    {RegistrationGroup::Engine, EngineSlot::MaterialManager, 0, "MaterialManager", "Material", "Material",
     "MaterialInstance", false, false},
    {RegistrationGroup::Optional, OptionalSlot::MeshResourceManager, OptionalBit::Models, "MeshResourceManager",
     "Mesh", "MeshResource", "MeshResourceInstance", true, true},
};

void AddStandInManagerRegistrations(StartupRegistration& registration);

} // namespace Tessaly
