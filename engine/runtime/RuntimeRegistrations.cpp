/*
 * Adds the application and the input to the engine group and the job manager to the optional
 * group, the latter with its option bit. Each entry carries the address of a RegisterClass
 * function, which is not called here.
 */
#include "engine/runtime/RuntimeRegistrations.h"

#include "engine/runtime/Application.h"
#include "engine/runtime/Input.h"
#include "engine/runtime/JobManager.h"
#include "engine/runtime/Plugins.h"
#include "engine/runtime/StartupRegistration.h"

namespace Tessaly {

void AddRuntimeRegistrations(StartupRegistration& registration)
{
    registration.Add({RegistrationGroup::Engine, EngineSlot::Application, nullptr, &RegisterClass<Application>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::Input, nullptr, &RegisterClass<Input>});
    registration.Add({RegistrationGroup::Optional, OptionalSlot::JobManager, nullptr, &RegisterClass<JobManager>,
                      OptionalBit::Jobs});
}

} // namespace Tessaly
