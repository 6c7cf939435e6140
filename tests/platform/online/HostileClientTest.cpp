// A hostile client against the service, speaking its frames directly: each attack and the sound
// outcome. TESSALY_HOSTILE_LONG=1 runs the long form (larger floods) by hand; CI runs the short one.
#include "platform/Clock.h"
#include "platform/online/FriendsList.h"
#include "platform/online/LobbyRecord.h"
#include "tests/platform/online/OnlineFixture.h"
#include "tests/platform/online/RawClient.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OnlineService.h"
#include "tests/support/WaitUntil.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's count of live heap bytes (GCC ships no header that declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif
#include <sys/socket.h>
#include <thread>

namespace OnlineTest {
namespace {

// How many times longer the long form floods.
int Scale()
{
    const char* text = std::getenv("TESSALY_HOSTILE_LONG");
    return text && *text == '1' ? 10 : 1;
}

// The bytes the heap holds live in this process (the service runs in it). Not its resident size:
// a sanitizer keeps freed memory back from reuse, so the flood's packets, sent and freed, would
// count.
std::size_t LiveHeapBytes()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
#endif
}

// The stall a test of stalled receivers gives the service, shorter than the default so that the
// test waits less.
constexpr uint32_t kTestStallMs = 2000;

// The address of the nth other machine, as the service sees it: 127.0.0.(n + 2).
std::string OtherAddress(int n)
{
    return "127.0.0." + std::to_string(n + 2);
}

class HostileClientTest : public OnlineFixture {
protected:
    // A raw client signed in as account; its id in `id`.
    std::unique_ptr<RawClient> SignedIn(const std::string& account, uint64_t& id)
    {
        return SignedIn(std::make_unique<RawClient>("127.0.0.1", service_->Port()), account, id);
    }
    // The same from another address.
    std::unique_ptr<RawClient> SignedInFrom(const std::string& address, const std::string& account, uint64_t& id)
    {
        return SignedIn(std::make_unique<RawClient>("127.0.0.1", service_->Port(), address), account, id);
    }
    std::unique_ptr<RawClient> SignedIn(std::unique_ptr<RawClient> raw, const std::string& account, uint64_t& id)
    {
        const Online::Identity key = Online::Identity::Generate();
        EXPECT_EQ(raw->SignIn(account, key.PublicKey(), key, &id), Online::Message::Welcome) << account;
        return raw;
    }
    // A public lobby for four, or one of that type and size.
    void CreateLobby(RawClient& raw, uint8_t type = 2, uint32_t maxMembers = 4)
    {
        Online::WireWriter create;
        create.U64(1);
        create.U8(type);
        create.U32(maxMembers);
        raw.Send(Online::Message::CreateLobby, create);
    }
    uint64_t CreatedLobby(RawClient& raw, uint8_t* result = nullptr)
    {
        std::string payload;
        EXPECT_TRUE(raw.Next(Online::Message::LobbyCreated, payload));
        Online::WireReader reader(payload.data(), payload.size());
        reader.U64();
        const uint8_t ok = reader.U8();
        if (result)
            *result = ok;
        return reader.U64();
    }
    void SetData(RawClient& raw, uint64_t lobby, const std::string& key, const std::string& value)
    {
        Online::WireWriter set;
        set.U64(lobby);
        set.Text(key);
        set.Text(value);
        raw.Send(Online::Message::SetLobbyData, set);
    }
    // Owners from as many addresses, each with as many lobbies as it may have, each lobby with all
    // the data it may hold (a third value past the lobby's limit is refused).
    std::vector<std::unique_ptr<RawClient>> OwnersOfLobbiesFullOfData(int count)
    {
        std::vector<std::unique_ptr<RawClient>> owners;
        for (int user = 0; user < count; ++user) {
            uint64_t id = 0;
            owners.push_back(SignedInFrom(OtherAddress(user), "owner" + std::to_string(user), id));
            for (std::size_t n = 0; n < Online::Service::kMaxLobbiesPerUser; ++n) {
                CreateLobby(*owners.back());
                const uint64_t lobby = CreatedLobby(*owners.back());
                SetData(*owners.back(), lobby, "a", FullValue());
                SetData(*owners.back(), lobby, "b", FullValue());
                SetData(*owners.back(), lobby, "c", FullValue());
                std::string refused;
                EXPECT_TRUE(owners.back()->Next(Online::Message::LobbyDataRefused, refused));
            }
        }
        return owners;
    }
    static std::string FullValue() { return std::string(Online::kMaxLobbyValue - 64, 'v'); }
    // True when the sink, reading on (and dropping what else arrives), hears a marker the sender
    // sends it, within the wait bound and before the service signs it out.
    static bool HearsMarker(Online::Client& sender, Online::Client& sink)
    {
        const uint64_t sinkId = sink.User()->GetSteamID();
        const std::string marker = "still connected";
        bool heard = false;
        TestSupport::WaitUntil([&] {
            sender.Networking()->SendP2PPacket(sinkId, marker.data(), uint32_t(marker.size()), 2, 1);
            sender.Flush(1000);
            sink.RunCallbacks();
            uint32_t size = 0;
            std::string data(marker.size(), '\0');
            while (sink.Networking()->ReadP2PPacket(data.data(), uint32_t(data.size()), &size, nullptr, 1))
                heard = heard || data == marker;
            while (sink.Networking()->ReadP2PPacket(nullptr, 0, &size, nullptr, 0)) {
            }
            return heard || !sink.User()->BLoggedOn();
        });
        return heard;
    }
};

// A lobby's data stops at its limit (the refused set is answered), so a list of the most lobbies of
// the most data still fits the frames a client accepts: the lister stays signed in.
TEST_F(HostileClientTest, LobbyDataIsBoundedAndEveryListFitsAFrame)
{
    // The third value of each lobby passes its limit: refused, and the lobby keeps two keys.
    const auto owners = OwnersOfLobbiesFullOfData(13);
    ASSERT_FALSE(HasFailure());
    const std::string value = FullValue();
    Online::Client* lister = SignIn("lister");
    ASSERT_NE(lister, nullptr);
    lister->Matchmaking()->RequestLobbyList();
    ASSERT_TRUE(PumpUntil([&] { return lister->Matchmaking()->GetLobbyByIndex(0) != 0; }));
    EXPECT_NE(lister->Matchmaking()->GetLobbyByIndex(49), 0u);
    EXPECT_EQ(lister->Matchmaking()->GetLobbyByIndex(50), 0u);
    EXPECT_TRUE(lister->User()->BLoggedOn());
    const uint64_t first = lister->Matchmaking()->GetLobbyByIndex(0);
    EXPECT_EQ(std::string(lister->Matchmaking()->GetLobbyData(first, "c")), "");
    EXPECT_EQ(std::string(lister->Matchmaking()->GetLobbyData(first, "b")), value);
}

// A user is in at most so many lobbies: the next create fails and the next join is limited.
TEST_F(HostileClientTest, LobbiesPerUserAreBounded)
{
    uint64_t id = 0, otherId = 0;
    auto raw = SignedIn("many", id);
    auto other = SignedIn("other", otherId);
    for (std::size_t n = 0; n < Online::Service::kMaxLobbiesPerUser; ++n) {
        CreateLobby(*raw);
        uint8_t ok = 0;
        EXPECT_NE(CreatedLobby(*raw, &ok), 0u);
        EXPECT_EQ(ok, 1);
    }
    CreateLobby(*raw);
    uint8_t ok = 1;
    EXPECT_EQ(CreatedLobby(*raw, &ok), 0u);
    EXPECT_EQ(ok, 0);
    CreateLobby(*other);
    const uint64_t lobby = CreatedLobby(*other);
    Online::WireWriter join;
    join.U64(9);
    join.U64(lobby);
    raw->Send(Online::Message::JoinLobby, join);
    std::string payload;
    do {
        ASSERT_TRUE(raw->Next(Online::Message::LobbyEntered, payload));
    } while (Online::WireReader(payload.data(), 8).U64() != 9);
    Online::WireReader reader(payload.data(), payload.size());
    reader.U64();
    reader.U64();
    EXPECT_EQ(reader.U32(), 6u);
}

// A user that never reads is disconnected once it has taken nothing of its queue for the stall
// while peer packets to it were dropped; however much is sent to it meanwhile, the service queues
// no more than its bound of peer packets to it (the service's own count: the process's heap would
// count the sending client's buffers too).
TEST_F(HostileClientTest, AUserThatNeverReadsIsDisconnected)
{
    Online::Service::Limits limits;
    limits.stallMs = kTestStallMs;
    RestartWith(limits);
    uint64_t sinkId = 0;
    auto sink = SignedIn("sink", sinkId);
    Online::Client* sender = SignIn("sender");
    ASSERT_NE(sender, nullptr);
    bool gone = false;
    const Online::CallbackHandle handle = sender->Register<Online::P2PSessionConnectFail>(
        [&](const Online::P2PSessionConnectFail& failure) { gone = failure.remote == sinkId; });
    const std::string packet(Online::kMaxPeerPacket, 'p');
    std::size_t sent = 0;
    const uint32_t start = platform::MillisecondTicks();
    while (!gone && platform::MillisecondTicks() - start < 60000) {
        if (sender->Networking()->SendP2PPacket(sinkId, packet.data(), uint32_t(packet.size()), 2, 0))
            sent += packet.size();
        sender->Flush(1000);
        sender->RunCallbacks();
    }
    EXPECT_TRUE(gone) << sent << " bytes sent";
    // More than the queue's bound went its way, which the service dropped rather than kept.
    EXPECT_GT(sent, 2 * Online::Service::kMaxSendQueue);
    // The last packet let in found the backlog's room; its frame adds its heading and sealing.
    constexpr std::size_t kPeerFrameExtra = 4 + Online::kSealOverhead + 1 + 8 + 1;
    EXPECT_LE(service_->MostQueuedBytes(), Online::Service::kMaxPeerBacklog + kPeerFrameExtra) << sent << " bytes sent";
}

// The frames queued to a connection in one turn of the service go in one send at the turn's end:
// the packets of one write from a sender wait in their receiver's queue together (sent frame by
// frame as they came, the queue would never hold two), and arrive whole and in order.
TEST_F(HostileClientTest, PacketsOfOneTurnGoToTheirReceiverTogether)
{
    constexpr int kPackets = 16;
    constexpr std::size_t kPacketBytes = 1000;
    uint64_t senderId = 0, receiverId = 0;
    auto sender = SignedIn("sender", senderId);
    auto receiver = SignedIn("receiver", receiverId);
    std::vector<Online::WireWriter> packets(kPackets);
    for (int i = 0; i < kPackets; ++i) {
        const std::string data = std::to_string(i) + std::string(kPacketBytes, ' ');
        packets[i].U64(receiverId);
        packets[i].U8(0);
        packets[i].Raw(data.data(), data.size());
    }
    sender->SendTogether(Online::Message::SendPeer, packets);
    for (int i = 0; i < kPackets; ++i) {
        std::string payload;
        ASSERT_TRUE(receiver->Next(Online::Message::PeerData, payload)) << i;
        Online::WireReader reader(payload.data(), payload.size());
        EXPECT_EQ(reader.U64(), senderId);
        EXPECT_EQ(reader.U8(), 0);
        EXPECT_EQ(reader.Rest(), std::to_string(i) + std::string(kPacketBytes, ' '));
    }
    EXPECT_GE(service_->MostQueuedBytes(), 2 * kPacketBytes);
}

// A lobby owner changing the data far faster than a member reads costs the member its connection
// no more than a flood of peer packets does: the member, reading nothing meanwhile, keeps its
// connection, and once it reads it gets the lobby's newest state.
TEST_F(HostileClientTest, AMemberThatPausesUnderLobbyChangesGetsTheNewestState)
{
    // More states than the socket buffers and the member's queue hold together.
    constexpr int kChanges = 2000;
    constexpr std::size_t kValueBytes = 8000;
    uint64_t ownerId = 0, memberId = 0;
    auto owner = SignedIn("owner", ownerId);
    auto member = SignedIn("member", memberId);
    CreateLobby(*owner);
    const uint64_t lobby = CreatedLobby(*owner);
    Online::WireWriter join;
    join.U64(2);
    join.U64(lobby);
    member->Send(Online::Message::JoinLobby, join);
    std::string payload;
    ASSERT_TRUE(member->Next(Online::Message::LobbyEntered, payload));
    TestSupport::LogCapture log;
    // Two keys, so that the state holds two values of the largest; each change's number starts its value.
    const auto value = [&](int change) {
        std::string text = std::to_string(change) + " ";
        return text + std::string(kValueBytes - text.size(), 'v');
    };
    // The owner reads what it is sent (every state too) as it goes.
    for (int change = 0; change < kChanges; ++change) {
        SetData(*owner, lobby, change % 2 ? "b" : "a", value(change));
        ASSERT_TRUE(owner->Discard());
    }
    // The service has handled every change once it answers the owner's next call.
    Online::WireWriter load;
    load.U64(3);
    owner->Send(Online::Message::LoadStats, load);
    ASSERT_TRUE(owner->Next(Online::Message::Stats, payload));
    // The states it reads end with the newest.
    bool newest = false;
    while (!newest && member->Next(Online::Message::LobbyState, payload)) {
        Online::LobbyRecord state;
        Online::WireReader reader(payload.data(), payload.size());
        newest = state.Take(reader) && state.FindData("a") && *state.FindData("a") == value(kChanges - 2) &&
                 state.FindData("b") && *state.FindData("b") == value(kChanges - 1);
    }
    EXPECT_TRUE(newest);
    EXPECT_TRUE(member->Pump());
    EXPECT_FALSE(log.Has("closed the connection of member"));
}

// A receiver that fell behind and took some of its queue since is judged afresh when it falls
// behind again: it keeps its connection if it reads within the stall of that, however long ago it
// first fell behind.
TEST_F(HostileClientTest, AReceiverThatReadSinceItFellBehindIsJudgedAfresh)
{
    Online::Service::Limits limits;
    limits.stallMs = kTestStallMs;
    RestartWith(limits);
    Online::Client* sink = SignIn("sink");
    Online::Client* first = SignIn("first");
    Online::Client* second = SignIn("second");
    ASSERT_TRUE(sink && first && second);
    const uint64_t sinkId = sink->User()->GetSteamID();
    for (Online::Client* sender : {first, second})
        sink->Networking()->AcceptP2PSessionWithUser(sender->User()->GetSteamID());
    TestSupport::LogCapture log;
    // The service has dropped a packet of that sender's for the sink (it logs the first one).
    const auto dropped = [&](Online::Client* sender) {
        char id[32];
        std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(sender->User()->GetSteamID()));
        return log.Has(std::string("the receiver is too far behind in reading from ") + id);
    };
    // Sends the largest packets until the service drops one for the sink.
    const std::string packet(Online::kMaxPeerPacket, 'p');
    const auto fillUntilDropped = [&](Online::Client* sender) {
        const uint32_t start = platform::MillisecondTicks();
        while (!dropped(sender) && platform::MillisecondTicks() - start < TestSupport::kWaitBoundMs) {
            ASSERT_TRUE(sender->Networking()->SendP2PPacket(sinkId, packet.data(), uint32_t(packet.size()), 2, 0));
            sender->Flush(1000);
        }
        ASSERT_TRUE(dropped(sender));
    };
    fillUntilDropped(first);
    // The sink reads through its queue until it hears from that sender again, so the service has
    // sent it some of its queue since it fell behind (two reads of a client's budget were not
    // always enough: what the kernel's socket buffers hold varies with the machine's load), then
    // reads nothing for longer than a stall may last, with no packet sent to it meanwhile.
    ASSERT_TRUE(HearsMarker(*first, *sink));
    const uint32_t read = platform::MillisecondTicks();
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return platform::MillisecondTicks() - read > kTestStallMs + 500; }));
    // Another sender fills its queue past the bound again; the sink reads on at once and still
    // hears from that sender.
    fillUntilDropped(second);
    EXPECT_TRUE(HearsMarker(*second, *sink));
    EXPECT_FALSE(log.Has("closed the connection of sink"));
}

// Several clients flood the service with frames, each reading what comes back on a thread of its
// own so that the service never drops it; another pair's round trip stays short, and the service
// stops promptly in the middle of the flood.
TEST_F(HostileClientTest, AFloodStarvesNoOneAndDelaysNoStop)
{
    constexpr int kFlooders = 3;
    std::vector<std::unique_ptr<RawClient>> flooders;
    std::vector<uint64_t> ids(kFlooders);
    for (int i = 0; i < kFlooders; ++i)
        flooders.push_back(SignedIn("flooder" + std::to_string(i), ids[std::size_t(i)]));
    Online::Client* a = SignIn("a");
    Online::Client* b = SignIn("b");
    ASSERT_TRUE(a && b);
    std::atomic<bool> flooding{true};
    std::vector<std::thread> threads;
    for (int i = 0; i < kFlooders; ++i) {
        const int fd = flooders[std::size_t(i)]->Fd();
        // Small packets to itself, as fast as the socket takes them.
        threads.emplace_back([&flooding, fd, id = ids[std::size_t(i)]] {
            Online::WireWriter packet;
            packet.U64(id);
            packet.U8(0);
            packet.Raw("x", 1);
            std::string frame;
            for (int n = 0; n < 4096; ++n)
                packet.AppendFrame(Online::Message::SendPeer, frame);
            // Waiting for room (rather than spinning) keeps the socket full at little processor cost.
            while (flooding)
                if (Online::WaitReady(fd, true, 100))
                    ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        });
        // What comes back is read at once.
        threads.emplace_back([&flooding, fd] {
            while (flooding) {
                std::string ignored;
                if (Online::WaitReady(fd, false, 100))
                    Online::ReceiveSome(fd, ignored, 1 << 20);
            }
        });
    }
    const uint64_t bId = b->User()->GetSteamID(), aId = a->User()->GetSteamID();
    b->Networking()->AcceptP2PSessionWithUser(aId);
    a->Networking()->AcceptP2PSessionWithUser(bId);
    uint32_t slowest = 0;
    for (int round = 0; round < 5 * Scale(); ++round) {
        const uint32_t start = platform::MillisecondTicks();
        const uint8_t ping = uint8_t(round);
        ASSERT_TRUE(a->Networking()->SendP2PPacket(bId, &ping, 1, 2, 0));
        bool back = false;
        ASSERT_TRUE(PumpUntil([&] {
            uint8_t got = 0;
            uint32_t size = 0;
            uint64_t from = 0;
            if (b->Networking()->ReadP2PPacket(&got, 1, &size, &from, 0))
                b->Networking()->SendP2PPacket(aId, &got, 1, 2, 0);
            back = a->Networking()->ReadP2PPacket(&got, 1, &size, &from, 0) && got == ping;
            return back;
        }));
        slowest = std::max(slowest, platform::MillisecondTicks() - start);
    }
    EXPECT_LT(slowest, 1000u);
    const uint32_t stopStart = platform::MillisecondTicks();
    service_->Stop();
    EXPECT_LT(platform::MillisecondTicks() - stopStart, 1000u);
    flooding = false;
    for (std::thread& thread : threads)
        thread.join();
}

// Storing more statistics than the file keeps is answered as failed, and nothing is written.
TEST_F(HostileClientTest, AStoreAboveTheLimitAnswersFailed)
{
    uint64_t id = 0;
    auto raw = SignedIn("stats", id);
    std::vector<Online::StatEntry> entries(Online::StatsFile::kMaxEntries + 1);
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].key = "k" + std::to_string(i);
    Online::WireWriter store;
    store.U64(5);
    Online::StatsFile::Put(entries, store);
    raw->Send(Online::Message::StoreStats, store);
    std::string payload;
    ASSERT_TRUE(raw->Next(Online::Message::StatsStored, payload));
    Online::WireReader reader(payload.data(), payload.size());
    EXPECT_EQ(reader.U64(), 5u);
    EXPECT_EQ(reader.U8(), 0);
    EXPECT_FALSE(std::filesystem::exists(state_ / "stats"));
}

// friends.txt: two ids a line, blanks or a tab between, a comment after '#'; any other line is
// named in a Warning, the lines of two names (the former form) in one Warning that gives the
// present form, and grant nothing; a change to the file is read.
TEST_F(HostileClientTest, FriendsLinesThatAreNotTwoIdsAreNamed)
{
    WriteFriends("# friends\n"
                 "0110000100000001 0110000100000002 # ana bea\n"
                 "0110000100000003\n"
                 "ana\tcyd\n"
                 "0110000100000001\t  0110000100000003\n"
                 "011000010000000 0110000100000004\n"
                 "0110000100000001 0110000100000005 eve\n"
                 "0110000100000001 01100001000000066\n"
                 "0000000000000000 0110000100000001\n"
                 "bea\tcyd\n");
    TestSupport::LogCapture log;
    Online::FriendsList friends((state_ / "friends.txt").string());
    struct Case {
        uint64_t a, b;
        bool friends;
    };
    const Case cases[] = {
        {0x0110000100000002, 0x0110000100000001, true},  {0x0110000100000001, 0x0110000100000003, true},
        {0x0110000100000002, 0x0110000100000003, false}, {0x0110000100000001, 0x0110000100000004, false},
        {0x0110000100000001, 0x0110000100000005, false}, {0x0110000100000001, 0x0110000100000006, false},
        {0, 0x0110000100000001, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(friends.AreFriends(c.a, c.b), c.friends) << std::hex << c.a << " " << c.b;
    for (int line : {3, 6, 7, 8, 9})
        EXPECT_EQ(log.CountContaining("line " + std::to_string(line) + " is not two user ids"), 1) << line;
    EXPECT_EQ(log.CountContaining("is not two user ids"), 5);
    EXPECT_EQ(log.CountContaining("friends.txt grant nothing (2)"), 1);
    EXPECT_EQ(log.CountContaining("\"<id> <id> # <name> <name>\""), 1);
    WriteFriends("0110000100000004 0110000100000001\n");
    EXPECT_TRUE(friends.AreFriends(0x0110000100000001, 0x0110000100000004));
    EXPECT_FALSE(friends.AreFriends(0x0110000100000001, 0x0110000100000002));
}

// A connection that never signs in is closed after the hello time-out.
TEST_F(HostileClientTest, ASilentConnectionIsClosed)
{
    RawClient silent("127.0.0.1", service_->Port());
    silent.SendBytes(std::string("\x20\0\0", 3));
    EXPECT_TRUE(silent.WaitClosed(Online::Service::kHelloTimeoutMs + 5000));
}

// A newcomer past a bound of slots is told why, and its client's Init says so. The bounds of one
// address leave room for another address, the service's does not; signed-in connections take none
// of the slots of connections signing in. When every signing-in slot is taken, a newcomer takes the
// place of the silent connection that has waited longest, and the others keep theirs.
TEST_F(HostileClientTest, ANewcomerPastItsSlotsIsToldWhy)
{
    using Limits = Online::Service::Limits;
    struct Case {
        const char* name;
        std::size_t Limits::*bound;
        std::size_t value;
        int signedIn;
        int silent;
        // What the refusal says; "" when the newcomer signs in.
        const char* refusal;
        bool otherAddressSignsIn;
        // The first silent connection (the longest waiting) is closed for the newcomer.
        bool firstSilentClosed;
    };
    const Case cases[] = {
        {"the service", &Limits::connections, 3, 1, 2, "the service is full", false, false},
        {"one address", &Limits::connectionsPerAddress, 3, 1, 2, "too many connections from your address (", true,
         false},
        {"one address signing in", &Limits::signingInPerAddress, 2, 1, 2,
         "too many connections from your address are signing in", true, false},
        {"signing in", &Limits::signingIn, 2, 1, 2, "", true, true},
        {"signed in take none", &Limits::signingIn, 2, 2, 1, "", true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Limits limits;
        limits.*test.bound = test.value;
        // The silent connections stay for the whole case.
        limits.helloTimeoutMs = 60000;
        RestartWith(limits);
        std::vector<std::unique_ptr<RawClient>> held;
        for (int i = 0; i < test.signedIn; ++i) {
            uint64_t id = 0;
            held.push_back(SignedIn("held" + std::to_string(i), id));
        }
        std::vector<std::unique_ptr<RawClient>> silent;
        // Accepted in the order they connect: the first has waited longest.
        for (int i = 0; i < test.silent; ++i)
            silent.push_back(std::make_unique<RawClient>("127.0.0.1", service_->Port()));
        // Taken in a round of their own, before the newcomer's: a connection accepted in the newcomer's
        // round keeps its place (its hello may be on the way).
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] { return service_->ConnectionCount() == std::size_t(test.signedIn + test.silent); }));
        Online::Client newcomer;
        std::string reason;
        const auto result = newcomer.Init("127.0.0.1", service_->Port(), "newcomer", reason);
        if (*test.refusal) {
            // Refused, or TryLater where the refusal asks to try again.
            EXPECT_NE(result, Online::Client::InitResult::SignedIn);
            EXPECT_NE(reason.find(test.refusal), std::string::npos) << reason;
        } else {
            EXPECT_EQ(result, Online::Client::InitResult::SignedIn) << reason;
        }
        newcomer.Shutdown();
        EXPECT_TRUE(!test.firstSilentClosed || silent.front()->WaitClosed());
        EXPECT_TRUE(silent.back()->Pump());
        EXPECT_EQ(silent.front()->Pump(), !test.firstSilentClosed);
        RawClient other("127.0.0.1", service_->Port(), OtherAddress(0));
        const Online::Identity key = Online::Identity::Generate();
        std::string otherReason;
        EXPECT_EQ(other.SignIn("other", key.PublicKey(), key, nullptr, &otherReason),
                  test.otherAddressSignsIn ? Online::Message::Welcome : Online::Message::Refused)
            << otherReason;
    }
}

// With every signing-in place taken, a newcomer from a third address takes the place of the
// connection that has waited longest, whatever its address holds: one place of an address is no
// shelter, since a flood of addresses holding one each would otherwise keep everyone out.
TEST_F(HostileClientTest, ANewcomerTakesTheLongestWaitingPlaceWhateverItsAddressHolds)
{
    const struct {
        // The addresses of the connections signing in (OtherAddress's numbers), the longest
        // waiting first: as many as there are places.
        std::vector<int> waiting;
    } cases[] = {{{0, 1}}, {{0, 1, 1}}, {{1, 1, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.waiting));
        Online::Service::Limits limits;
        limits.signingIn = c.waiting.size();
        limits.helloTimeoutMs = 60000;
        RestartWith(limits);
        std::vector<std::unique_ptr<RawClient>> waiting;
        for (int address : c.waiting) {
            waiting.push_back(std::make_unique<RawClient>("127.0.0.1", service_->Port(), OtherAddress(address)));
            // Accepted in this order.
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return service_->ConnectionCount() == waiting.size(); }));
        }
        RawClient newcomer("127.0.0.1", service_->Port(), OtherAddress(2));
        const Online::Identity key = Online::Identity::Generate();
        std::string reason;
        EXPECT_EQ(newcomer.SignIn("newcomer", key.PublicKey(), key, nullptr, &reason), Online::Message::Welcome)
            << reason;
        EXPECT_TRUE(waiting.front()->WaitClosed());
        for (std::size_t i = 1; i < waiting.size(); ++i)
            EXPECT_TRUE(waiting[i]->Pump()) << i;
    }
}

// New connections from one address are bounded a second (twice as many at once): past it a
// newcomer is told why, while another address is taken.
TEST_F(HostileClientTest, NewConnectionsASecondAreBoundedPerAddress)
{
    Online::Service::Limits limits;
    limits.newConnectionsPerAddressPerSecond = 1;
    limits.helloTimeoutMs = 60000;
    RestartWith(limits);
    std::vector<std::unique_ptr<RawClient>> opened;
    for (int i = 0; i < 2; ++i)
        opened.push_back(std::make_unique<RawClient>("127.0.0.1", service_->Port(), OtherAddress(0)));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return service_->ConnectionCount() == 2; }));
    RawClient past("127.0.0.1", service_->Port(), OtherAddress(0));
    const Online::Identity key = Online::Identity::Generate();
    std::string reason;
    EXPECT_EQ(past.SignIn("past", key.PublicKey(), key, nullptr, &reason), Online::Message::Refused);
    EXPECT_NE(reason.find("too many new connections from your address (1 a second at most)"), std::string::npos)
        << reason;
    RawClient other("127.0.0.1", service_->Port(), OtherAddress(1));
    EXPECT_EQ(other.SignIn("other", key.PublicKey(), key, nullptr, &reason), Online::Message::Welcome) << reason;
    for (const auto& client : opened)
        EXPECT_TRUE(client->Pump());
}

// What the service holds for a connection signing in (its unfinished hello) is bounded: a hello
// that passes kMaxSigningInBytes closes the connection at once, one that reaches it is kept.
TEST_F(HostileClientTest, AConnectionSigningInHoldsAtMostItsBound)
{
    Online::Service::Limits limits;
    // Only the bound closes a connection here.
    limits.helloTimeoutMs = 60000;
    RestartWith(limits);
    // The heading of a hello as long as the largest frame, then bytes up to `held` in all.
    const auto unfinishedHello = [](std::size_t held) {
        std::string bytes(held, 'h');
        for (int i = 0; i < 4; ++i)
            bytes[std::size_t(i)] = static_cast<char>(Online::kMaxFrame >> (8 * i));
        bytes[4] = static_cast<char>(Online::Message::Hello);
        return bytes;
    };
    RawClient within("127.0.0.1", service_->Port());
    RawClient past("127.0.0.1", service_->Port());
    within.SendBytes(unfinishedHello(Online::Service::kMaxSigningInBytes));
    past.SendBytes(unfinishedHello(Online::Service::kMaxSigningInBytes + 1));
    EXPECT_TRUE(past.WaitClosed());
    // The service served `within` first, and would have closed it in the same turn.
    EXPECT_TRUE(within.Pump());
}

// What the service holds for all connections together is bounded: past the bound, the connection
// holding the most (here the larger of two unfinished frames) is closed, and the others keep theirs.
TEST_F(HostileClientTest, PastTheTotalBoundTheConnectionHoldingTheMostIsClosed)
{
    constexpr std::size_t kTotal = 256 * 1024;
    Online::Service::Limits limits;
    limits.heldInTotal = kTotal;
    RestartWith(limits);
    uint64_t id = 0;
    auto smaller = SignedIn("smaller", id);
    auto larger = SignedInFrom(OtherAddress(0), "larger", id);
    // The heading of a sealed frame as long as the largest, then bytes up to `held` in all.
    const auto unfinishedFrame = [](std::size_t held) {
        std::string bytes(held, 'f');
        for (int i = 0; i < 4; ++i)
            bytes[std::size_t(i)] = static_cast<char>(Online::kMaxSealedFrame >> (8 * i));
        return bytes;
    };
    TestSupport::LogCapture log;
    smaller->SendBytes(unfinishedFrame(kTotal / 2 - 16 * 1024));
    larger->SendBytes(unfinishedFrame(kTotal / 2 + 32 * 1024));
    EXPECT_TRUE(larger->WaitClosed());
    EXPECT_TRUE(log.Has("the service holds its most for all connections"));
    EXPECT_TRUE(smaller->Pump());
}

// A signed-in user that asks for lobby lists and never reads them is closed once its unsent answers
// pass the bound, whatever frames they are; the service's heap grows by a few times that bound at most.
TEST_F(HostileClientTest, ALobbyListerThatNeverReadsIsClosedAtItsBound)
{
    // Lists of 32 lobbies of the most data: half a megabyte each.
    const auto owners = OwnersOfLobbiesFullOfData(8);
    ASSERT_FALSE(HasFailure());
    uint64_t id = 0;
    auto lister = SignedIn("lister", id);
    TestSupport::LogCapture log;
    const std::size_t startBytes = LiveHeapBytes();
    std::size_t mostBytes = startBytes;
    // Far more than the socket buffers take between the service and the lister.
    Online::WireWriter request;
    request.U64(7);
    std::string requests;
    for (int i = 0; i < 256; ++i)
        request.AppendFrame(Online::Message::ListLobbies, requests);
    lister->SendBytes(requests);
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        mostBytes = std::max(mostBytes, LiveHeapBytes());
        return log.Has("closed the connection of lister");
    }));
    // A queue's buffer grows by doubling, and the old one lives while the bytes move: the heap holds
    // up to three times what is queued for a moment.
    EXPECT_LT(mostBytes - startBytes, 4 * Online::Service::kMaxSendQueue);
}

// The leaderboards made from one address within an hour are bounded, whichever of its users asks:
// past the bound a create is answered "not found", while another address makes its boards.
TEST_F(HostileClientTest, LeaderboardsMadeFromOneAddressAreBounded)
{
    Online::Service::Limits limits;
    limits.leaderboardsPerAddressPerHour = 2;
    RestartWith(limits);
    uint64_t id = 0;
    auto first = SignedInFrom(OtherAddress(0), "first", id);
    auto second = SignedInFrom(OtherAddress(0), "second", id);
    auto elsewhere = SignedInFrom(OtherAddress(1), "elsewhere", id);
    const auto found = [](RawClient& raw, const std::string& board) {
        Online::WireWriter find;
        find.U64(4);
        find.Text(board);
        find.U8(1);
        raw.Send(Online::Message::FindLeaderboard, find);
        std::string payload;
        EXPECT_TRUE(raw.Next(Online::Message::LeaderboardFound, payload));
        Online::WireReader reader(payload.data(), payload.size());
        reader.U64();
        return reader.U8() != 0;
    };
    EXPECT_TRUE(found(*first, "One"));
    EXPECT_TRUE(found(*second, "Two"));
    EXPECT_FALSE(found(*second, "Three"));
    EXPECT_FALSE(found(*first, "Three"));
    EXPECT_TRUE(found(*elsewhere, "Three"));
    EXPECT_TRUE(std::filesystem::exists(state_ / "leaderboards" / "Three.txt"));
}

// One address's listed lobbies are bounded: its owners' next public lobby is refused, while a
// private one, and another address's public one, are made.
TEST_F(HostileClientTest, ListedLobbiesPerAddressAreBounded)
{
    std::vector<std::unique_ptr<RawClient>> owners;
    uint64_t id = 0;
    uint8_t ok = 0;
    for (std::size_t made = 0; made < Online::Service::kMaxListedLobbiesPerAddress; ++made) {
        if (made % Online::Service::kMaxLobbiesPerUser == 0)
            owners.push_back(SignedInFrom(OtherAddress(0), "owner" + std::to_string(made), id));
        CreateLobby(*owners.back());
        EXPECT_NE(CreatedLobby(*owners.back(), &ok), 0u);
        EXPECT_EQ(ok, 1);
    }
    auto late = SignedInFrom(OtherAddress(0), "late", id);
    CreateLobby(*late);
    EXPECT_EQ(CreatedLobby(*late, &ok), 0u);
    EXPECT_EQ(ok, 0);
    CreateLobby(*late, 0);
    EXPECT_NE(CreatedLobby(*late, &ok), 0u);
    EXPECT_EQ(ok, 1);
    auto elsewhere = SignedInFrom(OtherAddress(1), "elsewhere", id);
    CreateLobby(*elsewhere);
    EXPECT_NE(CreatedLobby(*elsewhere, &ok), 0u);
    EXPECT_EQ(ok, 1);
}

// The list takes each owner address's lobbies in turn and lobbies with room before full ones:
// a batch of one address, made between two other lobbies, pushes neither out of the list, nor does
// a full lobby made last push out one with room.
TEST_F(HostileClientTest, OneAddressCannotPushOthersOutOfTheList)
{
    Online::Service::Limits limits;
    limits.listedLobbiesPerAddress = 64;
    RestartWith(limits);
    uint64_t id = 0;
    auto before = SignedInFrom(OtherAddress(1), "before", id);
    CreateLobby(*before);
    const uint64_t beforeLobby = CreatedLobby(*before);
    std::vector<std::unique_ptr<RawClient>> batch;
    for (int user = 0; user < 13; ++user) {
        batch.push_back(SignedInFrom(OtherAddress(0), "batch" + std::to_string(user), id));
        for (std::size_t n = 0; n < Online::Service::kMaxLobbiesPerUser; ++n) {
            CreateLobby(*batch.back());
            EXPECT_NE(CreatedLobby(*batch.back()), 0u);
        }
    }
    auto after = SignedInFrom(OtherAddress(2), "after", id);
    CreateLobby(*after);
    const uint64_t afterLobby = CreatedLobby(*after);
    auto full = SignedInFrom(OtherAddress(3), "full", id);
    CreateLobby(*full, 2, 1);
    const uint64_t fullLobby = CreatedLobby(*full);
    Online::Client* lister = SignIn("lister");
    ASSERT_NE(lister, nullptr);
    lister->Matchmaking()->RequestLobbyList();
    ASSERT_TRUE(PumpUntil([&] { return lister->Matchmaking()->GetLobbyByIndex(0) != 0; }));
    std::vector<uint64_t> listed;
    for (int i = 0; lister->Matchmaking()->GetLobbyByIndex(i) != 0; ++i)
        listed.push_back(lister->Matchmaking()->GetLobbyByIndex(i));
    EXPECT_EQ(listed.size(), 50u);
    const auto has = [&](uint64_t lobby) { return std::find(listed.begin(), listed.end(), lobby) != listed.end(); };
    EXPECT_TRUE(has(beforeLobby));
    EXPECT_TRUE(has(afterLobby));
    EXPECT_FALSE(has(fullLobby));
}

// A program that stops reading for longer than the old stall (loading a level) while a peer floods
// it loses the peer's packets meanwhile, not its connection: it reads on and hears from the peer.
TEST_F(HostileClientTest, AReaderPausingUnderAFloodStaysSignedIn)
{
    constexpr uint32_t kLoadingPauseMs = 3000;
    Online::Client* sink = SignIn("sink");
    Online::Client* sender = SignIn("sender");
    ASSERT_TRUE(sink && sender);
    const uint64_t sinkId = sink->User()->GetSteamID();
    sink->Networking()->AcceptP2PSessionWithUser(sender->User()->GetSteamID());
    TestSupport::LogCapture log;
    const std::string packet(Online::kMaxPeerPacket, 'p');
    const uint32_t start = platform::MillisecondTicks();
    TestSupport::WaitUntil([&] {
        sender->Networking()->SendP2PPacket(sinkId, packet.data(), uint32_t(packet.size()), 2, 0);
        sender->Flush(100);
        return platform::MillisecondTicks() - start > kLoadingPauseMs;
    }, kLoadingPauseMs + 5000);
    EXPECT_TRUE(log.Has("the receiver is too far behind in reading"));
    EXPECT_TRUE(HearsMarker(*sender, *sink));
    EXPECT_FALSE(log.Has("closed the connection of sink"));
}

// At the open-file limit the service neither spins nor takes the waiting connection for ever: a
// connection past the limit is closed at once, the service's processor time stays low, and once the
// silent connections time out a user signs in again.
TEST(HostileServiceProgramTest, TheOpenFileLimitNeitherSpinsNorStops)
{
    // Room for all 30 from one address, so that the open files run out first.
    TestSupport::OnlineService service(ONLINESERVICE_PATH, {"--per-address", "64"}, 24);
    ASSERT_NE(service.Port(), 0) << service.FirstLine();
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 30; ++i)
        silent.push_back(std::make_unique<RawClient>("127.0.0.1", service.Port()));
    // At once: while the first, which the service took, still waits for its hello time-out.
    EXPECT_TRUE(silent.back()->WaitClosed()) << "the connection past the limit";
    EXPECT_TRUE(silent.front()->Pump()) << "the connection past the limit was closed only after the time-out";
    const double before = service.ProcessorSeconds();
    const uint32_t start = platform::MillisecondTicks();
    TestSupport::WaitUntil([] { return false; }, 1000);
    const double used = service.ProcessorSeconds() - before;
    EXPECT_LT(used, 0.5 * (platform::MillisecondTicks() - start) / 1000.0);
    Online::Client client;
    std::string reason;
    const bool signedIn = TestSupport::WaitUntil([&] {
        return client.Init("127.0.0.1", service.Port(), "late", reason) == Online::Client::InitResult::SignedIn;
    }, Online::Service::kHelloTimeoutMs + 10000);
    EXPECT_TRUE(signedIn) << reason;
}

} // namespace
} // namespace OnlineTest
