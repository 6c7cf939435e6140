// The program run headless in the build folder over the sample packs: the game session reaches
// GS_MENU and runs the start script (whose map list reaches the screens); Ctrl+C then ends the
// program with exit code 0.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

TEST(GameStart, TheProgramReachesTheMenuRunsTheStartScriptAndQuitsOnInterrupt)
{
    const std::string menu = "Info: Game state GS_MENU";
    const std::string maps = "Info: Mission list: test";
    const ProgramRun::Result run = ProgramRun::Run(
        {}, "info",
        [&](const std::string& log) { return log.find(menu) != std::string::npos && log.find(maps) != std::string::npos; },
        SIGINT);
    EXPECT_NE(run.log.find(menu), std::string::npos) << run.log;
    EXPECT_NE(run.log.find(maps), std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
}
