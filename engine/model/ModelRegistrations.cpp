#include "engine/model/ModelRegistrations.h"

#include "engine/model/MeshResourceManager.h"
#include "engine/model/Model.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"

namespace Tessaly {

void AddModelRegistrations(StartupRegistration& registration)
{
    registration.Add({RegistrationGroup::Optional, OptionalSlot::MeshResourceManager, nullptr,
                      &RegisterClass<MeshResourceManager>, OptionalBit::Models});
    registration.Add({RegistrationGroup::Optional, OptionalSlot::ModelManager, nullptr, &RegisterClass<ModelManager>,
                      OptionalBit::Models});
}

} // namespace Tessaly
