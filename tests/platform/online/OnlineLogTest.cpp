// The online layer's log: lines go to the hook set, formatted and with their level, and the online
// tests' other lines reach the engine's log through the engine's hook (installed for the whole
// program here, as the game's network manager and the service program install it).
#include "engine/runtime/app/OnlineLogHook.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class EngineLogHook : public testing::Environment {
public:
    void SetUp() override { Tessaly::InstallOnlineLogHook(); }
};
testing::Environment* const g_engineLogHook = testing::AddGlobalTestEnvironment(new EngineLogHook);

std::vector<std::string> g_lines;
void Record(Online::LogLevel level, const char* text)
{
    g_lines.push_back(std::string(level == Online::LogLevel::Error ? "E " : "W ") + text);
}

TEST(OnlineLog, LinesGoToTheHookSetAndThroughTheEnginesHookToItsLog)
{
    g_lines.clear();
    Online::SetLogHook(&Record);
    Online::LogWarning("dropped %d of %s", 3, "x");
    Online::LogError("lost %s", "y");
    EXPECT_EQ(g_lines, (std::vector<std::string>{"W dropped 3 of x", "E lost y"}));
    {
        TestSupport::LogCapture log;
        Tessaly::InstallOnlineLogHook();
        Online::LogWarning("dropped %d", 4);
        Online::LogError("lost %s", "z");
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Warning: dropped 4", "ERROR: lost z"}));
    }
    EXPECT_EQ(g_lines.size(), 2u);
}

} // namespace
