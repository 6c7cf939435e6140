// The developer option "-exec": the real program, started in the build folder whose "base" holds
// the packs built from data/, runs scripts/demo.script after its first initialisation pass.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

TEST(ExecOption, DemoScriptListsTheSingletonsThenThePluginTree)
{
    const std::string tree = "    -ScriptManager (ScriptManagerLUA)";
    const ProgramRun::Result run = ProgramRun::Run(
        {"-exec", "demo.script"}, "", [&](const std::string& log) { return log.find(tree) != std::string::npos; },
        SIGINT);
    const std::string& output = run.log;

    const std::size_t kernel = output.find("-gScriptKernel --> ScriptKernelBase");
    const std::size_t manager = output.find("-gScriptManager --> ScriptManagerLUA");
    const std::size_t listed = output.find(tree);
    ASSERT_NE(kernel, std::string::npos) << output;
    ASSERT_NE(manager, std::string::npos) << output;
    ASSERT_NE(listed, std::string::npos) << output;
    EXPECT_LT(manager, listed);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
}
