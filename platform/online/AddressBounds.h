// What the online service counts per address, and per IPv6 prefix, so that no one network holds
// more than its share: the connections it holds, those of them still signing in, and the new
// connections it opens each second. An IPv4 address counts as itself; an IPv6 address as its /64 (a
// network's, AddressKey), its /56 (a home customer's) and its /48 (a site's), each prefix with a
// multiple of an address's bounds, since a /56 holds 256 /64s and a /48 65,536. Used by the
// service's thread alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Online {

class AddressBounds {
public:
    // What one address (or /64) may hold and open.
    struct Bounds {
        std::size_t connections = 0;
        std::size_t signingIn = 0;
        // New connections a second, with twice as many at once after a quiet spell.
        uint32_t newPerSecond = 0;
    };
    // A /56 may hold and open this many times an address's bounds, a /48 this many times more again.
    static constexpr std::size_t kPrefixShare = 4;
    // The widths an address may count under: its /64, /56 and /48.
    static constexpr std::size_t kWidths = 3;
    // The keys an address counts under, narrowest first: one for IPv4 (or anything not IPv6),
    // three for IPv6 (its /64, /56 and /48).
    using Keys = std::vector<std::string>;
    static Keys KeysOf(const std::string& address);

    explicit AddressBounds(Bounds perAddress) : perAddress_(perAddress) {}

    enum class Refusal { None, Connections, SigningIn, Rate };
    // Whether a newcomer from those keys may be taken at nowMs: None, or the first bound one of its
    // keys is at (`key` names which key).
    Refusal Admit(const Keys& keys, uint32_t nowMs, std::string& key);
    // A newcomer was taken: it holds a connection signing in under each key, and is one of their
    // new connections of this second.
    void Opened(const Keys& keys, uint32_t nowMs);
    // A connection of those keys finished signing in.
    void SignedIn(const Keys& keys);
    // A connection of those keys was closed, signed in or not.
    void Closed(const Keys& keys, bool signedIn);
    // Forgets the keys that hold nothing and whose second's allowance has come back whole, at most
    // once a second: the count stays as long as the addresses seen lately, not all ever seen.
    void Forget(uint32_t nowMs);
    // What a key of that width (0: the narrowest) may hold and open.
    Bounds BoundsAt(std::size_t width) const;
    // Keys counted now.
    std::size_t KeyCount() const { return counts_.size(); }

private:
    struct Count {
        std::size_t connections = 0;
        std::size_t signingIn = 0;
        // New connections it may still open, in thousandths, as of refilledAt.
        uint64_t allowance = 0;
        uint32_t refilledAt = 0;
        std::size_t width = 0;
    };
    Count& CountOf(const std::string& key, std::size_t width, uint32_t nowMs);
    void Refill(Count& count, uint32_t nowMs) const;
    uint64_t MostAllowance(std::size_t width) const;

    Bounds perAddress_;
    std::unordered_map<std::string, Count> counts_;
    uint32_t forgotAt_ = 0;
};

} // namespace Online
