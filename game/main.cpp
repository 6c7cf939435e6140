// Rowdy Vanguard: builds the registration tables of every subsystem and runs the engine's entry point.
#include "engine/runtime/app/EntryPoint.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "engine/script/ScriptManager.h"
#include "game/ProgramHelp.h"
#include "game/ProgramRegistrations.h"
#include "game/session/ContentCheck.h"
#include "game/session/TalvexApp.h"
#include "platform/StopSignals.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The sampled digest of the data.pak built with the program, written by contenttool.
extern const uint32_t kExpectedContentDigest[5];

int main(int argc, char** argv)
{
    // "--help" and "--version" answer before anything starts: no window, no sound, no service.
    if (ProgramHelp::AnswerInfoOption(argc, argv, stdout))
        return 0;
    // The data is read from "base" in the folder the program is started in; without it or without
    // its main pack nothing starts (and nothing is created, there or in the settings folder).
    if (!ContentCheck::BaseFolderFound() || !ContentCheck::MainPackFound())
        return Tessaly::ExitCode::ContentCheckFailed;
    // Ctrl+C and termination requests take the normal quit path from the first moment of main on,
    // through the registration tables and the entry point alike.
    platform::InstallStopSignals();
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
        // Developer option: run scripts/<file> once the first onAllPluginsInit pass is over.
        if (std::string(argv[i]) == "-exec" && i + 1 < argc)
            Tessaly::ScriptManager::SetStartupScript(argv[i + 1]);
    }
    Tessaly::ApplyLogLevelFromEnvironment();
    TalvexApp::SetExpectedContentDigest(kExpectedContentDigest);
    Tessaly::StartupRegistration registration;
    AddProgramRegistrations(registration, commandLine.c_str());
    return Tessaly::RunEntryPoint(commandLine.c_str(), registration);
}
