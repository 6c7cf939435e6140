// Two programs on the loopback address through one online service: a host runs net_host.script and
// a guest joins its lobby by "+connect_lobby"; the guest talks (its capture fed a tone through
// SDL's disk driver) and the host plays it into OpenAL Soft's wave writer; and a program without a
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
#include <initializer_list>
#include <regex>
#include <string>

namespace {

constexpr int kJoinSeconds = 300;

std::vector<std::pair<std::string, std::string>> OnlineAs(uint16_t port, const char* user)
{
    return {{"TESSALY_ONLINE", "127.0.0.1:" + std::to_string(port)}, {"TESSALY_ONLINE_USER", user}};
}

bool EndedCleanly(const ProgramRun::Result& run)
{
    return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}

// Waits for the host's lobby once its main page has appeared (which leaves any earlier one).
bool WaitForLobby(ProgramRun::Running& host, std::string& lobbyId)
{
    const std::regex lobbyLine("lobby ([0-9]+)\n");
    const std::string mainPage = "Main menu page MMS_MENU";
    return ProgramRun::WaitFor(host, [&](const std::string& log) {
        const std::size_t at = log.find(mainPage);
        const std::string afterMainPage = at == std::string::npos ? std::string() : log.substr(at);
        std::smatch lobby;
        if (!std::regex_search(afterMainPage, lobby, lobbyLine))
            return false;
        lobbyId = lobby[1].str();
        return true;
    }, kJoinSeconds);
}

// Each program exited 0 on SIGINT without an ERROR line.
void ExpectCleanEnds(std::initializer_list<const ProgramRun::Result*> runs)
{
    for (const ProgramRun::Result* run : runs) {
        EXPECT_TRUE(EndedCleanly(*run)) << run->status << "\n" << run->log;
        EXPECT_EQ(run->log.find("ERROR"), std::string::npos) << run->log;
    }
}

bool LogHas(ProgramRun::Running& program, const std::string& text)
{
    return ProgramRun::WaitFor(
        program, [&](const std::string& log) { return log.find(text) != std::string::npos; }, kJoinSeconds);
}

} // namespace

TEST(NetworkProgram, AGuestJoinsTheHostsLobbyByItsCommandLine)
{
    TestSupport::OnlineService service(ONLINESERVICE_PATH);
    ASSERT_NE(service.Port(), 0) << service.FirstLine();
    ProgramRun::Running host = ProgramRun::Start({"-nosound", "-exec", "net_host.script"}, "info",
                                                 OnlineAs(service.Port(), "host"));
    std::string lobby;
    ASSERT_TRUE(WaitForLobby(host, lobby)) << ProgramRun::Finish(host, SIGINT).log;

    ProgramRun::Running guest =
        ProgramRun::Start({"-nosound", "+connect_lobby", lobby, "-exec", "net_guest.script"}, "info",
                          OnlineAs(service.Port(), "guest"));
    const bool joined = LogHas(guest, "joined host\n");
    const bool seen = LogHas(host, "guest joined: guest\n");
    const ProgramRun::Result guestRun = ProgramRun::Finish(guest, SIGINT);
    const ProgramRun::Result hostRun = ProgramRun::Finish(host, SIGINT);
    EXPECT_TRUE(joined) << guestRun.log;
    EXPECT_TRUE(seen) << hostRun.log;
    EXPECT_NE(hostRun.log.find("Network: new connection from guest accepted."), std::string::npos) << hostRun.log;
    // The host's lobby describes its game (the sample's first map, in the menu).
    EXPECT_NE(hostRun.log.find("New desc: [mode 'Campaign' camp 'TheFarm' ep '"), std::string::npos) << hostRun.log;
    ExpectCleanEnds({&hostRun, &guestRun});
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
    std::string lobby;
    ASSERT_TRUE(WaitForLobby(host, lobby)) << ProgramRun::Finish(host, SIGINT).log;

    auto guestEnvironment = OnlineAs(service.Port(), "guest");
    guestEnvironment.insert(guestEnvironment.end(), {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILEIN", tone}});
    ProgramRun::Running guest = ProgramRun::Start(
        {"-nosound", "+connect_lobby", lobby, "-exec", "net_guest_voice.script"}, "info", guestEnvironment);
    const bool talked = LogHas(guest, "talked\n");
    const bool silent = LogHas(host, "guest silent\n");
    const ProgramRun::Result guestRun = ProgramRun::Finish(guest, SIGINT);
    const ProgramRun::Result hostRun = ProgramRun::Finish(host, SIGINT);
    EXPECT_TRUE(talked) << guestRun.log;
    ASSERT_TRUE(silent) << hostRun.log;
    const std::size_t talking = hostRun.log.find("guest talking\n");
    EXPECT_LT(talking, hostRun.log.find("guest silent\n")) << hostRun.log;
    EXPECT_NE(hostRun.log.find("Voice: playing guest"), std::string::npos) << hostRun.log;
    ExpectCleanEnds({&hostRun, &guestRun});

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
