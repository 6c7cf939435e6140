#include "engine/model/ModelRegistrations.h"

#include "engine/model/MeshResourceManager.h"
#include "engine/model/Model.h"
#include "engine/model/SkinModelCal.h"
#include "engine/model/SkinModelManager.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"

namespace Tessaly {

void AddModelRegistrations(StartupRegistration& registration)
{
    registration.Add({RegistrationGroup::Engine, EngineSlot::SkinModelManager, nullptr,
                      &RegisterClass<SkinModelManager>});
    registration.Add({RegistrationGroup::Optional, OptionalSlot::MeshResourceManager, nullptr,
                      &RegisterClass<MeshResourceManager>, OptionalBit::Models});
    registration.Add({RegistrationGroup::Optional, OptionalSlot::ModelManager, nullptr, &RegisterClass<ModelManager>,
                      OptionalBit::Models});
    // The cal3d skinned model takes the manager's "SkinModel" key.
    registration.Add({RegistrationGroup::Optional, OptionalSlot::SkinModelCal, "SkinModelManager",
                      &RegisterClass<SkinModelCal>, OptionalBit::SkinModels | OptionalBit::SkinModelsCal});
}

} // namespace Tessaly
