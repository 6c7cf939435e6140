// The online notice of the main menu in the game session, drawn on the recording device at 1280 x
// 720: a service that turns the program's sign-in down asking to try again (it is full) leaves online
// play waiting, and the main page says so at its foot while the menus go on; once the service takes
// the sign-in, online play starts without a restart and the notice goes.
#include "HUDFixture.h"

#include "game/online/NetworkManager.h"
#include "game/screens/GUIMainMenu.h"
#include "platform/online/Client.h"
#include "platform/online/Service.h"
#include "tests/support/TestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace HUDTest;

namespace {

class OnlineNotice : public HUDSession {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tessaly-notice-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        state_ = pattern;
        Online::Service::Limits limits;
        limits.connections = 1;
        service_ = std::make_unique<Online::Service>(state_.string(), limits);
        std::string error;
        ASSERT_TRUE(service_->Start(0, error)) << error;
        ASSERT_EQ(holder_.Init("127.0.0.1", service_->Port(), "holder", error), Online::Client::InitResult::SignedIn)
            << error;
        online_.Set("TESSALY_ONLINE", "127.0.0.1:" + std::to_string(service_->Port()));
        online_.Set("TESSALY_ONLINE_USER", "host");
        HUDSession::SetUp();
        SetBackBufferSize(&screen);
        PlaceRoot(1280, 720);
        menu = game->GetGUI()->GetMainMenu();
        Point(-100.0f, -100.0f);
        game->GetGUI()->ShowScreensForState(GS_MENU);
        ASSERT_TRUE(FramesUntil([this] { return menu->GetState() == MMS_MENU; }, kFrame));
    }
    void TearDown() override
    {
        SetBackBufferSize(nullptr);
        HUDSession::TearDown();
        online_.Restore();
        holder_.Shutdown();
        service_->Stop();
        std::filesystem::remove_all(state_);
    }
    // The notice drawn in the last frame: its lines, centred on the screen below the pages.
    bool NoticeDrawn()
    {
        Clear();
        Frame(kFrame);
        for (const DrawnText& text : g_texts)
            if (text.text.find("Online play waits for the online service") != std::string::npos)
                return text.y > 720.0f * 0.8f && text.y < 720.0f;
        return false;
    }

    std::filesystem::path state_;
    std::unique_ptr<Online::Service> service_;
    Online::Client holder_;
    TestSupport::ScopedVariable online_;
    MenuTest::FixedBackBuffer screen{1280, 720};
    GUIMainMenu* menu = nullptr;
};

} // namespace

TEST_F(OnlineNotice, TheMainPageSaysOnlinePlayWaitsUntilTheServiceTakesTheSignIn)
{
    NetworkManager* network = NetworkManager::Instance();
    ASSERT_NE(network, nullptr);
    EXPECT_TRUE(network->IsSignInWaiting());
    EXPECT_FALSE(network->IsSteamReady());
    EXPECT_TRUE(NoticeDrawn());
    holder_.Shutdown();
    ASSERT_TRUE(FramesUntil([network] { return network->IsSteamReady(); }, kFrame));
    EXPECT_EQ(menu->GetState(), MMS_MENU);
    EXPECT_FALSE(NoticeDrawn());
}
