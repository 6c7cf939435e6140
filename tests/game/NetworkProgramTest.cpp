// Two programs on the loopback address through one online service: a host runs net_host.script and
// a guest joins its lobby by "+connect_lobby"; the guest talks (its capture fed a tone through
// SDL's disk driver) and the host plays it into OpenAL Soft's wave writer; the two play the mission
// sample level together (and the host plays on when the guest quits); and a program without a
// service plays offline.
#include "ProgramRun.h"
#include "WaveLevels.h"
#include "tests/support/OnlineService.h"
#include "tests/support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kJoinSeconds = 300;
// Game time is not what bounds a run here (each wait is bounded in real time): a host waits in the
// menu for its guest for as many frames as the machine runs meanwhile.
constexpr int kPlayFrameLimit = 1000000;

std::vector<std::pair<std::string, std::string>> OnlineAs(uint16_t port, const char* user,
                                                          const std::string& host = "127.0.0.1")
{
    return {{"TESSALY_ONLINE", host + ":" + std::to_string(port)}, {"TESSALY_ONLINE_USER", user}};
}

bool EndedCleanly(const ProgramRun::Result& run)
{
    return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}

// The lobby a host holds once its main page has appeared: the last one it wrote (the main page's
// first entry keeps a session a script started before it, and the script hosts again only when it
// is no longer the host); empty when none came.
std::string HostedLobby(ProgramRun::Running& host)
{
    const std::regex lobbyLine("lobby ([0-9]+)\n");
    const std::string mainPage = "Main menu page MMS_MENU";
    std::string lobby;
    const bool hosted = ProgramRun::WaitFor(host, [&](const std::string& log) {
        if (log.find(mainPage) == std::string::npos)
            return false;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), lobbyLine); it != std::sregex_iterator(); ++it)
            lobby = (*it)[1].str();
        return !lobby.empty();
    }, kJoinSeconds);
    return hosted ? lobby : std::string();
}

// Waits until the program's log holds `line` at or after `from`.
bool WaitForLine(ProgramRun::Running& running, const std::string& line, std::size_t from = 0)
{
    return ProgramRun::WaitFor(
        running, [&](const std::string& log) { return log.find(line, from) != std::string::npos; }, kJoinSeconds);
}

} // namespace

TEST(NetworkProgram, AGuestJoinsTheHostsLobbyByItsCommandLine)
{
    TestSupport::OnlineService service(ONLINESERVICE_PATH);
    ASSERT_NE(service.Port(), 0) << service.FirstLine();
    ProgramRun::Running host = ProgramRun::Start({"-nosound", "-exec", "net_host.script"}, "info",
                                                 OnlineAs(service.Port(), "host"));
    const std::string lobby = HostedLobby(host);
    ASSERT_FALSE(lobby.empty()) << ProgramRun::Finish(host, SIGINT).log;

    ProgramRun::Running guest = ProgramRun::Start({"-nosound", "+connect_lobby", lobby, "-exec", "net_guest.script"},
                                                  "info", OnlineAs(service.Port(), "guest"));
    const bool joined = WaitForLine(guest, "joined host\n");
    const bool seen = WaitForLine(host, "guest joined: guest\n");
    const ProgramRun::Result guestRun = ProgramRun::Finish(guest, SIGINT);
    const ProgramRun::Result hostRun = ProgramRun::Finish(host, SIGINT);
    EXPECT_TRUE(joined) << guestRun.log;
    EXPECT_TRUE(seen) << hostRun.log;
    EXPECT_NE(hostRun.log.find("Network: new connection from guest accepted."), std::string::npos) << hostRun.log;
    // The host's lobby describes its game (the sample's first map, in the menu).
    EXPECT_NE(hostRun.log.find("New desc: [mode 'Campaign' camp 'TheFarm' ep '"), std::string::npos) << hostRun.log;
    for (const ProgramRun::Result* run : {&hostRun, &guestRun}) {
        EXPECT_TRUE(EndedCleanly(*run)) << run->status << "\n" << run->log;
        EXPECT_EQ(run->log.find("ERROR"), std::string::npos) << run->log;
    }
}

TEST(NetworkProgram, TheGuestsVoicePlaysInTheHostsMix)
{
    char pattern[] = "/tmp/tessaly-program-voice-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string mix = folder + "/mix.wav", conf = folder + "/alsoft.conf", tone = folder + "/tone.raw";
    std::ofstream(conf) << "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\nhrtf = false\n"
                           "dither = false\noutput-limiter = false\n[wave]\nfile = "
                        << mix << "\n";
    ASSERT_TRUE(TestSupport::WriteRaw(tone, TestSupport::SineSamples(440.0, 2.5, 16000, 0.5)));
    // The host's player has the menu music off, and "-safe" shows no intro video (whose sound is a
    // tone too), so that the mix holds the voice alone.
    const std::string hostHome = folder + "/host";
    std::filesystem::create_directories(hostHome + "/Vyx");
    std::ofstream(hostHome + "/Vyx/config.xml")
        << "<Links>\n  <Link Name=\"gSoundManager.Volume[1]\" Val=\"0\" />\n</Links>\n<Attributes>\n</Attributes>\n";

    TestSupport::OnlineService service(ONLINESERVICE_PATH);
    ASSERT_NE(service.Port(), 0) << service.FirstLine();
    auto hostEnvironment = OnlineAs(service.Port(), "host");
    hostEnvironment.insert(hostEnvironment.end(), {{"ALSOFT_DRIVERS", "wave"}, {"ALSOFT_CONF", conf}});
    ProgramRun::Running host = ProgramRun::Start({"-safe", "-exec", "net_host_voice.script"}, "info", hostEnvironment, hostHome);
    const std::string lobby = HostedLobby(host);
    ASSERT_FALSE(lobby.empty()) << ProgramRun::Finish(host, SIGINT).log;

    auto guestEnvironment = OnlineAs(service.Port(), "guest");
    guestEnvironment.insert(guestEnvironment.end(), {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILEIN", tone}});
    ProgramRun::Running guest = ProgramRun::Start(
        {"-nosound", "+connect_lobby", lobby, "-exec", "net_guest_voice.script"}, "info", guestEnvironment);
    const bool talked = WaitForLine(guest, "talked\n");
    const bool silent = WaitForLine(host, "guest silent\n");
    const ProgramRun::Result guestRun = ProgramRun::Finish(guest, SIGINT);
    const ProgramRun::Result hostRun = ProgramRun::Finish(host, SIGINT);
    EXPECT_TRUE(talked) << guestRun.log;
    ASSERT_TRUE(silent) << hostRun.log;
    const std::size_t talking = hostRun.log.find("guest talking\n");
    EXPECT_LT(talking, hostRun.log.find("guest silent\n")) << hostRun.log;
    EXPECT_NE(hostRun.log.find("Voice: playing guest"), std::string::npos) << hostRun.log;
    for (const ProgramRun::Result* run : {&hostRun, &guestRun}) {
        EXPECT_TRUE(EndedCleanly(*run)) << run->status << "\n" << run->log;
        EXPECT_EQ(run->log.find("ERROR"), std::string::npos) << run->log;
    }

    SoundTool::Wave wave;
    std::string error;
    ASSERT_TRUE(SoundTool::ReadWave(mix, wave, error)) << error;
    // Gaps shorter than 300 ms join two runs: on a loaded machine either program may miss a few
    // frames, and the playback waits for 60 ms of voice again after running dry.
    const std::vector<SoundTool::Run> runs = SoundTool::NonSilentRuns(wave, 0.01, 300.0);
    ASSERT_FALSE(runs.empty()) << SoundTool::LevelsReport(wave);
    const SoundTool::Run longest =
        *std::max_element(runs.begin(), runs.end(), [](const auto& x, const auto& y) { return x.frames < y.frames; });
    EXPECT_GE(double(longest.frames) / wave.rate, 1.5) << SoundTool::LevelsReport(wave) << hostRun.log << guestRun.log;
    for (int channel = 0; channel < wave.channels; ++channel) {
        std::vector<float> samples;
        for (uint64_t frame = longest.first; frame < longest.first + longest.frames; ++frame)
            samples.push_back(wave.samples[frame * wave.channels + uint64_t(channel)]);
        double strongest = 0.0, strongestHz = 0.0;
        for (int hz = 200; hz <= 2000; hz += 10) {
            const double strength = TestSupport::ToneStrength(samples, hz, wave.rate);
            if (strength > strongest) {
                strongest = strength;
                strongestHz = hz;
            }
        }
        EXPECT_NEAR(strongestHz, 440.0, 10.0) << "channel " << channel;
        EXPECT_GT(TestSupport::Rms(samples), 0.1) << "channel " << channel;
    }
    std::filesystem::remove_all(folder);
}

namespace {

// A host running net_host_mission.script and a guest joining its lobby with
// net_guest_mission.script (or the pair a derived fixture names), each with a settings folder of
// its own, both reaching the service at clientHost (where the service listens as serviceArguments
// say: 127.0.0.1 by default).
class NetworkMission : public ::testing::Test {
protected:
    explicit NetworkMission(const std::vector<std::string>& serviceArguments = {},
                            const std::string& clientHost = "127.0.0.1")
        : clientHost_(clientHost), service_(ONLINESERVICE_PATH, serviceArguments)
    {
    }
    virtual const char* HostScript() const { return "net_host_mission.script"; }
    virtual const char* GuestScript() const { return "net_guest_mission.script"; }
    void SetUp() override
    {
        ASSERT_NE(service_.Port(), 0) << service_.FirstLine();
        for (std::string* home : {&hostHome_, &guestHome_}) {
            char pattern[] = "/tmp/tessaly-netplay-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            *home = pattern;
        }
        host = ProgramRun::Start({"-nosound", "-exec", HostScript()}, "info",
                                 OnlineAs(service_.Port(), "host", clientHost_), hostHome_, kPlayFrameLimit);
        const std::string lobby = HostedLobby(host);
        ASSERT_FALSE(lobby.empty()) << ProgramRun::Finish(host, SIGINT).log;
        guest = ProgramRun::Start({"-nosound", "+connect_lobby", lobby, "-exec", GuestScript()}, "info",
                                  OnlineAs(service_.Port(), "guest", clientHost_), guestHome_, kPlayFrameLimit);
    }
    void TearDown() override
    {
        ProgramRun::Finish(guest, SIGKILL);
        ProgramRun::Finish(host, SIGKILL);
        for (const std::string& home : {hostHome_, guestHome_})
            if (!home.empty())
                std::filesystem::remove_all(home);
    }
    // Each run ended by SIGINT with status 0 and no ERROR line, and left its user record in its own
    // settings folder.
    void ExpectCleanEnd(const ProgramRun::Result& run, const std::string& home)
    {
        EXPECT_TRUE(EndedCleanly(run)) << run.status << "\n" << run.log;
        EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
        EXPECT_TRUE(std::filesystem::is_regular_file(home + "/Vyx/userdata.txt")) << home << "\n" << run.log;
    }

    // Both play the mission to its win: the host starts it for both; the guest sees the host's
    // creatures (the same network ids) die as the host kills them, and the host's events reach it:
    // the pickup box the host disables goes off, the pickup takes the type the host gives it, a
    // creature's body heat rises as the host's fire heats it, and the guarded creature's radiation
    // runs on as the host refreshes it.
    void PlayToTheWin();

    ProgramRun::Running host;
    ProgramRun::Running guest;
    std::string hostHome_;
    std::string guestHome_;
    std::string clientHost_;
    TestSupport::OnlineService service_;
};

// The service listens on every address of the machine, and both programs reach it through a
// second loopback address, as programs on other machines reach it through the machine's address.
class NetworkMissionAcrossAddresses : public NetworkMission {
protected:
    NetworkMissionAcrossAddresses() : NetworkMission({"--listen", "0.0.0.0:0"}, "127.0.0.2") {}
};

// The same pair on the survival sample level with net_host_survival.script and
// net_guest_survival.script.
class NetworkSurvival : public NetworkMission {
protected:
    const char* HostScript() const override { return "net_host_survival.script"; }
    const char* GuestScript() const override { return "net_guest_survival.script"; }
};

// Each line is found in the run's log at or after the one before it.
void ExpectLinesInOrder(const ProgramRun::Result& run, const std::vector<std::string>& lines)
{
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = run.log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << run.log;
        at = found == std::string::npos ? at : found;
    }
}

// The text after "creature ids " up to the line's end; empty when the log has no such line.
std::string CreatureIds(const std::string& log)
{
    std::smatch ids;
    return std::regex_search(log, ids, std::regex("creature ids ([0-9 ]+)\n")) ? ids[1].str() : std::string();
}

} // namespace

void NetworkMission::PlayToTheWin()
{
    const bool guestWon = WaitForLine(guest, "mission won\n");
    const bool hostWon = WaitForLine(host, "mission won\n");
    const ProgramRun::Result guestRun = ProgramRun::Finish(guest, SIGINT);
    const ProgramRun::Result hostRun = ProgramRun::Finish(host, SIGINT);
    ASSERT_TRUE(guestWon && hostWon) << "guest:\n" << guestRun.log << "\nhost:\n" << hostRun.log;
    const std::pair<const ProgramRun::Result*, std::vector<std::string>> expected[] = {
        {&hostRun,
         {"|Pardock StartGame with 2 players", "|Pardock InitGameSend -> mission [map=3 | lvl=1]",
          "playing with 2 players\n", "box off\n", "pickup type 7 weapon 12\n", "torch heat rose\n",
          "irradiation refreshed\n", "pack down\n", "Info: YOU WIN!\n", "mission won\n"}},
        {&guestRun,
         {"|Pardock InitGameReceive -> mission [map=3 | lvl=1]", "playing as slot 1\n", "creatures 4\n",
          "box off\n", "pickup type 7 weapon 12\n", "torch heat rose\n", "irradiation refreshed\n",
          "pack gone\n", "mission won\n"}},
    };
    // The script writes it at its next look after the join, which the game start may precede.
    EXPECT_NE(guestRun.log.find("joined host\n"), std::string::npos) << guestRun.log;
    for (const auto& [run, lines] : expected)
        ExpectLinesInOrder(*run, lines);
    const std::string ids = CreatureIds(hostRun.log);
    EXPECT_FALSE(ids.empty()) << hostRun.log;
    EXPECT_EQ(CreatureIds(guestRun.log), ids) << guestRun.log;
    ExpectCleanEnd(hostRun, hostHome_);
    ExpectCleanEnd(guestRun, guestHome_);
}

// The host starts the mission for both, and both end it won.
TEST_F(NetworkMission, HostAndGuestPlayTheMissionToItsWin)
{
    PlayToTheWin();
}

// The same through an address other than 127.0.0.1, the service listening on all addresses.
TEST_F(NetworkMissionAcrossAddresses, HostAndGuestPlayTheMissionToItsWin)
{
    EXPECT_NE(service_.FirstLine().find("0.0.0.0:"), std::string::npos) << service_.FirstLine();
    PlayToTheWin();
}

// The guest quits in play: the host removes its record and empties its slot, then plays on to the
// mission's win.
TEST_F(NetworkMission, TheHostPlaysOnWhenTheGuestQuits)
{
    ASSERT_TRUE(WaitForLine(guest, "playing as slot 1\n")) << ProgramRun::Finish(guest, SIGINT).log;
    ASSERT_TRUE(WaitForLine(host, "playing with 2 players\n")) << ProgramRun::Finish(host, SIGINT).log;
    const std::size_t quit = ProgramRun::ReadAll(host.logPath).size();
    const ProgramRun::Result guestRun = ProgramRun::Finish(guest, SIGINT);
    ExpectCleanEnd(guestRun, guestHome_);
    const std::regex removal("RemoveClient \\[[0-9a-f]+\\]\n");
    const bool removed = ProgramRun::WaitFor(host, [&](const std::string& log) {
        return std::regex_search(log.substr(std::min(quit, log.size())), removal) &&
               log.find("Reset table board slot 1\n", quit) != std::string::npos;
    }, kJoinSeconds);
    const std::size_t after = ProgramRun::ReadAll(host.logPath).find("Reset table board slot 1\n", quit);
    const bool won = WaitForLine(host, "mission won\n", after == std::string::npos ? quit : after);
    const ProgramRun::Result hostRun = ProgramRun::Finish(host, SIGINT);
    EXPECT_TRUE(removed) << hostRun.log;
    EXPECT_TRUE(won) << hostRun.log;
    EXPECT_NE(hostRun.log.find("Info: YOU WIN!\n", quit), std::string::npos) << hostRun.log;
    ExpectCleanEnd(hostRun, hostHome_);
}

// The host runs the survival waves; the guest rebuilds each wave's title from the host's wave
// starts, and both end the run back in the menu; the host's score is on the service's survival
// leaderboard.
TEST_F(NetworkSurvival, TheGuestFollowsTheHostsWavesToTheEnd)
{
    const bool guestOver = WaitForLine(guest, "survival over\n");
    const bool hostOver = WaitForLine(host, "survival over\n");
    const ProgramRun::Result guestRun = ProgramRun::Finish(guest, SIGINT);
    const ProgramRun::Result hostRun = ProgramRun::Finish(host, SIGINT);
    ASSERT_TRUE(guestOver && hostOver) << "guest:\n" << guestRun.log << "\nhost:\n" << hostRun.log;
    const std::pair<const ProgramRun::Result*, std::vector<std::string>> expected[] = {
        {&hostRun,
         {"|Pardock InitGameSend -> survival [map=7 | lvl=1]", "playing with 2 players\n", "started: Wave 1\n",
          "started: Wave 2\n", "survival over\n"}},
        {&guestRun,
         {"|Pardock InitGameReceive -> survival [map=7 | lvl=1]", "started: Wave 1\n", "started: Wave 2\n",
          "survival over\n"}},
    };
    for (const auto& [run, lines] : expected)
        ExpectLinesInOrder(*run, lines);
    EXPECT_EQ(guestRun.log.find("started: Wave 3"), std::string::npos) << guestRun.log;
    // The host's row (each player's end uploads its own): its id as it started its server, and its
    // score (the script's kills score nothing).
    const std::string board = ProgramRun::ReadAll(service_.StateFolder() + "/leaderboards/survival_survival.txt");
    std::istringstream rows(board);
    uint64_t id = 0;
    int32_t score = -1;
    bool hostRow = false;
    while (!hostRow && rows >> std::hex >> id >> std::dec >> score) {
        std::ostringstream server;
        server << "Network: starting server on " << std::hex << id << ".";
        hostRow = hostRun.log.find(server.str()) != std::string::npos;
    }
    EXPECT_TRUE(hostRow) << board << hostRun.log;
    EXPECT_EQ(score, 0) << board;
    ExpectCleanEnd(hostRun, hostHome_);
    ExpectCleanEnd(guestRun, guestHome_);
}

TEST(NetworkProgram, WithoutAServiceOnlinePlayIsOffWithOneInfoLine)
{
    uint16_t closedPort = 0;
    {
        TestSupport::OnlineService service(ONLINESERVICE_PATH);
        closedPort = service.Port();
    }
    ASSERT_NE(closedPort, 0);
    for (const std::string& address : {std::string("off"), "127.0.0.1:" + std::to_string(closedPort)}) {
        const ProgramRun::Result run = ProgramRun::Run(
            {"-nosound"}, "info", [](const std::string& log) { return log.find("GS_MENU") != std::string::npos; },
            SIGINT, {{"TESSALY_ONLINE", address}});
        std::size_t lines = 0;
        for (std::size_t at = run.log.find("online play is off ("); at != std::string::npos;
             at = run.log.find("online play is off (", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << address << "\n" << run.log;
        EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << address << "\n" << run.log;
        EXPECT_TRUE(EndedCleanly(run)) << address;
    }
}
