// Reading where the online service is: "off", any host (an address or a name) and port, and the
// default.
#include "platform/online/ServiceAddress.h"

#include <gtest/gtest.h>

namespace {

// Runs each address text through ParseServiceAddress with the same account name, then checks a
// Connect row by its host and port and any other row by the reason given.
TEST(ServiceAddressTest, HostsAndPortsOrOff)
{
    using Use = Online::ServiceAddress::Use;
    // host and port are compared only when use is Connect, so the other rows leave them empty and
    // 0.
    struct Case {
        const char* text;
        Use use;
        const char* host;
        uint16_t port;
    };
    // Ports 1 and 65535 are the accepted ends, with 0 and 65536 just outside; "example.org" alone
    // takes the default port 47615, and "[::1]:7000" loses its brackets.
    const Case cases[] = {
        {nullptr, Use::Connect, "127.0.0.1", 47615},   {"", Use::Connect, "127.0.0.1", 47615},
        {"off", Use::Off, "", 0},                        {"127.0.0.1:5000", Use::Connect, "127.0.0.1", 5000},
        {"127.3.2.1:1", Use::Connect, "127.3.2.1", 1},   {"localhost:65535", Use::Connect, "localhost", 65535},
        {"[::1]:7000", Use::Connect, "::1", 7000},       {"192.168.1.2:5000", Use::Connect, "192.168.1.2", 5000},
        {"example.org:5000", Use::Connect, "example.org", 5000}, {"example.org", Use::Connect, "example.org", 47615},
        {":5000", Use::Refused, "", 0},                  {"127.0.0.1:0", Use::Refused, "", 0},
        {"127.0.0.1:65536", Use::Refused, "", 0},        {"127.0.0.1:x", Use::Refused, "", 0},
    };
    for (const Case& c : cases) {
        const Online::ServiceAddress address = Online::ParseServiceAddress(c.text, "ana");
        EXPECT_EQ(address.use, c.use) << (c.text ? c.text : "(unset)");
        // The account comes back even when the address is off or refused.
        EXPECT_EQ(address.account, "ana");
        if (c.use == Use::Connect) {
            EXPECT_EQ(address.host, c.host);
            EXPECT_EQ(address.port, c.port);
        } else {
            // A refusal must quote the text it refused; the null text is a Connect row, so find
            // never gets it.
            EXPECT_NE(address.reason.find(c.use == Use::Off ? "off" : c.text), std::string::npos) << address.reason;
        }
    }
}

} // namespace
