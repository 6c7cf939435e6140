// What the service counts an address as for its per-address bounds: an IPv4 address itself, an IPv6
// address its /64, so that the addresses of one network share the bounds of one address.
#include "platform/online/LoopbackSocket.h"

#include <gtest/gtest.h>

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

} // namespace
