// Stand-ins for resource managers that a match start marks and that are not built yet (skinned
// models; the renderer registers the shader, material and particle managers, physics and meshes
// have their own): one table row each with the manager's key, its registration slot, its resource
// file and one master and one instance class under the documented child keys.
// They read their resource files and load with no work of their own. A real manager, once built,
// takes the place of its row.
#pragma once
#include "engine/runtime/plugins/StartupRegistration.h"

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
};

inline constexpr StandInManagerRow kStandInManagerRows[] = {
    {RegistrationGroup::Engine, EngineSlot::SkinModelManager, 0, "SkinModelManager", "SkinModel", "SkinModel",
     "SkinModelInstance", true},
};

void AddStandInManagerRegistrations(StartupRegistration& registration);

} // namespace Tessaly
