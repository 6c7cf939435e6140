/*
 * Adds the runtime's own classes to the registration tables; nothing is constructed here, since
 * each entry only keeps a function that runs with its group.
 */
#include "engine/runtime/plugins/RuntimeRegistrations.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/CommandLine.h"
#include "engine/runtime/app/Console.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "engine/runtime/threads/JobManager.h"

#include <cstring>

namespace Tessaly {

void AddRuntimeRegistrations(StartupRegistration& registration)
{
    registration.Add({RegistrationGroup::Engine, EngineSlot::Profiler, nullptr, &RegisterClass<Profiler>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::Application, nullptr, &RegisterClass<Application>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::Input, nullptr, &RegisterClass<Input>});
    // Left out when the exclusion mask passed to the optional group contains the Jobs bit.
    registration.Add({RegistrationGroup::Optional, OptionalSlot::JobManager, nullptr, &RegisterClass<JobManager>,
                      OptionalBit::Jobs});
}

void AddConsoleRegistration(StartupRegistration& registration, const char* commandLine)
{
    // Has an effect only if called before the engine group runs; slot 500 then places the console
    // after the other engine slots.
    if (HasOption(commandLine, "-console"))
        registration.Add({RegistrationGroup::Engine, EngineSlot::Console, nullptr, &RegisterClass<Console>});
}

} // namespace Tessaly
