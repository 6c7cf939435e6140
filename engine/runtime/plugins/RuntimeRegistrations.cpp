#include "engine/runtime/RuntimeRegistrations.h"

#include "engine/runtime/Application.h"
#include "engine/runtime/Console.h"
#include "engine/runtime/Input.h"
#include "engine/runtime/JobManager.h"
#include "engine/runtime/Plugins.h"
#include "engine/runtime/Profiler.h"
#include "engine/runtime/StartupRegistration.h"

#include <cstring>

namespace Tessaly {

void AddRuntimeRegistrations(StartupRegistration& registration)
{
    registration.Add({RegistrationGroup::Engine, EngineSlot::Profiler, nullptr, &RegisterClass<Profiler>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::Application, nullptr, &RegisterClass<Application>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::Input, nullptr, &RegisterClass<Input>});
    registration.Add({RegistrationGroup::Optional, OptionalSlot::JobManager, nullptr, &RegisterClass<JobManager>,
                      OptionalBit::Jobs});
}

void AddConsoleRegistration(StartupRegistration& registration, const char* commandLine)
{
    if (commandLine && std::strstr(commandLine, "-console"))
        registration.Add({RegistrationGroup::Engine, EngineSlot::Console, nullptr, &RegisterClass<Console>});
}

} // namespace Tessaly
