// The game's crash report: its file name as a pure function of the time, the zone and the pid, and
// death tests through the game's crash hook that look at the report a crashed child leaves behind.
#include "engine/runtime/app/CrashHandler.h"
#include "game/session/CrashDump.h"
#include "game/session/TalvexApp.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(CrashDumpName, DateTimeAndPidFromUtcAndOffset)
{
    struct Case {
        int64_t utcSeconds;
        int32_t offsetSeconds;
        int pid;
        const char* name;
    };
    const Case cases[] = {
        {1736060889, 0, 42, "GAME_CRASH-20250105-070809-42.txt"},     // 2025-01-05 07:08:09
        {1735687800, 3600, 7, "GAME_CRASH-20250101-003000-7.txt"},     // 2024-12-31 23:30 UTC at +1 h
        {1709208000, 0, 123456, "GAME_CRASH-20240229-120000-123456.txt"}, // a leap day
        {1709208000, -13 * 3600, 1, "GAME_CRASH-20240228-230000-1.txt"},  // west of UTC, day before
    };
    for (const Case& c : cases) {
        char name[CrashDump::kNameSize];
        CrashDump::CrashDumpName(c.utcSeconds, c.offsetSeconds, c.pid, name);
        EXPECT_STREQ(name, c.name) << c.utcSeconds;
    }
}

// The game's hook as the process's crash handler, reports into a temporary folder.
class CrashDumpTest : public testing::Test {
protected:
    void SetUp() override
    {
        testing::FLAGS_gtest_death_test_style = "fast";
        char name[] = "/tmp/tessaly-crash-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        CrashDump::SetCrashDumpFolder(folder.c_str());
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Run in the child: the game's hook becomes the crash handler.
    static void InstallGameHook()
    {
        Tessaly::CrashHandler::Instance().Install();
        Tessaly::CrashHandler::Instance().SetDefaultHandler(&TalvexApp::OnCrash);
    }
    std::vector<std::filesystem::path> Reports() const
    {
        std::vector<std::filesystem::path> reports;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            reports.push_back(entry.path());
        return reports;
    }
    // The one report's text; empty (and a failure) when there is not exactly one.
    std::string OnlyReport() const
    {
        const std::vector<std::filesystem::path> reports = Reports();
        EXPECT_EQ(reports.size(), 1u);
        if (reports.size() != 1)
            return "";
        std::ifstream in(reports[0]);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string folder;
};

void WriteToLowAddress()
{
    *reinterpret_cast<volatile int*>(uintptr_t(0x10)) = 1;
}

TEST_F(CrashDumpTest, SegmentationFaultLeavesOneCompleteReportOfTheChild)
{
    EXPECT_EXIT((InstallGameHook(), WriteToLowAddress()), testing::ExitedWithCode(128 + SIGSEGV), "");
    const std::string report = OnlyReport();
    const std::string file = Reports().empty() ? "" : Reports()[0].filename().string();
    const std::string pid = file.substr(file.rfind('-') + 1, file.size() - file.rfind('-') - 5);
    EXPECT_NE(pid, std::to_string(getpid()));
    EXPECT_EQ(report.rfind("Rowdy Vanguard crash report\n", 0), 0u) << report;
    for (const std::string& part : {"Process " + pid + " thread ", std::string("signal SIGSEGV (code 1) address 0x10\n"),
                                    std::string("Registers:\n  rip 0x"), std::string("\nBacktrace:\n"),
                                    std::string("\nStack: 0x"), std::string("\nThreads: "), std::string("\nMaps:\n"),
                                    std::string("crash_dump_tests\n"), std::string("\nEnd of report\n")})
        EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;
}

TEST_F(CrashDumpTest, AbortIsReportedAsSigabrt)
{
    EXPECT_EXIT((InstallGameHook(), std::abort()), testing::ExitedWithCode(128 + SIGABRT), "");
    const std::string report = OnlyReport();
    EXPECT_NE(report.find(" signal SIGABRT "), std::string::npos) << report;
    EXPECT_NE(report.find("End of report"), std::string::npos) << report;
}

TEST_F(CrashDumpTest, FaultOnAnEngineThreadNamesThatThread)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "faults on other threads are not handled under AddressSanitizer";
#endif
    // The faulting thread leaves its id beside the report folder before it faults.
    const std::string idFile = folder + ".thread";
    const auto crashOnThread = [&idFile] {
        InstallGameHook();
        platform::Thread thread([&idFile] {
            std::ofstream(idFile) << platform::CurrentThreadId() << "\n";
            WriteToLowAddress();
        });
        thread.Join();
    };
    EXPECT_EXIT(crashOnThread(), testing::ExitedWithCode(128 + SIGSEGV), "");
    std::string threadId;
    std::ifstream(idFile) >> threadId;
    std::filesystem::remove(idFile);
    ASSERT_FALSE(threadId.empty());
    const std::string report = OnlyReport();
    EXPECT_NE(report.find(" thread " + threadId + " signal SIGSEGV"), std::string::npos) << threadId << "\n" << report;
    const std::string file = Reports().empty() ? "" : Reports()[0].filename().string();
    EXPECT_EQ(file.find("-" + threadId + ".txt"), std::string::npos) << "the name carries the process id";
}

TEST_F(CrashDumpTest, SecondThreadFaultingDuringTheReportLeavesItComplete)
{
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer a fault on a thread other than the main one ends the process by the
    // signal before the crash handler runs, with or without this report.
    GTEST_SKIP() << "faults on other threads are not handled under AddressSanitizer";
#endif
    // The second thread faults as soon as the first one's report file exists, while it is written.
    const std::string reports = folder;
    const auto crashBoth = [&reports] {
        InstallGameHook();
        platform::Thread second([&reports] {
            while (std::filesystem::is_empty(reports)) {
            }
            WriteToLowAddress();
        });
        platform::Thread first(WriteToLowAddress);
        first.Join();
        second.Join();
    };
    EXPECT_EXIT(crashBoth(), testing::ExitedWithCode(128 + SIGSEGV), "");
    const std::string report = OnlyReport();
    EXPECT_NE(report.find("End of report\n"), std::string::npos) << report;
}

TEST_F(CrashDumpTest, UnwritableFolderLeavesNoneSaysSoAndStillExits)
{
    std::filesystem::remove_all(folder);
    const std::string missing = folder;
    EXPECT_EXIT((CrashDump::SetCrashDumpFolder(missing.c_str()), InstallGameHook(), WriteToLowAddress()),
                testing::ExitedWithCode(128 + SIGSEGV), "Crash report not written: cannot create " + missing + "/GAME_CRASH-");
    EXPECT_FALSE(std::filesystem::exists(missing));
    std::filesystem::create_directory(folder);
}

} // namespace
