// The bounds of an address and of its IPv6 prefixes: each key's count is held apart and each wider
// prefix holds AddressBounds::kPrefixShare times more, so that the /64s of one /56, or the /56s of
// one /48, cannot together take more than their prefix's share.
#include "platform/online/AddressBounds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace OnlineTest {
namespace {

using Online::AddressBounds;

TEST(AddressBoundsTest, AnIPv6AddressCountsUnderItsSlash64Slash56AndSlash48)
{
    const struct {
        const char* address;
        AddressBounds::Keys keys;
    } cases[] = {
        {"2001:db8:1:2ff:5::1", {"2001:db8:1:2ff::/64", "2001:db8:1:200::/56", "2001:db8:1::/48"}},
        {"::1", {"::/64", "::/56", "::/48"}},
        {"127.0.0.2", {"127.0.0.2"}},
        {"", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddressBounds::KeysOf(c.address), c.keys) << c.address;
}

// Two connections an address, one of them signing in: a /56 holds kPrefixShare times that, a /48
// kPrefixShare times more. The newcomer past a prefix's bound is refused by that prefix, whichever of
// its /64s it comes from, and one from another prefix of the same width is taken; signing in frees
// a place signing in only, closing frees both.
TEST(AddressBoundsTest, EachPrefixIsBoundedAtItsEdge)
{
    constexpr std::size_t share = AddressBounds::kPrefixShare;
    static_assert(share * share < 255, "the /56s and /64s below must be of one /48 and /56");
    AddressBounds bounds({2, 1, 1000});
    const uint32_t now = 0;
    std::string key;
    // The /64s of one /56 of 2001:db8::/48: 2001:db8:0:100::/64 and on.
    auto in56 = [](std::size_t n56, std::size_t n64) {
        char text[64];
        std::snprintf(text, sizeof text, "2001:db8:0:%zx%02zx::1", n56, n64);
        return AddressBounds::KeysOf(text);
    };
    auto open = [&](std::size_t n56, std::size_t n64) {
        ASSERT_EQ(bounds.Admit(in56(n56, n64), now, key), AddressBounds::Refusal::None) << n56 << " " << n64;
        bounds.Opened(in56(n56, n64), now);
    };
    for (std::size_t n = 0; n < share; ++n)
        open(1, n);
    EXPECT_EQ(bounds.Admit(in56(1, share), now, key), AddressBounds::Refusal::SigningIn);
    EXPECT_EQ(key, "2001:db8:0:100::/56");
    for (std::size_t n = 0; n < share; ++n)
        bounds.SignedIn(in56(1, n));
    for (std::size_t n = share; n < 2 * share; ++n) {
        open(1, n);
        bounds.SignedIn(in56(1, n));
    }
    EXPECT_EQ(bounds.Admit(in56(1, 2 * share), now, key), AddressBounds::Refusal::Connections);
    EXPECT_EQ(key, "2001:db8:0:100::/56");
    bounds.Closed(in56(1, 0), true);
    EXPECT_EQ(bounds.Admit(in56(1, 2 * share), now, key), AddressBounds::Refusal::None);
    // The /56s of the /48, each with its most signing in, fill the /48's share x share.
    for (std::size_t n56 = 2; n56 < 2 + share; ++n56) {
        for (std::size_t n = 0; n < share; ++n)
            open(n56, n);
    }
    EXPECT_EQ(bounds.Admit(in56(2 + share, 0), now, key), AddressBounds::Refusal::SigningIn);
    EXPECT_EQ(key, "2001:db8::/48");
    EXPECT_EQ(bounds.Admit(AddressBounds::KeysOf("2001:db9::1"), now, key), AddressBounds::Refusal::None);
    EXPECT_EQ(bounds.Admit(AddressBounds::KeysOf("127.0.0.2"), now, key), AddressBounds::Refusal::None);
}

// New connections a second: twice the rate at once, then the rate; each prefix at its own multiple,
// so that the /64s of one /56 share the /56's rate.
TEST(AddressBoundsTest, NewConnectionsASecondAreBoundedPerAddressAndPrefix)
{
    constexpr uint32_t rate = 2;
    constexpr std::size_t share = AddressBounds::kPrefixShare;
    AddressBounds bounds({1000, 1000, rate});
    uint32_t now = 1000;
    std::string key;
    const AddressBounds::Keys one = AddressBounds::KeysOf("2001:db8:0:100::1");
    for (uint32_t n = 0; n < 2 * rate; ++n) {
        ASSERT_EQ(bounds.Admit(one, now, key), AddressBounds::Refusal::None) << n;
        bounds.Opened(one, now);
    }
    EXPECT_EQ(bounds.Admit(one, now, key), AddressBounds::Refusal::Rate);
    EXPECT_EQ(key, "2001:db8:0:100::/64");
    // One more after a rate's share of a second, not before.
    EXPECT_EQ(bounds.Admit(one, now + 1000 / rate - 1, key), AddressBounds::Refusal::Rate);
    EXPECT_EQ(bounds.Admit(one, now + 1000 / rate, key), AddressBounds::Refusal::None);
    // The /64s of one /56 share its allowance, 2 x rate x share at once, one connection each.
    AddressBounds prefixes({1000, 1000, rate});
    for (std::size_t n64 = 0; n64 < 2 * rate * share; ++n64) {
        char text[64];
        std::snprintf(text, sizeof text, "2001:db8:0:1%02zx::1", n64);
        ASSERT_EQ(prefixes.Admit(AddressBounds::KeysOf(text), now, key), AddressBounds::Refusal::None) << text;
        prefixes.Opened(AddressBounds::KeysOf(text), now);
    }
    EXPECT_EQ(prefixes.Admit(AddressBounds::KeysOf("2001:db8:0:1ff::1"), now, key), AddressBounds::Refusal::Rate);
    EXPECT_EQ(key, "2001:db8:0:100::/56");
    EXPECT_EQ(prefixes.Admit(AddressBounds::KeysOf("2001:db8:0:200::1"), now, key), AddressBounds::Refusal::None);
}

} // namespace
} // namespace OnlineTest
