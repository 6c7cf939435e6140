// Which service addresses stay on this machine: the keys of services there are not remembered.
#include "platform/online/KnownServices.h"

#include <gtest/gtest.h>

namespace {

TEST(KnownServicesTest, OnlyLoopbackAddressesAreOnThisMachine)
{
    struct Case {
        const char* host;
        bool local;
    };
    const Case cases[] = {
        {"localhost", true},    {"127.0.0.1", true},      {"127.255.0.9", true}, {"::1", true},
        {"128.0.0.1", false},   {"126.255.255.255", false}, {"192.168.1.20", false}, {"::2", false},
        {"localhost.example.org", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Online::KnownServices::OnThisMachine(c.host), c.local) << c.host;
}

} // namespace
