// The crash report in the real program: sent SIGSEGV once its main menu is up, the program exits
// 139 and leaves its report in the folder it was started in, not in its base folder. A program
// built with a sanitizer leaves the fatal signals to the sanitizer: its report, and no crash file.
#include "ProgramRun.h"

#include "platform/CrashSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

TEST(CrashReportProgram, SegfaultLeavesTheReportInTheStartFolder)
{
    char name[] = "/tmp/tessaly-crash-run-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::filesystem::path root = name;
    std::filesystem::create_directory_symlink(std::filesystem::path(BUILD_ROOT) / "base", root / "base");
    const ProgramRun::Result run = ProgramRun::Run(
        {}, "info", [](const std::string& log) { return log.find("Main menu page MMS_INTRO") != std::string::npos; },
        SIGSEGV, {{"ALSOFT_DRIVERS", "null"}}, "", ProgramRun::kFrameLimit, "", root.string());
    std::vector<std::string> reports;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        if (entry.path().filename().string().rfind("GAME_CRASH-", 0) == 0)
            reports.push_back(ProgramRun::ReadAll(entry.path().string()));
    bool inBase = false;
    for (const auto& entry : std::filesystem::directory_iterator(root / "base"))
        inBase = inBase || entry.path().filename().string().rfind("GAME_CRASH-", 0) == 0;
    std::filesystem::remove_all(root);
    if (platform::SanitizerReportsFaults()) {
        EXPECT_NE(run.log.find("Sanitizer: SEGV"), std::string::npos) << run.log;
        EXPECT_TRUE(reports.empty()) << run.log;
        EXPECT_FALSE(inBase);
        return;
    }
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 128 + SIGSEGV) << run.log;
    ASSERT_EQ(reports.size(), 1u) << run.log;
    EXPECT_NE(reports[0].find(" signal SIGSEGV "), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("RowdyVanguard\n"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("End of report\n"), std::string::npos) << reports[0];
    EXPECT_FALSE(inBase);
}
