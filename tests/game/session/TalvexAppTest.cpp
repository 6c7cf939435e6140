// The game's application on its own: the full-screen size rule, the window's title, icon and frame,
// the at-exit callbacks and the default crash hook.
#include "engine/runtime/app/CrashHandler.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/session/CrashDump.h"
#include "game/session/TalvexApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace Tessaly;

namespace {

using Size = std::pair<int32_t, int32_t>;

// Drives the application inside a small plugin tree: SetUp() registers it under a fresh root,
// builds the type table and takes the root through PreInit() and Start(), and TearDown()
// uninitialises the root before deleting it. Tests that need later stages, such as the window or
// the stop, make those calls on the root themselves. The size rule is static, so its test runs
// without the fixture.
class TalvexAppTest : public testing::Test {
protected:
    void SetUp() override
    {
        root = new Plugins();
        app = RegisterPlugin<TalvexApp>(root);
        BuildTypeCompatibilityTable();
        root->PreInit();
        root->Start();
    }
    void TearDown() override
    {
        root->Uninit();
        root->Delete();
    }

    Plugins* root = nullptr;
    TalvexApp* app = nullptr;
};

// Logs its name when run and "~" plus its name when destroyed, so one log shows both the call
// order and the moment each callback is deleted.
class Recorded : public TalvexApp::IAtExit {
public:
    Recorded(std::vector<std::string>& log, const char* name) : log_(log), name_(name) {}
    ~Recorded() override { log_.push_back(std::string("~") + name_); }
    void Run() override { log_.push_back(name_); }

private:
    std::vector<std::string>& log_;
    const char* name_;
};

} // namespace

TEST(TalvexAppSize, FullScreenTakesTheSettingsSizeOnlyWhenTheDisplayHasThatMode)
{
    const std::vector<Size> modes = {{1280, 720}, {1920, 1080}, {2560, 1440}};
    const Size desktop{2560, 1440};
    struct Case {
        Size wanted;
        std::vector<Size> modes;
        Size expected;
    };
    const Case cases[] = {
        {{1920, 1080}, modes, {1920, 1080}},
        {{1920, 1200}, modes, desktop},
        {{1920, 1080}, {}, desktop},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TalvexApp::ChooseFullscreenSize(c.wanted.first, c.wanted.second, c.modes, desktop), c.expected);
}

TEST_F(TalvexAppTest, TakesTheApplicationsPlaceWithTheGamesWindow)
{
    EXPECT_EQ(Application::Instance(), app);
    EXPECT_EQ(PluginNode::FindChild(root, "Application"), app);
    EXPECT_EQ(app->GetPriority(), 10);
    EXPECT_STREQ(app->GetWindowTitle(), "Rowdy Vanguard");
    const platform::WindowIcon* icon = app->GetIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    // Row 16, column 16 of the 32-wide icon is index 528; the shift leaves the top byte, the
    // alpha.
    EXPECT_NE(icon->pixels[16 * 32 + 16] >> 24, 0u);  // opaque in the middle
    EXPECT_EQ(icon->pixels[0] >> 24, 0u);             // transparent in the corner
    // Windowed: the engine application's answer, whatever the settings say.
    int32_t width = 0;
    int32_t height = 0;
    app->GetClientSize(width, height);
    EXPECT_EQ(Size(width, height), Size(800, 600));
    root->onAllPluginsInit();
    ASSERT_NE(app->GetWindow(), nullptr);
    EXPECT_EQ(CrashHandler::Instance().GetDefaultHandler(), &TalvexApp::OnCrash);
    CrashHandler::Instance().SetDefaultHandler(&CrashHandler::DefaultHandler);
    // mkdtemp() replaces the X's in place, so this must be a writable array; afterwards it holds
    // the real folder name.
    char reports[] = "/tmp/tessaly-crash-hook-XXXXXX";
    ASSERT_NE(mkdtemp(reports), nullptr);
    CrashDump::SetCrashDumpFolder(reports);
    EXPECT_FALSE(TalvexApp::OnCrash(CrashInfo{}, 0));
    std::filesystem::remove_all(reports);
}

TEST_F(TalvexAppTest, AtExitCallbacksRunOnceEachInOrderAtStop)
{
    std::vector<std::string> log;
    app->AddAtExit(new Recorded(log, "roads"));
    app->AddAtExit(new Recorded(log, "decals"));
    app->AddAtExit(nullptr);
    EXPECT_EQ(app->AtExitCount(), 2u);
    // Stops here, not in TearDown(): the log is a local that is gone by then, and the callbacks'
    // destructors write to it.
    root->Stop();
    // Deleting only after all had run would give roads, decals, ~roads, ~decals instead.
    EXPECT_EQ(log, (std::vector<std::string>{"roads", "~roads", "decals", "~decals"}));
    root->Stop();
    EXPECT_EQ(log.size(), 4u);
}
