/*
 * Counts connections per address key and decides whether a newcomer fits. The caller gets the keys
 * from KeysOf, asks Admit, and reports what follows through Opened, SignedIn and Closed with the
 * same keys; Admit itself reserves nothing. The rate is a store of allowance that Refill tops up
 * from the caller's clock, and Forget drops the keys that no longer matter.
 */
#include "platform/online/AddressBounds.h"

#include "platform/online/LoopbackSocket.h"

#include <algorithm>

namespace Online {

namespace {

// The widths of an IPv6 address's keys, narrowest first.
constexpr int kPrefixBits[AddressBounds::kWidths] = {64, 56, 48};

} // namespace

AddressBounds::Keys AddressBounds::KeysOf(const std::string& address)
{
    const std::string narrowest = AddressKey(address);
    // An address that AddressKey leaves unchanged has no wider prefixes to count under.
    if (narrowest == address)
        return {address};
    Keys keys;
    for (int bits : kPrefixBits)
        keys.push_back(PrefixKey(address, bits));
    return keys;
}

AddressBounds::Bounds AddressBounds::BoundsAt(std::size_t width) const
{
    // With 10 connections per address, widths 0, 1 and 2 may hold 10, 40 and 160.
    std::size_t share = 1;
    for (std::size_t w = 0; w < width; ++w)
        share *= kPrefixShare;
    return {perAddress_.connections * share, perAddress_.signingIn * share,
            static_cast<uint32_t>(perAddress_.newPerSecond * share)};
}

uint64_t AddressBounds::MostAllowance(std::size_t width) const
{
    // In thousandths of a connection: 5 a second gives 10,000, which is ten at once.
    return 2 * uint64_t(BoundsAt(width).newPerSecond) * 1000;
}

void AddressBounds::Refill(Count& count, uint32_t nowMs) const
{
    // The subtraction is done in 32 bits, so it stays right when the millisecond clock wraps.
    // Milliseconds times connections a second are thousandths: 200 ms at 5 a second bring back
    // 1000, one connection.
    const uint64_t elapsed = nowMs - count.refilledAt;
    count.refilledAt = nowMs;
    count.allowance = std::min(MostAllowance(count.width),
                               count.allowance + elapsed * BoundsAt(count.width).newPerSecond);
}

AddressBounds::Count& AddressBounds::CountOf(const std::string& key, std::size_t width, uint32_t nowMs)
{
    const auto [found, added] = counts_.try_emplace(key);
    Count& count = found->second;
    if (added) {
        count.width = width;
        count.allowance = MostAllowance(width);
        count.refilledAt = nowMs;
    }
    Refill(count, nowMs);
    return count;
}

AddressBounds::Refusal AddressBounds::Admit(const Keys& keys, uint32_t nowMs, std::string& key)
{
    for (std::size_t width = 0; width < keys.size(); ++width) {
        const auto found = counts_.find(keys[width]);
        // A key not counted yet holds nothing and has its full allowance, so it cannot refuse.
        if (found == counts_.end())
            continue;
        Count& count = found->second;
        Refill(count, nowMs);
        const Bounds bounds = BoundsAt(width);
        key = keys[width];
        if (count.connections >= bounds.connections)
            return Refusal::Connections;
        if (count.signingIn >= bounds.signingIn)
            return Refusal::SigningIn;
        if (count.allowance < 1000)
            return Refusal::Rate;
    }
    key.clear();
    return Refusal::None;
}

void AddressBounds::Opened(const Keys& keys, uint32_t nowMs)
{
    for (std::size_t width = 0; width < keys.size(); ++width) {
        Count& count = CountOf(keys[width], width, nowMs);
        ++count.connections;
        ++count.signingIn;
        // Opened does not check the bounds, so the allowance stops at zero instead of wrapping.
        count.allowance -= std::min<uint64_t>(count.allowance, 1000);
    }
}

void AddressBounds::SignedIn(const Keys& keys)
{
    for (const std::string& key : keys) {
        const auto found = counts_.find(key);
        if (found != counts_.end() && found->second.signingIn > 0)
            --found->second.signingIn;
    }
}

void AddressBounds::Closed(const Keys& keys, bool signedIn)
{
    for (const std::string& key : keys) {
        const auto found = counts_.find(key);
        if (found == counts_.end())
            continue;
        Count& count = found->second;
        count.connections -= std::min<std::size_t>(count.connections, 1);
        // A connection that had signed in was already taken off by SignedIn.
        if (!signedIn)
            count.signingIn -= std::min<std::size_t>(count.signingIn, 1);
    }
}

void AddressBounds::Forget(uint32_t nowMs)
{
    if (nowMs - forgotAt_ < 1000)
        return;
    forgotAt_ = nowMs;
    for (auto entry = counts_.begin(); entry != counts_.end();) {
        Count& count = entry->second;
        Refill(count, nowMs);
        // A key whose allowance is not yet full must stay, because CountOf would give it a full
        // one on its return.
        if (count.connections == 0 && count.allowance >= MostAllowance(count.width))
            entry = counts_.erase(entry);
        else
            ++entry;
    }
}

} // namespace Online
