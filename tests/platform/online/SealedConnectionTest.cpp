// The sign-in bound to its connection and the sealing after it, against whoever stands between a
// program and the service: a relay that answers with keys of its own gets no welcome for the
// program's proof; one that passes the bytes on reads none of them and cannot change, replay or
// drop a frame without the service closing the connection. And the checks around it: the service's
// key remembered per address, keys of small order, and an old program's hello.
#include "platform/online/FaultLog.h"
#include "platform/online/Handshake.h"
#include "platform/online/KnownServices.h"
#include "platform/online/SecureChannel.h"
#include "tests/platform/online/OnlineFixture.h"
#include "tests/platform/online/RawClient.h"
#include "tests/support/LogCapture.h"

#include <atomic>
#include <functional>
#include <thread>

namespace OnlineTest {
namespace {

// One side of a connection spoken by hand: frames written and read through its channel (plain
// until the channel has started).
struct Link {
    explicit Link(int socket) : fd(socket) {}
    ~Link() { Online::CloseSocket(fd); }

    void Write(Online::Message type, const Online::WireWriter& message)
    {
        Online::SendQueue out;
        Online::SecureChannel::Append(&channel, type, message, out.Tail());
        TestSupport::WaitUntil([&] { return !out.Send(fd) || out.Empty(); });
    }
    // The next frame within the wait bound; false when none came, the connection closed or a frame
    // did not open.
    bool Read(Online::Message& type, Online::WireReader& reader)
    {
        Online::SecureChannel::Next next = Online::SecureChannel::Next::None;
        bool open = true;
        TestSupport::WaitUntil([&] {
            next = Online::SecureChannel::Take(&channel, frames, type, payload);
            if (next != Online::SecureChannel::Next::None || !open)
                return true;
            std::string arrived;
            open = Online::ReceiveSome(fd, arrived);
            frames.Append(arrived.data(), arrived.size());
            return false;
        });
        reader = Online::WireReader(payload.data(), payload.size());
        return next == Online::SecureChannel::Next::Frame;
    }

    int fd;
    Online::SecureChannel channel;
    Online::FrameSplitter frames;
    std::string payload;
};

int AcceptOne(int listenFd)
{
    int fd = -1;
    TestSupport::WaitUntil([&] { return (fd = Online::AcceptConnection(listenFd)) >= 0; });
    return fd;
}

// The client's side of the handshake with the service up to its proof: the transcript so far and
// the service's signature.
void OpenHandshake(Link& link, Online::HandshakeTranscript& transcript, std::string& serviceSignature)
{
    Online::WireWriter hello;
    hello.Text(Online::kProtocolTag);
    hello.Text(link.channel.PublicKey());
    link.Write(Online::Message::Hello, hello);
    Online::Message type{};
    Online::WireReader reader(nullptr, 0);
    ASSERT_TRUE(link.Read(type, reader));
    ASSERT_EQ(type, Online::Message::ServiceHello);
    transcript.clientExchangeKey = link.channel.PublicKey();
    transcript.serviceKey = reader.Text();
    transcript.serviceExchangeKey = reader.Text();
    serviceSignature = reader.Text();
    ASSERT_TRUE(link.channel.Start(Online::SecureChannel::Side::Client, transcript.serviceExchangeKey));
}

// The service's side of the handshake up to the proof, as a service that shows shownKey and signs
// with signer: the transcript so far, with the channel started.
Online::HandshakeTranscript AnswerHello(Link& link, const std::string& shownKey, const Online::Identity& signer)
{
    Online::Message type{};
    Online::WireReader reader(nullptr, 0);
    EXPECT_TRUE(link.Read(type, reader));
    reader.Text();
    Online::HandshakeTranscript transcript{reader.Text(), shownKey, link.channel.PublicKey(), {}, {}};
    Online::WireWriter answer;
    answer.Text(shownKey);
    answer.Text(link.channel.PublicKey());
    answer.Text(signer.Sign(transcript.ServiceSigned()));
    link.Write(Online::Message::ServiceHello, answer);
    EXPECT_TRUE(link.channel.Start(Online::SecureChannel::Side::Service, transcript.clientExchangeKey));
    return transcript;
}

// Sends the proof and answers the service's reply: Welcome, or Refused with its reason.
Online::Message Prove(Link& link, const std::string& account, const std::string& key, const std::string& signature,
                      std::string& reason)
{
    Online::WireWriter proof;
    proof.Text(account);
    proof.Text(key);
    proof.Text(signature);
    link.Write(Online::Message::Proof, proof);
    Online::Message type{};
    Online::WireReader reader(nullptr, 0);
    if (!link.Read(type, reader))
        return Online::Message{};
    if (type == Online::Message::Refused)
        reason = reader.Text();
    return type;
}

using SealedConnectionTest = OnlineFixture;

// A service run by someone else takes a program's sign-in with keys of its own (the program has
// not met it before, so it takes its key) and hands the program's proof on to the real service:
// the proof names the relay's keys, not the real service's, so the real service refuses it.
TEST_F(SealedConnectionTest, AProofHandedOnToAnotherServiceIsRefused)
{
    std::string error;
    const int listenFd = Online::ListenLoopback(0, error);
    ASSERT_GE(listenFd, 0) << error;
    Online::Client program;
    Online::Client::InitResult result{};
    std::string programReason;
    std::thread signIn([&] {
        result = program.Init("127.0.0.1", Online::LocalPort(listenFd), "victim", Online::Identity::Generate(),
                              programReason);
    });

    Link toProgram(AcceptOne(listenFd));
    const Online::Identity relayKey = Online::Identity::Generate();
    AnswerHello(toProgram, relayKey.PublicKey(), relayKey);
    Online::Message type{};
    Online::WireReader reader(nullptr, 0);
    ASSERT_TRUE(toProgram.Read(type, reader));
    ASSERT_EQ(type, Online::Message::Proof);
    const std::string account = reader.Text(), key = reader.Text(), proof = reader.Text();

    Link toService(Online::ConnectTo("127.0.0.1", service_->Port(), 2000, error));
    Online::HandshakeTranscript real;
    std::string serviceSignature;
    OpenHandshake(toService, real, serviceSignature);
    std::string reason;
    EXPECT_EQ(Prove(toService, account, key, proof, reason), Online::Message::Refused);
    EXPECT_NE(reason.find("signature does not match"), std::string::npos) << reason;
    EXPECT_EQ(service_->UserCount(), 0);
    Online::CloseSocket(toProgram.fd);
    toProgram.fd = -1;
    signIn.join();
    EXPECT_EQ(result, Online::Client::InitResult::Refused) << programReason;
    Online::CloseSocket(listenFd);
}

// A relay that shows the program the real service's key (the one the program met there before)
// cannot sign the handshake with it: the program refuses it before it sends any proof.
TEST_F(SealedConnectionTest, AServiceShowingAKeyItDoesNotHoldIsRefused)
{
    std::string error;
    const int listenFd = Online::ListenLoopback(0, error);
    ASSERT_GE(listenFd, 0) << error;
    Online::Identity serviceKey;
    ASSERT_TRUE(Online::Identity::LoadOrCreate((state_ / Online::Service::kKeyFileName).string(), serviceKey, error));
    Online::Client program;
    Online::Client::InitResult result{};
    std::string reason;
    std::thread signIn([&] {
        result = program.Init("127.0.0.1", Online::LocalPort(listenFd), "victim", Online::Identity::Generate(), reason);
    });
    Link toProgram(AcceptOne(listenFd));
    AnswerHello(toProgram, serviceKey.PublicKey(), Online::Identity::Generate());
    signIn.join();
    EXPECT_EQ(result, Online::Client::InitResult::Refused);
    EXPECT_NE(reason.find("its key's signature of the handshake does not match"), std::string::npos) << reason;
    Online::Message type{};
    Online::WireReader reader(nullptr, 0);
    EXPECT_FALSE(toProgram.Read(type, reader)) << "the program sent its proof";
    Online::CloseSocket(listenFd);
}

// A relay that passes a program's bytes on both ways and, once the program is signed in, changes,
// repeats or drops one of its frames. It reads neither the program's name nor its packets, and
// whatever it does to a frame, the service closes the program's connection with one log line.
class PassingRelay {
public:
    enum class Fault { None, Changed, Replayed, Dropped };

    PassingRelay(uint16_t servicePort, Fault fault) : fault_(fault)
    {
        std::string error;
        listenFd_ = Online::ListenLoopback(0, error);
        serviceFd_ = Online::ConnectTo("127.0.0.1", servicePort, 2000, error);
        EXPECT_TRUE(listenFd_ >= 0 && serviceFd_ >= 0) << error;
    }
    ~PassingRelay()
    {
        for (int fd : {listenFd_, programFd_, serviceFd_})
            Online::CloseSocket(fd);
    }
    uint16_t Port() const { return Online::LocalPort(listenFd_); }
    // Moves what has arrived on; the program's frames one by one, its third (its first after the
    // hello and the proof) as the fault says. Once the service has closed its side, the program's
    // is closed too.
    void Pump()
    {
        if (programFd_ < 0 && (serviceClosed_ || (programFd_ = Online::AcceptConnection(listenFd_)) < 0))
            return;
        std::string arrived;
        serviceClosed_ = !Online::ReceiveSome(serviceFd_, arrived);
        seen_ += arrived;
        toProgram_.Append(arrived);
        toProgram_.Send(programFd_);
        if (serviceClosed_) {
            Online::CloseSocket(programFd_);
            programFd_ = -1;
            return;
        }
        arrived.clear();
        Online::ReceiveSome(programFd_, arrived);
        seen_ += arrived;
        fromProgram_.Append(arrived.data(), arrived.size());
        std::string body;
        while (fromProgram_.TakeBody(body, Online::kMaxSealedFrame) == Online::FrameSplitter::Next::Frame)
            Forward(body);
        toService_.Send(serviceFd_);
    }
    // Every byte it has passed on, both ways.
    const std::string& Seen() const { return seen_; }

private:
    void Forward(std::string& body)
    {
        std::string frame;
        for (int i = 0; i < 4; ++i)
            frame.push_back(static_cast<char>(body.size() >> (8 * i)));
        frame += body;
        if (++frames_ != 3 || fault_ == Fault::None) {
            toService_.Append(frame);
            return;
        }
        if (fault_ == Fault::Changed)
            frame.back() = static_cast<char>(frame.back() ^ 1);
        if (fault_ == Fault::Replayed)
            toService_.Append(frame);
        if (fault_ != Fault::Dropped)
            toService_.Append(frame);
    }

    Fault fault_;
    int listenFd_ = -1;
    int programFd_ = -1;
    int serviceFd_ = -1;
    int frames_ = 0;
    bool serviceClosed_ = false;
    std::string seen_;
    Online::FrameSplitter fromProgram_;
    Online::SendQueue toService_;
    Online::SendQueue toProgram_;
};

// A service closes a connection whose frame does not open within a turn: far below this bound on a
// loaded machine too, and a fault that keeps the connection fails the test within seconds.
constexpr uint32_t kCloseBoundMs = 10000;

TEST_F(SealedConnectionTest, APassingRelayReadsNothingAndChangesNothing)
{
    // The program sends two packets; the relay's fault meets the first.
    struct Case {
        const char* what;
        PassingRelay::Fault fault;
        int delivered;
    };
    const Case cases[] = {
        {"passed on as it came", PassingRelay::Fault::None, 2},
        {"a frame changed", PassingRelay::Fault::Changed, 0},
        {"a frame sent twice", PassingRelay::Fault::Replayed, 1},
        {"a frame dropped", PassingRelay::Fault::Dropped, 0},
    };
    const std::string account = "relayed-account-name";
    const std::string packets[] = {"first packet through the relay", "second packet through the relay"};
    Online::Client* host = SignIn("host");
    ASSERT_NE(host, nullptr);
    const uint64_t hostId = host->User()->GetSteamID();
    for (const Case& c : cases) {
        TestSupport::LogCapture log;
        PassingRelay relay(service_->Port(), c.fault);
        auto program = std::make_unique<Online::Client>();
        std::atomic<bool> done{false};
        Online::Client::InitResult result{};
        std::string reason;
        std::thread signIn([&] {
            result = program->Init("127.0.0.1", relay.Port(), account, reason);
            done = true;
        });
        TestSupport::WaitUntil([&] {
            relay.Pump();
            return done.load();
        });
        signIn.join();
        ASSERT_EQ(result, Online::Client::InitResult::SignedIn) << c.what << ": " << reason;
        const uint64_t programId = program->User()->GetSteamID();
        host->Networking()->AcceptP2PSessionWithUser(programId);
        for (const std::string& packet : packets)
            program->Networking()->SendP2PPacket(hostId, packet.data(), uint32_t(packet.size()), 2, 0);
        const bool faulty = c.fault != PassingRelay::Fault::None;
        int received = 0;
        // Ends at once when more came through than may; the service closes a faulty connection at
        // its next turn, so a service that keeps it fails the test within kCloseBoundMs, not after
        // every case's full wait.
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] {
                relay.Pump();
                program->RunCallbacks();
                host->RunCallbacks();
                char data[64];
                uint32_t size = 0;
                received += host->Networking()->ReadP2PPacket(data, sizeof data, &size, nullptr, 0);
                return received > c.delivered ||
                       (received == c.delivered && (!faulty || !program->User()->BLoggedOn()));
            },
            kCloseBoundMs))
            << c.what << ": " << received << " packets";
        EXPECT_EQ(received, c.delivered) << c.what;
        EXPECT_EQ(log.CountContaining("a sealed frame that does not open"), faulty ? 1 : 0) << c.what;
        for (const std::string& secret : {account, packets[0], packets[1]})
            EXPECT_EQ(relay.Seen().find(secret), std::string::npos) << c.what << ": " << secret;
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return service_->UserCount() == (faulty ? 1 : 2); }, kCloseBoundMs))
            << c.what;
    }
}

// The first sign-in at an address records the service's key; the service restarted from its state
// folder proves the same key; a service at that address with another key is refused, with the file
// and line to remove.
TEST_F(SealedConnectionTest, AServiceWithAnotherKeyThanTheOneMetThereIsRefused)
{
    const std::filesystem::path settings = state_ / "settings";
    std::filesystem::create_directories(settings);
    const std::string file = (settings / Online::KnownServices::kFileName).string();
    std::ofstream(file) << "192.0.2.7:27015 " << std::string(64, 'a') << "\n";
    const uint16_t port = service_->Port();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const Online::Identity identity = Online::Identity::Generate();
    Online::KnownServices services(file);
    auto restartWith = [&](const std::filesystem::path& folder) {
        service_->Stop();
        service_ = std::make_unique<Online::Service>(folder.string());
        std::string error;
        ASSERT_TRUE(service_->Start(port, error)) << error;
    };
    auto signIn = [&](std::string& reason) {
        Online::Client client;
        return client.Init("127.0.0.1", port, "ana", identity, services, reason);
    };

    std::string reason;
    ASSERT_EQ(signIn(reason), Online::Client::InitResult::SignedIn) << reason;
    // The service made its key in its state folder (which held none), readable by its owner alone.
    const std::filesystem::path keyFile = state_ / Online::Service::kKeyFileName;
    EXPECT_EQ(std::filesystem::status(keyFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    Online::Identity serviceKey;
    ASSERT_TRUE(Online::Identity::LoadOrCreate(keyFile.string(), serviceKey, reason));
    std::ifstream lines(file);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(second, address + " " + Online::ToHex(serviceKey.PublicKey()));

    restartWith(state_);
    EXPECT_EQ(signIn(reason), Online::Client::InitResult::SignedIn) << reason;

    const std::filesystem::path other = state_ / "other-service";
    std::filesystem::create_directories(other);
    restartWith(other);
    EXPECT_EQ(signIn(reason), Online::Client::InitResult::Refused);
    EXPECT_NE(reason.find("proved a key other than the one this program met there before"), std::string::npos)
        << reason;
    EXPECT_NE(reason.find("remove line 2 of " + file), std::string::npos) << reason;
    EXPECT_EQ(service_->UserCount(), 0);
}

// A public key of small order, with a signature any such key "verifies" without a private key, is
// refused; so is it in the plain check of a signature.
TEST_F(SealedConnectionTest, KeysOfSmallOrderAreRefused)
{
    const std::string identityPoint = std::string(1, '\x01') + std::string(31, '\0');
    const std::string forged = identityPoint + std::string(32, '\0');
    // The point of order 2 (y = -1) and one of order 4 (y = 0).
    const std::string orderTwo = std::string(1, '\xec') + std::string(30, '\xff') + std::string(1, '\x7f');
    const std::string orderFour(32, '\0');
    for (const std::string& key : {identityPoint, orderTwo, orderFour}) {
        EXPECT_FALSE(Online::Identity::ValidKey(key)) << Online::ToHex(key);
        EXPECT_FALSE(Online::Identity::Verify(key, "any message", forged)) << Online::ToHex(key);
    }
    const Online::Identity real = Online::Identity::Generate();
    EXPECT_TRUE(Online::Identity::ValidKey(real.PublicKey()));
    EXPECT_TRUE(Online::Identity::Verify(real.PublicKey(), "any message", real.Sign("any message")));

    std::string error;
    Link link(Online::ConnectTo("127.0.0.1", service_->Port(), 2000, error));
    Online::HandshakeTranscript transcript;
    std::string serviceSignature;
    OpenHandshake(link, transcript, serviceSignature);
    std::string reason;
    EXPECT_EQ(Prove(link, "forger", identityPoint, forged, reason), Online::Message::Refused);
    EXPECT_NE(reason.find("not a valid Ed25519 key"), std::string::npos) << reason;
    EXPECT_EQ(service_->UserCount(), 0);
}

// An older program's hello (its tag, name and key) is answered with a refusal that says what to do.
TEST_F(SealedConnectionTest, AnOlderProgramIsToldToUpdate)
{
    RawClient old("127.0.0.1", service_->Port());
    Online::WireWriter hello;
    hello.Text("tessaly-online/2");
    hello.Text("old");
    hello.Text(Online::Identity::Generate().PublicKey());
    old.Send(Online::Message::Hello, hello);
    std::string payload;
    ASSERT_TRUE(old.Next(Online::Message::Refused, payload));
    Online::WireReader reader(payload.data(), payload.size());
    EXPECT_EQ(reader.Text(), "this service speaks tessaly-online/3; update the game to sign in");
    EXPECT_TRUE(old.WaitClosed());
}

// Whoever answers at the service's address before the key exchange is no service: a plain welcome
// signs nothing in, and a plain refusal's text reaches the reason (and so the log) escaped and cut.
TEST_F(SealedConnectionTest, PlainAnswersToTheHelloSignNothingIn)
{
    const std::string forged = "line one\nERROR: a forged line \x1b[31m" + std::string(200000, 'x');
    struct Case {
        const char* what;
        Online::Message type;
        std::function<void(Online::WireWriter&)> write;
    };
    const Case cases[] = {
        {"a plain welcome", Online::Message::Welcome,
         [](Online::WireWriter& w) {
             w.U64(0x0110000100000001ull);
             w.Text("victim");
         }},
        {"a plain refusal of many lines", Online::Message::Refused, [&](Online::WireWriter& w) { w.Text(forged); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const int listenFd = Online::ListenLoopback(0, error);
        ASSERT_GE(listenFd, 0) << error;
        Online::Client program;
        Online::Client::InitResult result{};
        std::string reason;
        std::thread signIn([&] {
            result = program.Init("127.0.0.1", Online::LocalPort(listenFd), "victim", Online::Identity::Generate(),
                                  reason);
        });
        {
            Link toProgram(AcceptOne(listenFd));
            Online::Message type{};
            Online::WireReader reader(nullptr, 0);
            EXPECT_TRUE(toProgram.Read(type, reader));
            EXPECT_EQ(type, Online::Message::Hello);
            Online::WireWriter answer;
            c.write(answer);
            toProgram.Write(c.type, answer);
            signIn.join();
        }
        Online::CloseSocket(listenFd);
        EXPECT_EQ(result, Online::Client::InitResult::Refused) << reason;
        EXPECT_EQ(program.User(), nullptr);
        EXPECT_EQ(reason.find_first_of("\n\x1b"), std::string::npos) << reason;
        EXPECT_LT(reason.size(), 200 + Online::kMaxLoggedPeerText * 4) << reason.size();
        if (c.type == Online::Message::Refused) {
            EXPECT_NE(reason.find("\"line one\\x0aERROR: a forged line \\x1b[31mxxx"), std::string::npos) << reason;
        }
    }
}

// A channel takes no frame after one that did not open, even one that would: a reader cannot go on
// past a forged frame by leaving it out.
TEST(SecureChannelTest, NoFrameIsTakenAfterOneThatDoesNotOpen)
{
    Online::SecureChannel client, service;
    ASSERT_TRUE(client.Start(Online::SecureChannel::Side::Client, service.PublicKey()));
    ASSERT_TRUE(service.Start(Online::SecureChannel::Side::Service, client.PublicKey()));
    Online::WireWriter first, second;
    first.Text("first");
    second.Text("second");
    std::string wire;
    Online::SecureChannel::Append(&client, Online::Message::Welcome, first, wire);
    // A frame of the right shape that no key sealed.
    const std::string forged(40, '\x5a');
    wire += std::string("\x28\0\0\0", 4) + forged;
    Online::SecureChannel::Append(&client, Online::Message::Welcome, second, wire);
    Online::FrameSplitter frames;
    frames.Append(wire.data(), wire.size());
    Online::Message type{};
    std::string payload;
    using Next = Online::SecureChannel::Next;
    EXPECT_EQ(Online::SecureChannel::Take(&service, frames, type, payload), Next::Frame);
    EXPECT_EQ(Online::SecureChannel::Take(&service, frames, type, payload), Next::BadSeal);
    EXPECT_EQ(Online::SecureChannel::Take(&service, frames, type, payload), Next::BadSeal);
    EXPECT_EQ(Online::SecureChannel::Take(&service, frames, type, payload), Next::BadSeal);
}

} // namespace
} // namespace OnlineTest
