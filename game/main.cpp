// Rowdy Vanguard: builds the registration tables of every subsystem and runs the engine's entry point.
#include "engine/asset/AssetRegistrations.h"
#include "engine/render/RenderRegistrations.h"
#include "engine/resource/ResourceRegistrations.h"
#include "engine/resource/StandInManagers.h"
#include "engine/runtime/Log.h"
#include "engine/runtime/EntryPoint.h"
#include "engine/runtime/RuntimeRegistrations.h"
#include "engine/runtime/StartupRegistration.h"

#include <string>

int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    Tessaly::ApplyLogLevelFromEnvironment();
    Tessaly::StartupRegistration registration;
    Tessaly::AddRuntimeRegistrations(registration);
    Tessaly::AddResourceRegistrations(registration);
    Tessaly::AddRenderRegistrations(registration);
    Tessaly::AddAssetRegistrations(registration);
    Tessaly::AddStandInManagerRegistrations(registration);
    return Tessaly::RunEntryPoint(commandLine.c_str(), registration);
}
