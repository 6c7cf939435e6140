// Peer packets through the service: session requests and held packets, order and channels, closing,
// and the failures (unknown user, a peer gone, the service gone).
#include "platform/Clock.h"
#include "platform/online/FaultLog.h"
#include "platform/online/LoopbackSocket.h"
#include "tests/platform/online/OnlineFixture.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <map>

namespace OnlineTest {
namespace {

class PeerTest : public OnlineFixture {
protected:
    void SetUp() override
    {
        OnlineFixture::SetUp();
        a_ = SignIn("host");
        b_ = SignIn("guest");
        ASSERT_TRUE(a_ && b_);
        onRequest_ = b_->Register<Online::P2PSessionRequest>(
            [this](const Online::P2PSessionRequest& r) { requests_.push_back(r.remote); });
        onFail_ = a_->Register<Online::P2PSessionConnectFail>(
            [this](const Online::P2PSessionConnectFail& f) { failures_.push_back(f); });
    }
    bool Send(Online::Client* from, Online::Client* to, const std::string& data, int channel = 0)
    {
        return from->Networking()->SendP2PPacket(to->User()->GetSteamID(), data.data(),
                                                 static_cast<uint32_t>(data.size()), 2, channel);
    }
    // Reads every packet waiting on channels 0 and 5 into `received`, by channel.
    static void TakeAll(Online::Client* at, std::map<int, std::vector<std::string>>& received)
    {
        for (int channel : {0, 5}) {
            uint32_t size = 0;
            while (at->Networking()->IsP2PPacketAvailable(&size, channel)) {
                std::string data(size, '\0');
                at->Networking()->ReadP2PPacket(data.data(), size, &size, nullptr, channel);
                received[channel].push_back(std::move(data));
            }
        }
    }
    // A lobby list asked and answered: what the service sent the client before has arrived.
    void RoundTrip(Online::Client* client)
    {
        Online::CallResult<Online::LobbyMatchList> list;
        bool answered = false;
        list.Bind(client->Registry(), client->Matchmaking()->RequestLobbyList(),
                  [&](const Online::LobbyMatchList&) { answered = true; });
        EXPECT_TRUE(PumpUntil([&] { return answered; }));
    }
    // The next packet of the channel, once it is readable; "" after the wait bound.
    std::string Read(Online::Client* at, int channel = 0, uint64_t* remote = nullptr)
    {
        uint32_t size = 0;
        if (!PumpUntil([&] { return at->Networking()->IsP2PPacketAvailable(&size, channel); }))
            return std::string();
        std::string data(size, '\0');
        EXPECT_TRUE(at->Networking()->ReadP2PPacket(data.data(), size, &size, remote, channel));
        return data;
    }

    Online::Client* a_ = nullptr;
    Online::Client* b_ = nullptr;
    std::vector<uint64_t> requests_;
    std::vector<Online::P2PSessionConnectFail> failures_;
    Online::CallbackHandle onRequest_, onFail_;
};

TEST_F(PeerTest, FirstPacketAsksOnceAndWaitsForAccept)
{
    ASSERT_TRUE(Send(a_, b_, "one"));
    ASSERT_TRUE(Send(a_, b_, "two"));
    ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 1; }));
    EXPECT_EQ(requests_[0], a_->User()->GetSteamID());
    ASSERT_TRUE(Send(a_, b_, "three"));
    a_->Flush(1000);
    // Held: nothing is readable before the accept.
    b_->RunCallbacks();
    EXPECT_FALSE(b_->Networking()->IsP2PPacketAvailable(nullptr, 0));
    EXPECT_TRUE(b_->Networking()->AcceptP2PSessionWithUser(a_->User()->GetSteamID()));
    uint64_t remote = 0;
    EXPECT_EQ(Read(b_, 0, &remote), "one");
    EXPECT_EQ(remote, a_->User()->GetSteamID());
    EXPECT_EQ(Read(b_), "two");
    EXPECT_EQ(Read(b_), "three");
    EXPECT_EQ(requests_.size(), 1u);
    // The answer back needs no request: a_ opened the session by sending.
    ASSERT_TRUE(Send(b_, a_, "back"));
    EXPECT_EQ(Read(a_), "back");
}

TEST_F(PeerTest, HoldingStopsAt256PacketsWithAWarning)
{
    TestSupport::LogCapture log;
    for (int i = 0; i < 257; ++i)
        ASSERT_TRUE(Send(a_, b_, std::to_string(i)));
    a_->Flush(1000);
    ASSERT_TRUE(PumpUntil([&] {
        const auto lines = log.Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.find("Warning") != std::string::npos; });
    }));
    b_->Networking()->AcceptP2PSessionWithUser(a_->User()->GetSteamID());
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(Read(b_), std::to_string(i));
    EXPECT_FALSE(b_->Networking()->IsP2PPacketAvailable(nullptr, 0));
}

// Past 256 held packets, a flood of them is one Warning line, not one a packet.
TEST_F(PeerTest, HeldPacketsDroppedInAFloodAreOneLine)
{
    TestSupport::LogCapture log;
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(Send(a_, b_, std::to_string(i)));
    // The service answers each in turn after what it sent before: once both have their answer, b
    // has every packet.
    RoundTrip(a_);
    RoundTrip(b_);
    EXPECT_EQ(log.CountContaining("Warning"), 1);
}

// A sender that outruns its reader (or sends on a channel nobody reads) has at most
// kMaxQueuedPerSender bytes and kMaxQueuedPacketsPerSender packets waiting; the rest is dropped and
// another sender's packets still arrive. The drops are one Warning line, and the repeats at most one
// summary line each FaultLog::kSummaryMs.
TEST_F(PeerTest, OneSendersWaitingPacketsAreBounded)
{
    const uint32_t start = platform::MillisecondTicks();
    b_->Networking()->AcceptP2PSessionWithUser(a_->User()->GetSteamID());
    Online::Client* other = SignIn("other");
    ASSERT_NE(other, nullptr);
    b_->Networking()->AcceptP2PSessionWithUser(other->User()->GetSteamID());
    struct Case {
        std::size_t size;
        std::size_t fitting;
    };
    const Case cases[] = {
        {Online::kMaxPeerPacket, Online::Client::kMaxQueuedPerSender / Online::kMaxPeerPacket},
        {1, Online::Client::kMaxQueuedPacketsPerSender},
    };
    const uint64_t sender = a_->User()->GetSteamID();
    const std::string_view dropped = "packets dropped: the sender has too much waiting to be read";
    TestSupport::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string packet(c.size, 'x');
        const uint64_t droppedBefore = b_->Faults().Count(sender, dropped);
        for (std::size_t i = 0; i < c.fitting + 4; ++i) {
            ASSERT_TRUE(Send(a_, b_, packet, 5));
            a_->Flush(1000);
            b_->RunCallbacks();
            // The service holds at most two of the largest packets for a receiver and drops the
            // rest: each of those reaches b before the next is sent, whichever thread runs first,
            // so that only b's own bound drops any.
            if (c.size == Online::kMaxPeerPacket) {
                RoundTrip(a_);
                RoundTrip(b_);
            }
        }
        // Every packet past the bound dropped: each one still on its way could otherwise take the
        // room a read below makes.
        ASSERT_TRUE(PumpUntil([&] { return b_->Faults().Count(sender, dropped) == droppedBefore + 4; }));
        ASSERT_TRUE(Send(other, b_, "still heard", 5));
        std::size_t fromA = 0;
        uint64_t remote = 0;
        std::string data;
        while ((data = Read(b_, 5, &remote)) == packet && remote == sender)
            ++fromA;
        EXPECT_EQ(fromA, c.fitting);
        EXPECT_EQ(data, "still heard");
    }
    const uint32_t elapsed = platform::MillisecondTicks() - start;
    int first = 0, summaries = 0;
    for (const std::string& line : log.Lines()) {
        if (line.find("too much waiting") == std::string::npos)
            continue;
        first += line.find("repeats are counted") != std::string::npos;
        summaries += line.find(" more of ") != std::string::npos;
    }
    EXPECT_EQ(first, 1);
    EXPECT_LE(summaries, int(elapsed / Online::FaultLog::kSummaryMs) + 1) << elapsed << " ms";
}

// A reader that takes every packet it is given loses none, however many tiny packets its sender
// had in flight when it read: past the per-sender bound, the rest waits for its next read.
TEST_F(PeerTest, AReaderThatTakesWhatItIsGivenLosesNoneOfABurstPastTheBound)
{
    b_->Networking()->AcceptP2PSessionWithUser(a_->User()->GetSteamID());
    const std::size_t total = 3 * Online::Client::kMaxQueuedPacketsPerSender + 7;
    for (std::size_t i = 0; i < total; ++i)
        ASSERT_TRUE(Send(a_, b_, std::to_string(i)));
    a_->Flush(60000);
    // Once the service has answered a_, it has passed every packet on toward b_ unread.
    Online::CallResult<Online::LobbyMatchList> list;
    bool answered = false;
    list.Bind(a_->Registry(), a_->Matchmaking()->RequestLobbyList(),
              [&](const Online::LobbyMatchList&) { answered = true; });
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        a_->RunCallbacks();
        return answered;
    }));
    const std::string_view dropped = "packets dropped: the sender has too much waiting to be read";
    std::size_t received = 0;
    bool inOrder = true;
    ASSERT_TRUE(PumpUntil([&] {
        uint32_t size = 0;
        while (b_->Networking()->IsP2PPacketAvailable(&size, 0)) {
            std::string data(size, '\0');
            b_->Networking()->ReadP2PPacket(data.data(), size, &size, nullptr, 0);
            inOrder = inOrder && data == std::to_string(received);
            ++received;
        }
        return received >= total || b_->Faults().Count(a_->User()->GetSteamID(), dropped) > 0;
    }));
    EXPECT_EQ(received, total);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(b_->Faults().Count(a_->User()->GetSteamID(), dropped), 0u);
}

TEST_F(PeerTest, ThousandPacketsKeepTheirOrderAndChannelsStayApart)
{
    b_->Networking()->AcceptP2PSessionWithUser(a_->User()->GetSteamID());
    std::vector<std::string> sent;
    std::map<int, std::vector<std::string>> received;
    uint32_t seed = 12345;
    for (int i = 0; i < 1000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t size = 1 + (seed >> 8) % 40000;
        std::string data(size, static_cast<char>('a' + i % 26));
        data[0] = static_cast<char>(i);
        data[size - 1] = static_cast<char>(i >> 8);
        sent.push_back(data);
        ASSERT_TRUE(Send(a_, b_, data, i % 2 == 0 ? 0 : 5));
        // The receiver reads as it goes: the service disconnects one that falls megabytes behind,
        // and the client keeps no more than kMaxQueuedPerSender of one sender.
        a_->RunCallbacks();
        b_->RunCallbacks();
        TakeAll(b_, received);
    }
    ASSERT_TRUE(PumpUntil([&] {
        TakeAll(b_, received);
        return received[0].size() + received[5].size() == sent.size();
    }));
    for (int i = 0; i < 1000; i += 2)
        ASSERT_EQ(received[0][std::size_t(i / 2)], sent[i]) << i;
    for (int i = 1; i < 1000; i += 2)
        ASSERT_EQ(received[5][std::size_t(i / 2)], sent[i]) << i;
    EXPECT_FALSE(b_->Networking()->IsP2PPacketAvailable(nullptr, 0));
}

TEST_F(PeerTest, SizesAndChannelsOutsideTheRangeAreRefused)
{
    struct Case {
        std::size_t size;
        int channel;
        bool sent;
    };
    const Case cases[] = {{1, 0, true},     {1024 * 1024, 7, true}, {0, 0, false},
                          {1024 * 1024 + 1, 0, false}, {1, 8, false}, {1, -1, false}};
    for (const Case& c : cases)
        EXPECT_EQ(Send(a_, b_, std::string(c.size, 'x'), c.channel), c.sent) << c.size << " on " << c.channel;
}

TEST_F(PeerTest, ClosingDropsWhatWaits)
{
    ASSERT_TRUE(Send(a_, b_, "dropped"));
    ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 1; }));
    b_->Networking()->CloseP2PSessionWithUser(a_->User()->GetSteamID());
    ASSERT_TRUE(Send(a_, b_, "asks again"));
    ASSERT_TRUE(PumpUntil([&] { return requests_.size() == 2; }));
    b_->Networking()->AcceptP2PSessionWithUser(a_->User()->GetSteamID());
    EXPECT_EQ(Read(b_), "asks again");
}

TEST_F(PeerTest, UnknownUserAndDepartedPeerFailTheSession)
{
    const uint64_t unknown = 0x0110000100000099ull;
    ASSERT_TRUE(a_->Networking()->SendP2PPacket(unknown, "x", 1, 2, 0));
    ASSERT_TRUE(PumpUntil([&] { return failures_.size() == 1; }));
    EXPECT_EQ(failures_[0].remote, unknown);
    EXPECT_EQ(failures_[0].error, 3);

    ASSERT_TRUE(Send(a_, b_, "hello"));
    a_->Flush(1000);
    const uint64_t gone = b_->User()->GetSteamID();
    clients_.erase(clients_.begin() + 1);
    ASSERT_TRUE(PumpUntil([&] { return failures_.size() == 2; }));
    EXPECT_EQ(failures_[1].remote, gone);
    EXPECT_EQ(failures_[1].error, 3);
}

TEST_F(PeerTest, LostServiceFailsEverySessionWithOneError)
{
    TestSupport::LogCapture log;
    ASSERT_TRUE(Send(a_, b_, "hello"));
    const uint64_t lobbyCall = a_->Matchmaking()->CreateLobby(2, 5);
    ASSERT_NE(lobbyCall, 0u);
    ASSERT_TRUE(PumpUntil([&] { return a_->Matchmaking()->GetNumLobbyMembers(0x0180000000000001ull) == 1; }));
    service_->Stop();
    ASSERT_TRUE(PumpUntil([&] { return !failures_.empty(); }));
    EXPECT_EQ(failures_[0].remote, b_->User()->GetSteamID());
    EXPECT_EQ(failures_[0].error, 3);
    EXPECT_FALSE(a_->User()->BLoggedOn());
    EXPECT_EQ(a_->Matchmaking()->GetNumLobbyMembers(0x0180000000000001ull), 0);
    EXPECT_FALSE(Send(a_, b_, "after"));
    EXPECT_EQ(a_->Matchmaking()->CreateLobby(2, 5), 0u);
    a_->RunCallbacks();
    const auto lines = log.Lines();
    const auto errors = std::count_if(lines.begin(), lines.end(), [this](const std::string& line) {
        return line.find("ERROR") != std::string::npos;
    });
    // One from each client.
    EXPECT_EQ(errors, 2);
}

} // namespace
} // namespace OnlineTest
