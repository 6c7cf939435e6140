// The service's wire: a connection that breaks the framing is closed alone, and the others go on.
#include "platform/online/LoopbackSocket.h"
#include "platform/online/Wire.h"
#include "tests/platform/online/OnlineFixture.h"
#include "tests/support/LogCapture.h"

#include <algorithm>

namespace OnlineTest {
namespace {

using WireTest = OnlineFixture;

// Returns the frame as a string so that cases can join several with + and queue them as one run of
// bytes.
std::string Frame(Online::Message type, const Online::WireWriter& payload)
{
    std::string bytes;
    payload.AppendFrame(type, bytes);
    return bytes;
}

TEST_F(WireTest, BrokenConnectionsAreClosedAlone)
{
    // A hello the service accepts. Cases about a later stage send it first, so that what breaks
    // the connection is the frame after it.
    Online::WireWriter hello;
    hello.Text(Online::kProtocolTag);
    hello.Text("raw");
    Online::WireWriter lobby;
    lobby.U64(1);
    lobby.U8(2);
    lobby.U32(5);
    // Differs from lobby only in its last number, 251 instead of 5, so a refusal can only come
    // from that value.
    Online::WireWriter badLobby;
    badLobby.U64(1);
    badLobby.U8(2);
    badLobby.U32(251);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The explicit sizes matter: built from the pointer alone, the string of four zero bytes would
    // end at its first one and be empty.
    const Case cases[] = {
        {"length 0xFFFFFFFF", std::string("\xFF\xFF\xFF\xFF\x01", 5)},
        {"length 0", std::string("\x00\x00\x00\x00", 4)},
        {"a frame before the hello", Frame(Online::Message::CreateLobby, lobby)},
        {"an unknown type", Frame(Online::Message::Hello, hello) + Frame(static_cast<Online::Message>(77), lobby)},
        {"a bad payload", Frame(Online::Message::Hello, hello) + Frame(Online::Message::CreateLobby, badLobby)},
    };
    // Both clients sign in once and stay connected through every case, so harm done to them by one
    // broken connection also shows in the cases after it.
    Online::Client* host = SignIn("host");
    Online::Client* guest = SignIn("guest");
    guest->Networking()->AcceptP2PSessionWithUser(host->User()->GetSteamID());
    for (const Case& c : cases) {
        // A new capture for each case, installed before the connection is made, so the count below
        // covers this case alone.
        TestSupport::LogCapture log;
        std::string error;
        const int fd = Online::ConnectTo("127.0.0.1", service_->Port(), 2000, error);
        ASSERT_GE(fd, 0) << error;
        Online::SendQueue queue;
        queue.Append(c.bytes);
        ASSERT_TRUE(queue.Send(fd));
        // The service closes the connection: the read ends.
        std::string in;
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return !Online::ReceiveSome(fd, in); })) << c.what;
        Online::CloseSocket(fd);
        const auto lines = log.Lines();
        // Exactly one line: none would mean a silent close, two a repeated report. The lines are
        // copied once, after the read has ended, so the report must be written by then.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find("Online service") != std::string::npos; }),
                  1)
            << c.what;
        // The others go on.
        const std::string data = c.what;
        ASSERT_TRUE(host->Networking()->SendP2PPacket(guest->User()->GetSteamID(), data.data(),
                                                      static_cast<uint32_t>(data.size()), 2, 0));
        uint32_t size = 0;
        ASSERT_TRUE(PumpUntil([&] { return guest->Networking()->IsP2PPacketAvailable(&size, 0); })) << c.what;
        // IsP2PPacketAvailable has set size to the waiting packet's length, 8 for "length 0". As
        // each case sends its own text, a packet left from an earlier case would not match.
        std::string got(size, '\0');
        guest->Networking()->ReadP2PPacket(got.data(), size, &size, nullptr, 0);
        EXPECT_EQ(got, data);
    }
}

// A text longer than the reader's limit fails the reader and gives nothing, at the exact edge too;
// so does one whose length runs past the payload.
TEST(WireReaderTest, ATextPastItsLimitFailsTheReader)
{
    struct Case {
        std::string text;
        std::size_t limit;
        bool read;
    };
    const Case cases[] = {
        {"12345", 5, true},
        {"123456", 5, false},
        {"", 0, true},
        {"x", 0, false},
        {std::string(Online::kMaxLobbyKey + 1, 'k'), Online::kMaxLobbyKey, false},
    };
    for (const Case& c : cases) {
        Online::WireWriter writer;
        writer.Text(c.text);
        // A byte after the text, so that a failure here comes from the limit and not from reaching
        // the end of the bytes.
        writer.U8(7);
        const std::string& bytes = writer.Bytes();
        Online::WireReader reader(bytes.data(), bytes.size());
        EXPECT_EQ(reader.Text(c.limit), c.read ? c.text : std::string()) << c.text.size() << " of " << c.limit;
        // Text gives an empty string both for "" and for the refused "x" at limit 0; only Failed
        // tells them apart.
        EXPECT_EQ(reader.Failed(), !c.read) << c.text.size() << " of " << c.limit;
    }
    Online::WireWriter cut;
    cut.Text("whole text");
    // Without its last byte the payload still announces 10 characters but holds 9.
    const std::string bytes = cut.Bytes().substr(0, cut.Bytes().size() - 1);
    Online::WireReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(reader.Text(), "");
    EXPECT_TRUE(reader.Failed());
}

} // namespace
} // namespace OnlineTest
