// What the service counts an address as for its per-address bounds: an IPv4 address itself, an IPv6
// address its /64, so that the addresses of one network share the bounds of one address; and a
// receive's end at what the socket held.
#include "platform/online/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <string>

namespace {

TEST(LoopbackSocketTest, AnIpv6AddressCountsAsItsSlash64)
{
    struct Case {
        const char* address;
        const char* key;
    };
    const Case cases[] = {
        {"192.168.1.20", "192.168.1.20"},
        {"127.0.0.2", "127.0.0.2"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:8000::", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"2001:db8:1:2:0:0:0:0", "2001:db8:1:2::/64"},
        {"::1", "::/64"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Online::AddressKey(c.address), c.key) << c.address;
}

// One call takes all the socket holds and stops there: the bytes and the close behind them have
// both arrived, and the close is seen by the next call, not by a receive more in the first.
TEST(LoopbackSocketTest, AReceiveStopsAtWhatTheSocketHeld)
{
    std::string error;
    const int listening = Online::ListenLoopback(0, error);
    ASSERT_GE(listening, 0) << error;
    const int writer = Online::ConnectTo("127.0.0.1", Online::LocalPort(listening), 2000, error);
    ASSERT_GE(writer, 0) << error;
    ASSERT_TRUE(Online::WaitReady(listening, false, 2000));
    const int reader = Online::AcceptConnection(listening);
    ASSERT_GE(reader, 0);
    const std::string sent(3000, 'b');
    Online::SendQueue queue;
    queue.Append(sent);
    ASSERT_TRUE(queue.Send(writer));
    ASSERT_TRUE(queue.Empty());
    Online::CloseSocket(writer);
    pollfd closed{reader, POLLRDHUP, 0};
    ASSERT_EQ(poll(&closed, 1, 2000), 1);
    std::string in;
    EXPECT_TRUE(Online::ReceiveSome(reader, in));
    EXPECT_EQ(in, sent);
    EXPECT_FALSE(Online::ReceiveSome(reader, in));
    Online::CloseSocket(reader);
    Online::CloseSocket(listening);
}

} // namespace
