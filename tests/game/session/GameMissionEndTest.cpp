// The end of a mission and quitting to the main menu in the game session: the event the host
// sends, the ultra camera path dropped, the main menu's page, the lobby's description and the
// disconnect; and the user record the session reads at its start and writes at its end.
#include "GameSessionFixture.h"

#include "game/screens/GUIMainMenu.h"
#include "game/screens/LocalisedTexts.h"
#include "game/session/SurvivalHUDSource.h"
#include "game/world/CameraPath.h"

namespace {

constexpr int32_t kNoStat = -1;

class MissionEnd : public GameSession {
protected:
    // Nine cooperative maps (three episodes of three missions), then play.
    void Play()
    {
        ASSERT_TRUE(StartScriptRan());
        Run("local maps = Struct() for i = 1, 9 do maps[2 * i - 1] = 'map' .. i maps[2 * i] = 'C' end "
            "gGame.SetMapList(maps)");
        ASSERT_EQ(game->GetMapList().size(), 9u);
        game->ChangeState(GS_GAME);
        Frame(1.0 / 60.0);
    }
    // The session plays a network game as host or client, or an offline one.
    void SetRole(int32_t gameType, bool host, bool connected)
    {
        Peer().SetRole(host, connected);
        game->GameType = gameType;
    }
    // The ultra camera node plays a path of a character named "hero".
    CameraPathInstance* RunUltraPath()
    {
        owner_ = GetPlugin<Character>();
        owner_->SetName("hero");
        owner_->CreatureType = 96;
        path_ = std::make_unique<CameraPath>();
        EXPECT_TRUE(CameraPath::ReadCameraPath(*path_, "Fps=10\ncam_pos=[0,0,0]\ncam_pos=[1,0,0]\n"));
        CameraPathInstance* instance = CameraPath::CreateCameraPathInstance(path_.get(), nullptr);
        EXPECT_TRUE(game->SetUltraCameraPath(owner_, instance));
        return instance;
    }
    void TearDown() override
    {
        if (owner_)
            owner_->Delete();
        GameSession::TearDown();
    }
    static NetworkManager& Network() { return *NetworkManager::Instance(); }
    static AchievementsManager& Achievements() { return *AchievementsManager::Instance(); }
    // The game events 7 the peer received since the last look, by argument.
    static std::vector<uint64_t> MissionOverEvents()
    {
        std::vector<uint64_t> arguments;
        for (const TestSupport::NetworkPeer::Event& event : Peer().ReceivedEvents())
            if (event.kind == NetworkManager::MISSION_END)
                arguments.push_back(event.argument);
        return arguments;
    }
    // Lines of the host's lobby description logged since the capture began.
    static int32_t DescriptionUpdates(const TestSupport::LogCapture& log) { return log.CountContaining("New desc: "); }
    // The page the main menu was asked for last.
    int32_t AskedPage() const { return game->GetGUI()->GetMainMenu()->GetNextState(); }

    Character* owner_ = nullptr;
    std::unique_ptr<CameraPath> path_;
};

} // namespace

TEST_F(MissionEnd, TheMissionEndsOnTheMissionEndPageOrAfterTheCampaignOnTheEnding)
{
    struct Case {
        const char* what;
        int32_t gameType;
        bool host;
        bool connected;
        int32_t mode;
        int32_t mapIndex;
        int32_t campaignStat;  // kNoStat: no integer statistic of that name
        bool won;
        std::vector<uint64_t> events;
        int32_t page;
    } cases[] = {
        {"offline loss", GAME_OFFLINE, false, false, GM_COOPERATIVE, 0, kNoStat, false, {}, MMS_MISSION_END},
        {"host's win", GAME_NETWORK, true, false, GM_COOPERATIVE, 4, kNoStat, true, {1}, MMS_MISSION_END},
        {"host's loss", GAME_NETWORK, true, false, GM_COOPERATIVE, 4, kNoStat, false, {0}, MMS_MISSION_END},
        {"a client sends nothing", GAME_NETWORK, false, true, GM_COOPERATIVE, 8, kNoStat, true, {}, MMS_ENDING},
        {"last map, no statistic", GAME_OFFLINE, false, false, GM_COOPERATIVE, 8, kNoStat, true, {}, MMS_ENDING},
        {"last map, all nine", GAME_OFFLINE, false, false, GM_COOPERATIVE, 8, 0x1FF, true, {}, MMS_ENDING},
        {"last map, eight of nine", GAME_OFFLINE, false, false, GM_COOPERATIVE, 8, 0x0FF, true, {}, MMS_MISSION_END},
        {"last map, all nine and more", GAME_OFFLINE, false, false, GM_COOPERATIVE, 8, int32_t(0x80000FFFu), true, {},
         MMS_ENDING},
        {"last map lost still ends it", GAME_OFFLINE, false, false, GM_COOPERATIVE, 8, 0x1FF, false, {}, MMS_ENDING},
        {"end of episode 1", GAME_OFFLINE, false, false, GM_COOPERATIVE, 5, 0x1FF, true, {}, MMS_MISSION_END},
        {"first of episode 2", GAME_OFFLINE, false, false, GM_COOPERATIVE, 6, 0x1FF, true, {}, MMS_MISSION_END},
        {"not cooperative", GAME_OFFLINE, false, false, GM_SURVIVAL, 8, 0x1FF, true, {}, MMS_MISSION_END},
    };
    Play();
    for (const Case& c : cases) {
        game->ChangeState(GS_GAME);
        SetRole(c.gameType, c.host, c.connected);
        game->GameMode = c.mode;
        game->SetCurrentMapIndex(c.mapIndex);
        // A statistic of another Type is no campaign progress.
        AchievementResource* progress = Achievements().FindAchievement("Stat/Progress/Campaign");
        ASSERT_NE(progress, nullptr);
        progress->Type = c.campaignStat == kNoStat ? AchievementResource::FLOAT_STAT : AchievementResource::INT_STAT;
        progress->IntStat = c.campaignStat == kNoStat ? 0 : c.campaignStat;
        CameraPathInstance* instance = RunUltraPath();
        UltraCameraNode* node = game->GetUltraCameraNode();
        ASSERT_EQ(node->owner.GetName(), EngineString("hero")) << c.what;
        const int32_t disconnects = Network().GetDisconnectCount();
        game->GetGUI()->GetMainMenu()->ShowPage(MMS_NONE);
        TestSupport::LogCapture log;
        game->EndMission(c.won);
        EXPECT_EQ(game->GetState(), GS_MENU) << c.what;
        EXPECT_EQ(MissionOverEvents(), c.events) << c.what;
        EXPECT_EQ(node->instance, nullptr) << c.what;
        EXPECT_EQ(CameraPath::FindInstance(instance->id), nullptr) << c.what;
        EXPECT_EQ(node->owner.GetTarget(), nullptr) << c.what;
        EXPECT_EQ(node->owner.GetName().Length(), 0u) << c.what;
        // The menu state asks for the intro page; the page asked for next replaces it.
        EXPECT_EQ(AskedPage(), c.page) << c.what;
        // Only a host has a lobby to describe.
        EXPECT_EQ(DescriptionUpdates(log), c.host ? 1 : 0) << c.what;
        EXPECT_EQ(Network().GetDisconnectCount(), disconnects) << c.what;
        owner_->Delete();
        owner_ = nullptr;
    }
}

TEST_F(MissionEnd, QuittingDisconnectsAClientToTheMainPageAndTakesOthersToTheMissionEndPage)
{
    struct Case {
        const char* what;
        int32_t gameType;
        bool host;
        bool connected;
        std::vector<uint64_t> events;
        int32_t disconnects;
        int32_t page;
    } cases[] = {
        {"offline", GAME_OFFLINE, false, false, {}, 0, MMS_MISSION_END},
        {"host", GAME_NETWORK, true, false, {0}, 0, MMS_MISSION_END},
        {"client", GAME_NETWORK, false, true, {}, 1, MMS_MENU},
    };
    Play();
    for (const Case& c : cases) {
        game->ChangeState(GS_GAME);
        SetRole(c.gameType, c.host, c.connected);
        const int32_t disconnects = Network().GetDisconnectCount();
        game->GetGUI()->GetMainMenu()->ShowPage(MMS_NONE);
        TestSupport::LogCapture log;
        game->QuitToMainMenu();
        EXPECT_EQ(game->GetState(), GS_MENU) << c.what;
        EXPECT_EQ(MissionOverEvents(), c.events) << c.what;
        EXPECT_EQ(Network().GetDisconnectCount() - disconnects, c.disconnects) << c.what;
        EXPECT_FALSE(Network().IsConnected()) << c.what;
        // The menu state asks for the intro page; the page asked for next replaces it.
        EXPECT_EQ(AskedPage(), c.page) << c.what;
        EXPECT_EQ(DescriptionUpdates(log), c.host ? 1 : 0) << c.what;
    }
}

// A survival run's end, lost or quit, notes the director's waves survived for the mission end page;
// another mode's end notes none.
TEST_F(MissionEnd, TheEndOfASurvivalRunNotesTheWavesSurvived)
{
    struct ThreeWaves : ISurvivalHUDSource {
        std::string GetSurvivalText() const override { return "Hold out"; }
        float GetTimeLimit() const override { return 0.0f; }
        float GetElapsedTime() const override { return 0.0f; }
        uint32_t GetWavesSurvived() const override { return 3; }
    } director;
    const struct {
        int32_t mode;
        bool quit;
        uint32_t waves;
    } cases[] = {
        {GM_SURVIVAL, false, 3}, {GM_TIMED_SURVIVAL, true, 3}, {GM_COOPERATIVE, false, 0}, {GM_COOPERATIVE, true, 0},
    };
    Play();
    game->SetSurvivalHUDSource(&director);
    for (const auto& c : cases) {
        game->ChangeState(GS_GAME);
        game->GameMode = c.mode;
        if (c.quit)
            game->QuitToMainMenu();
        else
            game->EndMission(false);
        EXPECT_EQ(game->GetWavesSurvived(), c.waves) << c.mode << " " << c.quit;
    }
    game->SetSurvivalHUDSource(nullptr);
}

TEST_F(MissionEnd, InTheMenuNeitherEndingNorQuittingDoesAnything)
{
    Play();
    game->ChangeState(GS_MENU);
    SetRole(GAME_NETWORK, true, false);
    CameraPathInstance* instance = RunUltraPath();
    const int32_t asked = AskedPage();
    const int32_t disconnects = Network().GetDisconnectCount();
    const std::vector<GUIBase*> screens = game->GetGUI()->GetRoot()->GetChildren();
    TestSupport::LogCapture log;
    game->EndMission(true);
    game->QuitToMainMenu();
    EXPECT_TRUE(Peer().Received().empty());
    EXPECT_EQ(AskedPage(), asked);
    EXPECT_EQ(game->GetGUI()->GetRoot()->GetChildren(), screens);
    EXPECT_EQ(DescriptionUpdates(log), 0);
    EXPECT_EQ(Network().GetDisconnectCount(), disconnects);
    EXPECT_TRUE(Network().IsHost());
    EXPECT_EQ(game->GetUltraCameraNode()->instance, instance);
}

// The host's lobby describes the mission just ended: its mode, campaign, mission and difficulty,
// and, as the mission-end page is not yet up, to wait.
TEST_F(MissionEnd, TheHostsLobbyDescribesTheEndedMission)
{
    Play();
    game->ChangeState(GS_GAME);
    SetRole(GAME_NETWORK, true, false);
    game->GameMode = GM_COOPERATIVE;
    game->SetCurrentMapIndex(4);
    game->GameDifficulty = DIFF_INSANE;
    game->GetGUI()->GetMainMenu()->ShowPage(MMS_NONE);
    game->EndMission(true);
    EXPECT_EQ(AskedPage(), MMS_MISSION_END);
    ASSERT_TRUE(Peer().Pump([] { return Peer().LobbyData("ddiff") == "Insane"; }));
    EXPECT_EQ(Peer().LobbyData("dmode"), "Campaign");
    EXPECT_EQ(Peer().LobbyData("dcamp"), "TheCemetery");
    EXPECT_EQ(Peer().LobbyData("depi"), GetMapName(4));
    EXPECT_NE(Peer().LobbyData("depi"), "");
    EXPECT_EQ(Peer().LobbyData("davail"), "Wait");
}

TEST_F(MissionEnd, TheStateTickEndsARequestedMissionOnce)
{
    Play();
    SetRole(GAME_NETWORK, true, false);
    game->RequestMissionEnd(false);
    game->RequestMissionEnd(true);
    Frame(1.0 / 60.0);
    EXPECT_EQ(game->GetState(), GS_MENU);
    EXPECT_FALSE(game->IsMissionEndRequested());
    Frame(1.0 / 60.0);
    EXPECT_EQ(MissionOverEvents(), std::vector<uint64_t>{1});
    // The mission-end page replaces the menu state's intro request.
    EXPECT_EQ(AskedPage(), MMS_MISSION_END);
}

namespace {

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The session over a settings folder that holds a user record, or none.
class UserRecordSession : public GameSession {
protected:
    virtual const char* StoredRecord() const { return nullptr; }
    void WriteSettings(const std::string& folder) override
    {
        if (!StoredRecord())
            return;
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "userdata.txt", std::ios::binary) << StoredRecord();
    }
    void AfterShutdown(const std::string& folder) override
    {
        written_ = ReadWholeFile(folder + "userdata.txt");
        leftTemporary_ = std::filesystem::exists(folder + "userdata_tmp.txt");
        CheckWritten();
    }
    // The checks of what the session wrote at its end.
    virtual void CheckWritten() {}

    // Installed before the session starts.
    TestSupport::LogCapture log_;
    std::string written_;
    bool leftTemporary_ = true;
};

class StoredUserRecord : public UserRecordSession {
protected:
    const char* StoredRecord() const override { return "Name=Someone\nScore=1200"; }
    void CheckWritten() override
    {
        EXPECT_EQ(written_, "Name=\nScore=1200") << "the score read back, the name never";
        EXPECT_FALSE(leftTemporary_);
    }
};

class FreshUserRecord : public UserRecordSession {
protected:
    void CheckWritten() override
    {
        EXPECT_EQ(written_, "Name=\nScore=0");
        EXPECT_FALSE(leftTemporary_);
    }
};

} // namespace

TEST_F(StoredUserRecord, TheStartReadsTheScoreOfTheFileAndTheEndWritesTheRecordBack)
{
    EXPECT_EQ(game->GetUserRecord().Score, 1200);
    EXPECT_EQ(game->GetUserRecord().Name, "");
}

TEST_F(FreshUserRecord, AFreshFolderGivesScoreZeroWithoutAnErrorAndTheEndWritesTheFile)
{
    EXPECT_EQ(game->GetUserRecord().Score, 0);
    EXPECT_FALSE(std::filesystem::exists(dataHome_ + "/Vyx/userdata.txt"));
    EXPECT_FALSE(log_.Has("userdata")) << "a missing file is no error";
}
