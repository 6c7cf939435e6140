// A hostile peer against the real host program: a host runs net_host_hostile.script on the test
// level, and two test clients signed in to the online service beside it ("rowdy", the attacker,
// and "watcher", a player that only looks) join its game by speaking the game's packets directly.
// The attacker forges what only others may send (another player's statistics, a hit that heals,
// power-ups for the host's player alone), a hit of no damage that names a low health, and values
// that are no number for its own player, then floods the host with chats, with body heats that are
// no number and with large packets on a channel the game never reads, while a stranger outside the
// lobby sends too; the host relays none of what it refuses, keeps its frames running, its memory
// and its log bounded, and ends with status 0 on SIGINT amid a flood. The short form floods for a
// few seconds; TESSALY_HOSTILE_LONG=1 floods for two minutes and sends gigabytes (by hand).
#include "ProgramRun.h"
#include "game/online/BitStream.h"
#include "game/online/NetworkManager.h"
#include "platform/online/Client.h"
#include "tests/game/online/WritePacket.h"
#include "tests/support/OnlineService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Packet = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kWaitSeconds = 120;
// Game time is not what bounds a run here (each wait is bounded in real time).
constexpr int kPlayFrameLimit = 1000000;
// How long the attacker waits for the answer to its ping before it pings again.
constexpr double kPingAgainSeconds = 1.0;
// The longest the host may go without a frame while it is flooded.
constexpr double kLongestGapSeconds = 1.0;
// What the host may grow by while flooded: its bounds on each sender's waiting packets, with room
// for the allocator; the flood sends several times as much.
constexpr long kMostGrowthKb = 48 * 1024;
// Log lines the host may write in a flood besides its beats: the first fault of each kind and
// sender, and their counts summed up every ten seconds.
constexpr std::size_t kMostFloodLines = 40;
// The unread channel the attacker fills, and the size of each of its packets there.
constexpr int kUnreadChannel = 5;
constexpr std::size_t kBulkPacket = 256 * 1024;
// Chats the attacker sends for each of those: more than the host reads in a frame.
constexpr int kChatsPerRound = NetworkManager::kPacketsPerFrame / 2;
// Refused packets (body heats that are no number) the attacker sends in each round.
constexpr int kRefusedPerRound = 64;
// Each value that is no number is sent this often before the host's log is read.
constexpr int kForgedRepeats = 1000;
// Log lines the forged packets may cost: the first of each fault kind, and a summary of each.
constexpr std::size_t kMostForgedLines = 20;
// The longest flood of the short form: well within the 30 s a host waits for a silent player,
// since the service drops what a flooded host cannot take, the other players' packets included.
constexpr double kMostFloodSeconds = 20.0;

bool LongForm()
{
    const char* value = std::getenv("TESSALY_HOSTILE_LONG");
    return value && *value && std::string(value) != "0";
}

// Polls `condition` every few milliseconds for up to `seconds`.
bool PollUntil(const std::function<bool()>& condition, int seconds = kWaitSeconds)
{
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The program's resident memory in KiB; 0 when it cannot be read.
long ResidentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

Packet Write(uint8_t id, const std::function<void(BitStream&)>& write)
{
    return TestSupport::WritePacket(id, write);
}

Packet GameEvent(uint32_t kind, uint64_t argument)
{
    return Write(NetworkManager::GAME_EVENT, [&](BitStream& s) {
        s.WriteUInt32(kind);
        s.WriteUInt64(argument);
    });
}

// Packet 4 for the character: a hit of no weapon with that damage and the health after it.
Packet HealthChange(uint32_t networkId, float damage, float health)
{
    return Write(NetworkManager::HEALTH_CHANGE, [&](BitStream& s) {
        s.WriteBits(networkId, 16);
        s.WriteBits(0, 16);
        s.WriteBits(0, 16);
        s.WriteBits(0xFFFF, 16);
        s.WriteFloat(damage);
        s.WriteFloat(health);
    });
}

// Game event 12 for the character: a body heat that is no number.
Packet BodyHeatNaN(uint32_t networkId)
{
    return GameEvent(NetworkManager::BODY_HEAT, uint64_t(0x7FC00000u) << 32 | networkId);
}

// The little-endian number of `size` bytes at `at`.
uint64_t NumberAt(const Packet& packet, std::size_t at, std::size_t size)
{
    uint64_t value = 0;
    for (std::size_t i = 0; i < size && at + i < packet.size(); ++i)
        value |= uint64_t(packet[at + i]) << (8 * i);
    return value;
}

// A client of the host's game that speaks the packets itself: it joins by hand, answers the host's
// pings and its game start, and keeps what else the host sends.
class RawPlayer {
public:
    RawPlayer(uint16_t port, const std::string& name) : name_(name)
    {
        std::string reason;
        signedIn_ = client_.Init("127.0.0.1", port, name, reason) == Online::Client::InitResult::SignedIn;
        EXPECT_TRUE(signedIn_) << name << ": " << reason;
        handles_.push_back(client_.Register<Online::P2PSessionRequest>(
            [this](const Online::P2PSessionRequest& request) { Networking().AcceptP2PSessionWithUser(request.remote); }));
        handles_.push_back(client_.Register<Online::LobbyEnter>(
            [this](const Online::LobbyEnter& entered) { entered_ = entered.response; }));
    }
    uint64_t Id() { return client_.User()->GetSteamID(); }
    // Enters the lobby; true once the service let it in.
    bool EnterLobby(uint64_t lobby)
    {
        client_.Matchmaking()->JoinLobby(lobby);
        return PollUntil([&] {
            Pump();
            return entered_ != 0;
        }) && entered_ == 1;
    }
    // Enters the host's lobby and asks for a seat as `hero`; true once the host accepted it (Pump
    // then told the host its player is ready to play).
    bool Join(uint64_t lobby, int8_t hero)
    {
        if (!signedIn_ || !EnterLobby(lobby))
            return false;
        host_ = client_.Matchmaking()->GetLobbyOwner(lobby);
        hero_ = hero;
        Send({NetworkManager::REQUEST_CONNECTION});
        return WaitFor(NetworkManager::CONNECTION_ACCEPTED);
    }
    void Send(const Packet& packet, int channel = 0, uint64_t to = 0)
    {
        Networking().SendP2PPacket(to ? to : host_, packet.data(), uint32_t(packet.size()), 2, channel);
    }
    // Reads what has arrived: a ping is answered, the host's accept with this player's information
    // (loading the level), the game's start with the level loaded; the rest is kept in the inbox.
    // The answers go out in the order the host's packets came: the host counts a player as loaded
    // only after it heard that the player is loading, and the last player to join may read the
    // accept and the game's start in one pump (the host starts once the table is full).
    void Pump()
    {
        client_.RunCallbacks();
        uint32_t size = 0;
        while (Networking().IsP2PPacketAvailable(&size, 0)) {
            Packet packet(size);
            uint64_t sender = 0;
            if (!Networking().ReadP2PPacket(packet.data(), size, &size, &sender, 0) || packet.empty())
                break;
            if (packet[0] == NetworkManager::PING)
                Send({NetworkManager::PONG});
            if (packet[0] == NetworkManager::CONNECTION_ACCEPTED)
                Send(PlayerInfo());
            if (packet[0] == NetworkManager::INIT_GAME)
                Send(GameEvent(NetworkManager::CLIENT_LOADED, 0));
            inbox_.push_back(std::move(packet));
        }
    }
    // Pumps until a packet of that id arrives; false after the wait bound.
    bool WaitFor(uint8_t id)
    {
        return PollUntil([&] {
            Pump();
            for (const Packet& packet : inbox_)
                if (packet[0] == id)
                    return true;
            return false;
        });
    }
    bool Received(const Packet& packet) const { return std::find(inbox_.begin(), inbox_.end(), packet) != inbox_.end(); }
    // The network id of this player's character, from the host's board (packet 8) naming it; 0
    // before one arrived.
    uint32_t OwnPlayer()
    {
        for (const Packet& packet : inbox_)
            if (packet[0] == NetworkManager::PLAYER_BOARD && NumberAt(packet, 5, 8) == Id())
                return uint32_t(NumberAt(packet, 1, 4));
        return 0;
    }
    // Forgets what arrived so far.
    void ClearInbox() { inbox_.clear(); }
    // Sends what waits, for at most a second.
    void Flush() { client_.Flush(1000); }
    uint64_t Host() const { return host_; }

private:
    Online::Networking& Networking() { return *client_.Networking(); }
    // This player's information (packet 15): loading the level, as a player the host starts, with the
    // hero Join named.
    Packet PlayerInfo()
    {
        return Write(NetworkManager::PLAYER_INFO, [&](BitStream& s) {
            s.WriteUInt64(Id());
            s.WriteString(name_);
            s.WriteBits(3, 8);
            s.WriteBits(uint8_t(hero_), 8);
            s.WriteBits(1, 8);
            s.WriteBits(0, 8);
            s.WriteFloat(0.0f);
            s.WriteBool(true);
        });
    }

    Online::Client client_;
    std::string name_;
    bool signedIn_ = false;
    uint32_t entered_ = 0;
    uint64_t host_ = 0;
    int8_t hero_ = 0;
    std::vector<Packet> inbox_;
    std::vector<Online::CallbackHandle> handles_;
};

// The host's beat lines and what else its log holds, read from the whole log.
struct HostLog {
    std::size_t beats = 0;
    float health = 0.0f;
    float ultra = 0.0f;
    // The lines that are not beats.
    std::vector<std::string> others;

    explicit HostLog(const std::string& log)
    {
        std::istringstream lines(log);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("beat ", 0) == 0) {
                ++beats;
                std::sscanf(line.c_str(), "beat %*d health %f ultra %f", &health, &ultra);
            } else {
                others.push_back(line);
            }
        }
    }
};

// A flood from the attacker (chats, packets the host refuses, and large packets on an unread
// channel) and from a stranger outside the lobby (pings), on a thread of its own, which owns the
// three clients while it runs; the clients answer the host's pings and read what the host relays
// meanwhile. Each round goes out before the next is made, so that what counts as sent has reached
// the service.
class Flood {
public:
    Flood(RawPlayer& attacker, RawPlayer& watcher, RawPlayer& stranger, const Packet& refused)
    {
        thread_ = std::thread([&, refused, this] {
            const Packet chat = Write(NetworkManager::CHAT_MESSAGE, [](BitStream& s) { s.WriteString("x"); });
            const Packet bulk(kBulkPacket, 0x5A);
            const Packet ping = {NetworkManager::PING};
            while (!stop_) {
                for (int i = 0; i < kChatsPerRound; ++i)
                    attacker.Send(chat);
                for (int i = 0; i < kRefusedPerRound; ++i)
                    attacker.Send(refused);
                packets_ += kChatsPerRound + kRefusedPerRound;
                attacker.Send(bulk, kUnreadChannel);
                for (int i = 0; i < 64; ++i)
                    stranger.Send(ping, 0, attacker.Host());
                for (RawPlayer* player : {&attacker, &stranger})
                    player->Flush();
                for (RawPlayer* player : {&attacker, &watcher, &stranger}) {
                    player->Pump();
                    player->ClearInbox();
                }
                bulkBytes_ += bulk.size();
            }
        });
    }
    ~Flood() { Stop(); }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Bytes sent on the unread channel so far.
    std::size_t BulkBytes() const { return bulkBytes_; }
    // Game packets the attacker sent on the game's channel so far.
    std::size_t Packets() const { return packets_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> bulkBytes_{0};
    std::atomic<std::size_t> packets_{0};
    std::thread thread_;
};

// What the host did while flooded: the longest time without a new beat, its largest memory, and
// the log lines it wrote besides its beats.
struct FloodOutcome {
    double longestGap = 0.0;
    std::size_t beats = 0;
    long mostKb = 0;
    std::vector<std::string> lines;
};

// Watches the host for at least `seconds` and until the flood has sent `bytes` on the unread
// channel (or the wait bound has passed).
FloodOutcome WatchHost(ProgramRun::Running& host, const Flood& flood, double seconds, std::size_t bytes)
{
    FloodOutcome outcome;
    const HostLog before(ProgramRun::ReadAll(host.logPath));
    std::size_t beats = before.beats;
    const auto start = Clock::now();
    auto lastBeat = start;
    std::size_t others = before.others.size();
    const double most = std::max(seconds, kMostFloodSeconds);
    while ((SecondsSince(start) < seconds || flood.BulkBytes() < bytes) && SecondsSince(start) < most) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const HostLog now(ProgramRun::ReadAll(host.logPath));
        if (now.beats > beats) {
            beats = now.beats;
            lastBeat = Clock::now();
        }
        outcome.longestGap = std::max(outcome.longestGap, SecondsSince(lastBeat));
        outcome.mostKb = std::max(outcome.mostKb, ResidentKb(host.pid));
        outcome.lines.assign(now.others.begin() + long(std::min(others, now.others.size())), now.others.end());
    }
    outcome.beats = beats - before.beats;
    return outcome;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Whether `line` is found in `log`; its first group is copied to `capture` when it is.
bool FirstCapture(const std::string& log, const std::regex& line, std::string& capture)
{
    std::smatch match;
    if (!std::regex_search(log, match, line))
        return false;
    capture = match[1].str();
    return true;
}

class HostilePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(service_.Port(), 0) << service_.FirstLine();
        host_ = ProgramRun::Start({"-nosound", "-exec", "net_host_hostile.script"}, "info", HostEnvironment(), "",
                                  kPlayFrameLimit);
        // The number is copied out while the log it was found in lives (WaitFor's text is gone after).
        std::string lobbyText;
        const std::regex lobbyLine("lobby ([0-9]+)\n");
        ASSERT_TRUE(ProgramRun::WaitFor(
            host_, [&](const std::string& log) { return FirstCapture(log, lobbyLine, lobbyText); }, kWaitSeconds))
            << ProgramRun::Finish(host_, SIGINT).log;
        const uint64_t lobbyId = std::stoull(lobbyText);
        attacker_ = std::make_unique<RawPlayer>(service_.Port(), "rowdy");
        watcher_ = std::make_unique<RawPlayer>(service_.Port(), "watcher");
        stranger_ = std::make_unique<RawPlayer>(service_.Port(), "stranger");
        ASSERT_TRUE(attacker_->Join(lobbyId, 97)) << ProgramRun::Finish(host_, SIGINT).log;
        ASSERT_TRUE(watcher_->Join(lobbyId, 98)) << ProgramRun::Finish(host_, SIGINT).log;
        std::string playerText;
        const std::regex playerLine("host player ([0-9]+)\n");
        ASSERT_TRUE(ProgramRun::WaitFor(
            host_,
            [&](const std::string& log) {
                attacker_->Pump();
                watcher_->Pump();
                return FirstCapture(log, playerLine, playerText) && HostLog(log).beats > 0;
            },
            kWaitSeconds))
            << ProgramRun::Finish(host_, SIGINT).log;
        hostPlayer_ = uint32_t(std::stoul(playerText));
        ASSERT_TRUE(PollUntil([&] {
            attacker_->Pump();
            return attacker_->OwnPlayer() != 0;
        })) << ProgramRun::Finish(host_, SIGINT).log;
        attackerPlayer_ = attacker_->OwnPlayer();
    }
    void TearDown() override { ProgramRun::Finish(host_, SIGKILL); }

    // The host's service and account. Under AddressSanitizer the host keeps freed memory back in a
    // quarantine (256 MB by default), which the flood's packets, read and freed, would fill: the
    // growth judged would be the quarantine's, so the host gets a small one.
    std::vector<std::pair<std::string, std::string>> HostEnvironment()
    {
        std::vector<std::pair<std::string, std::string>> environment{
            {"TESSALY_ONLINE", "127.0.0.1:" + std::to_string(service_.Port())}, {"TESSALY_ONLINE_USER", "host"}};
#if defined(__SANITIZE_ADDRESS__)
        const char* options = std::getenv("ASAN_OPTIONS");
        environment.emplace_back("ASAN_OPTIONS", std::string(options ? options : "") + ":quarantine_size_mb=4");
#endif
        return environment;
    }

    // Pumps both players until the host's log holds `beats` more beats.
    bool PlayBeats(std::size_t beats)
    {
        const std::size_t target = HostLog(ProgramRun::ReadAll(host_.logPath)).beats + beats;
        return ProgramRun::WaitFor(
            host_,
            [&](const std::string& log) {
                attacker_->Pump();
                watcher_->Pump();
                return HostLog(log).beats >= target;
            },
            kWaitSeconds);
    }
    // The attacker's round trip: once a pong is back, the host has read all the attacker sent
    // before its ping. A ping that reaches the host while the attacker's packets waiting there
    // are at their bound (the tail of its flood) is dropped with them, so the ping goes again every
    // kPingAgainSeconds until one is answered. The watcher reads meanwhile and keeps what it read,
    // so that a test can tell what the host relayed.
    bool RoundTrip()
    {
        attacker_->ClearInbox();
        auto sent = Clock::now() - std::chrono::seconds(kWaitSeconds);
        return PollUntil([&] {
            if (SecondsSince(sent) >= kPingAgainSeconds) {
                attacker_->Send({NetworkManager::PING});
                sent = Clock::now();
            }
            watcher_->Pump();
            attacker_->Pump();
            return attacker_->Received({NetworkManager::PONG});
        });
    }

    TestSupport::OnlineService service_{ONLINESERVICE_PATH};
    ProgramRun::Running host_;
    std::unique_ptr<RawPlayer> attacker_;
    std::unique_ptr<RawPlayer> watcher_;
    std::unique_ptr<RawPlayer> stranger_;
    uint32_t hostPlayer_ = 0;
    uint32_t attackerPlayer_ = 0;
};

TEST_F(HostilePeer, ForgedPacketsChangeNothingAndAFloodStopsNoFrame)
{
    // Forged: the host player's ultra charge (packet 7), a hit that would heal it to twice its
    // health (packet 4), a power-up for the host's player alone (packet 19), and a hit of no
    // damage that names a health of 1 for the host's player (packet 4). Then values that are no
    // number for the attacker's own player, many times over: its ultra charge (packet 7) and its
    // body heat (game event 12).
    const HostLog before(ProgramRun::ReadAll(host_.logPath));
    ASSERT_GT(before.health, 1.0f);
    const Packet forged[] = {
        Write(NetworkManager::PLAYER_STAT,
              [&](BitStream& s) {
                  s.WriteBits(hostPlayer_, 16);
                  s.WriteBits(2, 8);
                  s.WriteFloat(100.0f);
              }),
        HealthChange(hostPlayer_, 0.0f, 2.0f * before.health),
        Write(NetworkManager::POWER_UP,
              [](BitStream& s) {
                  s.WriteUInt32(0);
                  s.WriteBits(1, 8);
              }),
        HealthChange(hostPlayer_, 0.0f, 1.0f),
    };
    const Packet notANumber[] = {
        Write(NetworkManager::PLAYER_STAT,
              [&](BitStream& s) {
                  s.WriteBits(attackerPlayer_, 16);
                  s.WriteBits(2, 8);
                  s.WriteFloat(std::numeric_limits<float>::quiet_NaN());
              }),
        BodyHeatNaN(attackerPlayer_),
    };
    watcher_->ClearInbox();
    for (const Packet& packet : forged)
        attacker_->Send(packet);
    for (int i = 0; i < kForgedRepeats; ++i) {
        for (const Packet& packet : notANumber)
            attacker_->Send(packet);
        if (i % 100 == 99)
            attacker_->Flush();
    }
    ASSERT_TRUE(RoundTrip()) << ProgramRun::Finish(host_, SIGINT).log;
    // The host's next beats are after it read them; a chat relayed afterwards reaches the watcher
    // after anything the host relayed before.
    ASSERT_TRUE(PlayBeats(3)) << ProgramRun::Finish(host_, SIGINT).log;
    const Packet marker = Write(NetworkManager::CHAT_MESSAGE, [](BitStream& s) { s.WriteString("marker"); });
    attacker_->Send(marker);
    ASSERT_TRUE(PollUntil([&] {
        watcher_->Pump();
        return watcher_->Received(marker);
    })) << ProgramRun::Finish(host_, SIGINT).log;
    const HostLog after(ProgramRun::ReadAll(host_.logPath));
    EXPECT_EQ(after.health, before.health);
    EXPECT_EQ(after.ultra, before.ultra);
    for (const Packet& packet : forged)
        EXPECT_FALSE(watcher_->Received(packet)) << "relayed: packet " << int(packet[0]);
    for (const Packet& packet : notANumber)
        EXPECT_FALSE(watcher_->Received(packet)) << "relayed: packet " << int(packet[0]);
    const std::string log = Joined(after.others);
    for (const char* fault : {"packets about a player the sender does not own",
                              "hits that would raise a character's health",
                              "power-ups for players out of the sender's reach", "player statistics out of range",
                              "body heats that are no number"})
        EXPECT_NE(log.find(fault), std::string::npos) << fault << "\n" << log;
    EXPECT_LE(after.others.size() - before.others.size(), kMostForgedLines) << log;

    // The flood: the host keeps running frames, and its memory and log stay bounded.
    const double seconds = LongForm() ? 120.0 : 3.0;
    const std::size_t bytes = LongForm() ? std::size_t(4) << 30 : std::size_t(2 * kMostGrowthKb) * 1024;
    const long startKb = ResidentKb(host_.pid);
    FloodOutcome outcome;
    std::size_t bulk = 0;
    std::size_t packets = 0;
    {
        Flood flood(*attacker_, *watcher_, *stranger_, BodyHeatNaN(attackerPlayer_));
        outcome = WatchHost(host_, flood, seconds, bytes);
        flood.Stop();
        bulk = flood.BulkBytes();
        packets = flood.Packets();
    }
    std::printf("Flood: %zu bytes on channel %d, %zu game packets, %zu beats, longest gap %.3f s, %ld KiB grown, "
                "%zu lines (%.1f per 100,000 packets)\n",
                bulk, kUnreadChannel, packets, outcome.beats, outcome.longestGap, outcome.mostKb - startKb,
                outcome.lines.size(), packets ? 1e5 * double(outcome.lines.size()) / double(packets) : 0.0);
    EXPECT_GT(outcome.beats, 0u);
    EXPECT_LE(outcome.longestGap, kLongestGapSeconds) << outcome.beats << " beats";
    EXPECT_GE(bulk, bytes) << "the flood sent too little to tell";
    EXPECT_LE(outcome.mostKb - startKb, kMostGrowthKb) << startKb << " KiB before, " << bulk << " bytes sent";
    EXPECT_LE(outcome.lines.size(), kMostFloodLines) << Joined(outcome.lines);
    // The host still plays with both after it, and hears the attacker's ping.
    ASSERT_TRUE(RoundTrip()) << ProgramRun::Finish(host_, SIGINT).log;
    ASSERT_TRUE(PlayBeats(3)) << ProgramRun::Finish(host_, SIGINT).log;
}

TEST_F(HostilePeer, SigintEndsTheHostAmidAFloodWithStatusZero)
{
    ProgramRun::Result run;
    {
        Flood flood(*attacker_, *watcher_, *stranger_, BodyHeatNaN(attackerPlayer_));
        const FloodOutcome outcome = WatchHost(host_, flood, 1.0, 0);
        EXPECT_GT(outcome.beats, 0u);
        run = ProgramRun::Finish(host_, SIGINT);
    }
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status << "\n" << run.log.substr(0, 20000);
    EXPECT_EQ(run.log.find("Forcing exit"), std::string::npos);
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos);
}

} // namespace
