// Two programs on the loopback address through one online service: a host runs net_host.script and
// a guest joins its lobby by "+connect_lobby"; and a program without a service plays offline.
#include "ProgramRun.h"
#include "tests/support/OnlineService.h"

#include <gtest/gtest.h>

#include <csignal>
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

} // namespace

TEST(NetworkProgram, AGuestJoinsTheHostsLobbyByItsCommandLine)
{
    TestSupport::OnlineService service(ONLINESERVICE_PATH);
    ASSERT_NE(service.Port(), 0) << service.FirstLine();
    ProgramRun::Running host = ProgramRun::Start({"-nosound", "-exec", "net_host.script"}, "info",
                                                 OnlineAs(service.Port(), "host"));
    // The lobby the host holds once its main page has appeared (which leaves any earlier one).
    const std::regex lobbyLine("lobby ([0-9]+)\n");
    const std::string mainPage = "Main menu page MMS_MENU";
    std::smatch lobby;
    std::string afterMainPage;
    ASSERT_TRUE(ProgramRun::WaitFor(host, [&](const std::string& log) {
        const std::size_t at = log.find(mainPage);
        afterMainPage = at == std::string::npos ? std::string() : log.substr(at);
        return std::regex_search(afterMainPage, lobby, lobbyLine);
    }, kJoinSeconds)) << ProgramRun::Finish(host, SIGINT).log;

    ProgramRun::Running guest =
        ProgramRun::Start({"-nosound", "+connect_lobby", lobby[1].str(), "-exec", "net_guest.script"}, "info",
                          OnlineAs(service.Port(), "guest"));
    const bool joined = ProgramRun::WaitFor(
        guest, [](const std::string& log) { return log.find("joined host\n") != std::string::npos; }, kJoinSeconds);
    const bool seen = ProgramRun::WaitFor(
        host, [](const std::string& log) { return log.find("guest joined: guest\n") != std::string::npos; },
        kJoinSeconds);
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
