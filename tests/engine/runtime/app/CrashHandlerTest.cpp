/*
 * Checks what a process does when it crashes. Most cases run in a death-test child, which installs
 * the handler, sets its options and then faults, aborts or raises a signal, while the parent
 * matches the exit code and the text on standard error. The expected code is 128 plus the signal
 * number, for example 134 for SIGABRT (6). Because the handler is process-wide state, changes to
 * it are made inside the child and do not reach later tests.
 */
#include "engine/runtime/app/CrashHandler.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

using Tessaly::CrashHandler;

namespace {

// Writes to an address in the unmapped first page to raise a real SIGSEGV. The volatile qualifiers
// keep the compiler from reasoning about the address or dropping the store.
void Fault()
{
    volatile uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}

// Writes to standard error because that is the stream a death test matches. Returning true does
// not keep the process alive: the tests still expect 128 plus the signal as the exit code.
bool MarkingHandler(const Tessaly::CrashInfo&, int reserved)
{
    char text[64];
    std::snprintf(text, sizeof(text), "thread handler ran (%d)\n", reserved);
    platform::WriteText(STDERR_FILENO, text);
    return true;
}

// Recurses until the stack runs out.
__attribute__((noinline)) int Recurse(int depth)
{
    // Depth starts at 0 and only grows, so this branch is not what ends the recursion.
    if (depth < 0)
        return 0;
    // Each call takes at least 1 KiB, so an 8 MiB stack is gone within 8192 calls. Reading
    // frame[0] after the inner call keeps it from becoming a tail call that reuses the frame.
    volatile char frame[1024];
    frame[0] = char(depth);
    return Recurse(depth + 1) + frame[0];
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// The handler the program starts with takes the fatal signals, except in a program built with a
// sanitizer that reports faults: there they stay with the sanitizer.
TEST(CrashHandler, TheStartupHandlerLeavesTheSignalsToASanitizer)
{
    CrashHandler::Instance();
    EXPECT_EQ(platform::CrashSignalsInstalled(), !platform::SanitizerReportsFaults());
}

TEST(CrashHandlerDeathTest, UnderASanitizerAFaultIsTheSanitizersToReport)
{
    if (!platform::SanitizerReportsFaults())
        GTEST_SKIP() << "built without a sanitizer that reports faults";
    EXPECT_DEATH(
        {
            CrashHandler::Instance();
            Fault();
        },
        "Sanitizer: SEGV on unknown address");
}

TEST(CrashHandlerDeathTest, FaultWritesReportAndExitsNonZero)
{
    // The child writes the report and the parent reads it, so the path is fixed before the child
    // starts. A report left by an earlier run is removed, or it could satisfy the checks below.
    std::string report = ::testing::TempDir() + "crash-report.txt";
    std::remove(report.c_str());
    EXPECT_EXIT(
        {
            CrashHandler::Instance().Install();
            CrashHandler::Instance().SetReportPath(report);
            Fault();
        },
        ::testing::ExitedWithCode(128 + SIGSEGV), "The thread [0-9]+ crashed.*\n.*SIGSEGV");
    std::string text = ReadFile(report);
    EXPECT_NE(text.find("stopped by SIGSEGV"), std::string::npos) << text;
    EXPECT_NE(text.find("Backtrace:"), std::string::npos);
}

TEST(CrashHandlerDeathTest, ThreadHandlerReplacesDefaultOnItsThreadOnly)
{
    EXPECT_EXIT(
        {
            CrashHandler::Instance().Install();
            CrashHandler::Instance().SetThreadHandler(&MarkingHandler);
            std::abort();
        },
        ::testing::ExitedWithCode(128 + SIGABRT), "thread handler ran \\(0\\)");
    // The handler is set on the thread that joins, but the fault happens on the worker, which has
    // none of its own and so gets the default report.
    EXPECT_EXIT(
        {
            CrashHandler::Instance().Install();
            CrashHandler::Instance().SetThreadHandler(&MarkingHandler);
            std::thread worker(Fault);
            worker.join();
        },
        ::testing::ExitedWithCode(128 + SIGSEGV), "The thread [0-9]+ crashed");
}

TEST(CrashHandlerDeathTest, DefaultHandlerCanBeReplaced)
{
    EXPECT_EQ(CrashHandler::Instance().GetDefaultHandler(), &CrashHandler::DefaultHandler);
    EXPECT_EXIT(
        {
            CrashHandler::Instance().Install();
            CrashHandler::Instance().SetDefaultHandler(&MarkingHandler);
            std::raise(SIGFPE);
        },
        ::testing::ExitedWithCode(128 + SIGFPE), "thread handler ran");
}

TEST(CrashHandlerDeathTest, StackOverflowOnAnEngineThreadIsReported)
{
    EXPECT_EXIT(
        {
            CrashHandler::Instance().Install();
            platform::Thread worker([] { Recurse(0); });
            worker.Join();
        },
        ::testing::ExitedWithCode(128 + SIGSEGV), "The thread [0-9]+ crashed.*\n.*stopped by SIGSEGV");
}
