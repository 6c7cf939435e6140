// The network manager's timed duties over an online service in the test process, on a driven
// clock with frames of 1/60 s: pings and latency, the silence rule on the host and on a client (a
// second real manager), and the per-second traffic and latency figures. Test peers stand for the
// host's clients where the test must see or hold back what they send.
#include "engine/runtime/app/Timer.h"
#include "game/online/NetworkManager.h"
#include "platform/online/Client.h"
#include "tests/game/online/LobbyMember.h"
#include "tests/platform/online/OnlineFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

std::atomic<uint64_t> g_clock{1000000};

uint64_t DrivenClock()
{
    return g_clock.load();
}

// A frame of 1/60 s, in microseconds.
constexpr uint64_t kFrame = 16667;

class NetworkTimers : public OnlineTest::OnlineFixture {
protected:
    void SetUp() override
    {
        OnlineFixture::SetUp();
        Tessaly::Timer::SetCounterSource(&DrivenClock);
        online_.Set("TESSALY_ONLINE", "127.0.0.1:" + std::to_string(service_->Port()));
        online_.Set("TESSALY_ONLINE_USER", "host");
        host_ = std::make_unique<NetworkManager>();
        ASSERT_TRUE(host_->StartServer(false));
        ASSERT_TRUE(Settle({host_.get()}, [&] { return host_->GetLobbyId() != 0; }));
    }
    void TearDown() override
    {
        guest_.reset();
        host_.reset();
        Tessaly::Timer::SetCounterSource(nullptr);
        online_.Restore();
        OnlineFixture::TearDown();
    }
    // One frame of `micro` microseconds for each manager given.
    static void Frame(uint64_t micro, std::initializer_list<NetworkManager*> managers)
    {
        g_clock += micro;
        for (NetworkManager* manager : managers)
            manager->Update();
    }
    // Frames that take no time until the condition holds (packets travel in real time).
    template <typename Condition>
    bool Settle(std::initializer_list<NetworkManager*> managers, Condition condition)
    {
        return PumpUntil([&] {
            for (NetworkManager* manager : managers)
                manager->Update();
            return condition();
        });
    }
    static uint64_t Id(Online::Client* peer) { return peer->User()->GetSteamID(); }
    // A test peer in the host's lobby and table, its session open (it has pinged and had the pong).
    Online::Client* Seat(const std::string& name)
    {
        Online::Client* peer = SignIn(name);
        EXPECT_TRUE(TestSupport::JoinManagersLobby(
            *host_, *peer, [&](auto condition) { return Settle({host_.get()}, condition); }));
        host_->AddClient({.name = name, .heroId = 105, .team = 1, .steamId = Id(peer), .inGame = true});
        const uint8_t ping = NetworkManager::PING;
        EXPECT_TRUE(peer->Networking()->SendP2PPacket(host_->GetLocalSteamID(), &ping, 1, 2, 0));
        EXPECT_EQ(Until(peer, NetworkManager::PONG), std::vector<uint8_t>{});
        return peer;
    }
    // The first bytes of the packets the peer receives until (and without) one of id `marker`.
    std::vector<uint8_t> Until(Online::Client* peer, uint8_t marker)
    {
        std::vector<uint8_t> ids;
        bool seen = false;
        EXPECT_TRUE(Settle({host_.get()}, [&] {
            uint32_t size = 0;
            while (!seen && peer->Networking()->IsP2PPacketAvailable(&size, 0)) {
                std::vector<uint8_t> packet(size);
                uint64_t sender = 0;
                peer->Networking()->ReadP2PPacket(packet.data(), size, &size, &sender, 0);
                seen = !packet.empty() && packet[0] == marker;
                if (!seen && !packet.empty())
                    ids.push_back(packet[0]);
            }
            return seen;
        }));
        return ids;
    }
    // The pings a peer has received: the host sends it a marker, read up to it.
    int PingsAt(Online::Client* peer)
    {
        const uint8_t marker = NetworkManager::CHAT_MESSAGE;
        host_->Send(&marker, 1, Id(peer), false);
        int pings = 0;
        for (uint8_t id : Until(peer, marker))
            pings += id == NetworkManager::PING;
        return pings;
    }
    void PeerSends(Online::Client* peer, uint8_t id)
    {
        ASSERT_TRUE(peer->Networking()->SendP2PPacket(host_->GetLocalSteamID(), &id, 1, 2, 0));
    }
    NetworkManager::ClientInfo& At(Online::Client* peer) { return *host_->FindClient(Id(peer)); }

    std::unique_ptr<NetworkManager> host_;
    std::unique_ptr<NetworkManager> guest_;
    // The service and the name each manager signs in with.
    TestSupport::ScopedVariable online_;
};

TEST_F(NetworkTimers, APingGoesEveryTwoSecondsAgainWhileUnansweredAndThePongGivesTheLatency)
{
    Online::Client* answering = Seat("answering");
    Online::Client* silent = Seat("silent");
    // Two seconds of frames send nothing; the frame past them pings both.
    int frames = 0;
    while (At(answering).pingTimer < 0.0f && frames < 200) {
        Frame(kFrame, {host_.get()});
        ++frames;
    }
    EXPECT_EQ(frames, 120);
    EXPECT_GE(At(silent).pingTimer, 0.0f);
    EXPECT_EQ(PingsAt(answering), 1);
    EXPECT_EQ(PingsAt(silent), 1);
    // The pong comes 120 ms after the ping left.
    Frame(120000 - kFrame, {host_.get()});
    const float waited = At(answering).pingTimer;
    PeerSends(answering, NetworkManager::PONG);
    ASSERT_TRUE(Settle({host_.get()}, [&] { return At(answering).latency >= 0; }));
    EXPECT_EQ(At(answering).latency, int32_t(waited * 1000.0f));
    EXPECT_NEAR(At(answering).latency, 120, 1);
    EXPECT_EQ(At(answering).pingTimer, -1.0f);
    EXPECT_EQ(At(silent).latency, -1);

    // Four more seconds, two rounds: the answered peer gets a ping, leaves it unanswered and gets
    // it again; the silent one gets its ping again in both. Silence counts from the first
    // unanswered ping, the latency base from the latest.
    for (int i = 0; i < 240; ++i)
        Frame(kFrame, {host_.get()});
    EXPECT_EQ(PingsAt(answering), 2);
    EXPECT_EQ(PingsAt(silent), 2);
    EXPECT_GT(At(silent).silentFor, 4.0f);
    EXPECT_LT(At(silent).pingTimer, 2.0f);
    EXPECT_GT(At(answering).silentFor, 2.0f);
    EXPECT_LT(At(answering).silentFor, 4.0f);
    // Only the measured peer counts in the average: its 120 ms in each of the last four seconds.
    EXPECT_EQ(host_->GetAverageLatency(), At(answering).latency);
}

TEST_F(NetworkTimers, EachSecondTheLatencyRingTakesTheMeanOfTheMeasuredPeers)
{
    Online::Client* first = Seat("first");
    Online::Client* second = Seat("second");
    struct Second {
        int32_t first, second;
        int32_t average;
    };
    // Samples 100, 150, none, 300, 400 into a ring of four that starts at zeros.
    const Second seconds[] = {
        {100, -1, 25}, {100, 201, 62}, {-1, -1, 62}, {300, 300, 137}, {400, -1, 237},
    };
    for (const Second& s : seconds) {
        At(first).latency = s.first;
        At(second).latency = s.second;
        const int32_t before = host_->GetAverageLatency();
        for (int i = 0; i < 60; ++i)
            Frame(kFrame, {host_.get()});
        EXPECT_EQ(host_->GetAverageLatency(), s.average) << s.first << " " << s.second << " after " << before;
    }
}

TEST_F(NetworkTimers, TrafficFiguresAndPeaksMoveOnceASecond)
{
    Online::Client* first = Seat("first");
    Online::Client* second = Seat("second");
    const uint32_t sent = host_->GetBytesSentThisSecond();
    const uint32_t received = host_->GetBytesReceivedThisSecond();
    // First second: three chat lines of 10 bytes to both peers; two lines from the first peer,
    // which the host relays to the second.
    for (int i = 0; i < 3; ++i)
        host_->SendChatMessage("hello");
    const std::vector<uint8_t> line = {NetworkManager::CHAT_MESSAGE, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(first->Networking()->SendP2PPacket(host_->GetLocalSteamID(), line.data(), 10, 2, 0));
    ASSERT_TRUE(Settle({host_.get()}, [&] { return host_->GetBytesReceivedThisSecond() == received + 20; }));
    for (int i = 0; i < 59; ++i)
        Frame(kFrame, {host_.get()});
    EXPECT_EQ(host_->GetBytesSentPerSecond(), 0u);
    EXPECT_EQ(host_->GetBytesSentThisSecond(), sent + 80);
    Frame(kFrame, {host_.get()});
    EXPECT_EQ(host_->GetBytesSentPerSecond(), sent + 80);
    EXPECT_EQ(host_->GetBytesReceivedPerSecond(), received + 20);
    EXPECT_EQ(host_->GetBytesSentThisSecond(), 0u);
    EXPECT_EQ(host_->GetPeakBytesSent(), sent + 80);
    // Second second: one line to both, and the pings of its last frame; the peaks stay.
    host_->SendChatMessage("hello");
    for (int i = 0; i < 60; ++i)
        Frame(kFrame, {host_.get()});
    EXPECT_EQ(host_->GetBytesSentPerSecond(), 22u);
    EXPECT_EQ(host_->GetBytesReceivedPerSecond(), 0u);
    EXPECT_EQ(host_->GetPeakBytesSent(), sent + 80);
    EXPECT_EQ(host_->GetPeakBytesReceived(), received + 20);
    (void)second;
}

TEST_F(NetworkTimers, TheHostRemovesAPeerSilentForMoreThanThirtySecondsNotOneThatLostAPong)
{
    Online::Client* silent = Seat("silent");
    Online::Client* other = Seat("other");
    Online::Client* lost = Seat("lost");
    TestSupport::LogCapture log;
    bool seenNearTheLimit = false;
    const auto answer = [&](Online::Client* peer) {
        PeerSends(peer, NetworkManager::PONG);
        ASSERT_TRUE(Settle({host_.get()}, [&] { return At(peer).pingTimer < 0.0f; }));
    };
    for (int i = 0; i < 40 * 60 && host_->FindClient(Id(silent)); ++i) {
        seenNearTheLimit = seenNearTheLimit || At(silent).silentFor >= 29.9f;
        // The other peer answers each ping at once; the lost one's first answer is lost, so it
        // answers only a ping sent again.
        if (At(other).pingTimer >= 0.0f)
            answer(other);
        if (At(lost).pingTimer >= 0.0f && At(lost).silentFor > At(lost).pingTimer + 1.0f)
            answer(lost);
        Frame(kFrame, {host_.get()});
    }
    EXPECT_TRUE(seenNearTheLimit);
    EXPECT_EQ(host_->FindClient(Id(silent)), nullptr);
    EXPECT_NE(host_->FindClient(Id(other)), nullptr);
    ASSERT_NE(host_->FindClient(Id(lost)), nullptr);
    EXPECT_GE(At(lost).latency, 0);
    EXPECT_EQ(log.CountContaining("RemoveClient ["), 1);
    EXPECT_GT(g_clock.load(), 0u);
}

TEST_F(NetworkTimers, AClientWhoseHostIsSilentForMoreThanThirtySecondsLeavesTheSession)
{
    online_.Set("TESSALY_ONLINE_USER", "guest");
    guest_ = std::make_unique<NetworkManager>();
    guest_->JoinGame(host_->GetLobbyId());
    ASSERT_TRUE(Settle({host_.get(), guest_.get()}, [&] {
        return guest_->IsConnected() && guest_->FindClient(host_->GetLocalSteamID());
    }));
    TestSupport::LogCapture log;
    // Only the guest runs: its pings go unanswered.
    bool seenNearTheLimit = false;
    for (int i = 0; i < 40 * 60 && guest_->IsConnected(); ++i) {
        const NetworkManager::ClientInfo* hostRecord = guest_->FindClient(host_->GetLocalSteamID());
        seenNearTheLimit = seenNearTheLimit || (hostRecord && hostRecord->silentFor >= 29.9f);
        Frame(kFrame, {guest_.get()});
    }
    EXPECT_TRUE(seenNearTheLimit);
    EXPECT_FALSE(guest_->IsConnected());
    EXPECT_TRUE(log.Has("HostDisconnected()"));
}

} // namespace
