// Rowdy Vanguard: builds the registration tables of every subsystem and runs the engine's entry point.
#include "SceneLoadingStandIn.h"

#include "engine/asset/AssetRegistrations.h"
#include "engine/resource/EntityRegistrations.h"
#include "engine/resource/ResourceRegistrations.h"
#include "engine/resource/StandInManagers.h"
#include "engine/runtime/Log.h"
#include "engine/runtime/EntryPoint.h"
#include "engine/runtime/RuntimeRegistrations.h"
#include "engine/runtime/Plugins.h"
#include "engine/runtime/StartupRegistration.h"
#include "engine/script/ScriptManager.h"
#include "engine/script/ScriptRegistrations.h"

#include <string>

int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
        // Developer option: run scripts/<file> once the first onAllPluginsInit pass is over.
        if (std::string(argv[i]) == "-exec" && i + 1 < argc)
            Tessaly::ScriptManager::SetStartupScript(argv[i + 1]);
        // Developer option: the scene the stand-in loading state loads (default test.scene).
        if (std::string(argv[i]) == "-scene" && i + 1 < argc)
            SceneLoadingStandIn::SetSceneFile(argv[i + 1]);
    }
    Tessaly::ApplyLogLevelFromEnvironment();
    Tessaly::StartupRegistration registration;
    Tessaly::AddRuntimeRegistrations(registration);
    Tessaly::AddResourceRegistrations(registration);
    Tessaly::AddAssetRegistrations(registration);
    Tessaly::AddScriptRegistrations(registration);
    Tessaly::AddEntityRegistrations(registration);
    Tessaly::AddStandInManagerRegistrations(registration);
    registration.Add({Tessaly::RegistrationGroup::Game, Tessaly::GameSlot::Game, nullptr,
                      &Tessaly::RegisterClass<SceneLoadingStandIn>});
    return Tessaly::RunEntryPoint(commandLine.c_str(), registration);
}
