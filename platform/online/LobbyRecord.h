// One lobby as the service keeps it and as a client copies it: owner, type, size, the joinable
// flag, the members in the order they joined and the data in the order its keys were first set;
// with its form on the wire, which holds at most kMaxLobbyStateBytes.
#pragma once
#include "platform/online/Wire.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Online {

// A lobby's state on the wire at most: its heading, kMaxLobbyMembers members and kMaxLobbyData.
constexpr std::size_t kMaxLobbyStateBytes = 8 + 8 + 1 + 4 + 1 + 4 + 8 * kMaxLobbyMembers + 4 + kMaxLobbyData;

struct LobbyRecord {
    uint64_t id = 0;
    uint64_t owner = 0;
    // 0 private, 1 friends only, 2 public.
    uint8_t type = 0;
    uint32_t maxMembers = 0;
    bool joinable = true;
    std::vector<uint64_t> members;
    std::vector<std::pair<std::string, std::string>> data;

    // Sets a key's value, adding the key after the others when it is new.
    void SetData(const std::string& key, const std::string& value);
    // The bytes the data would count (each key and value with 8 bytes of counts) with key set to
    // value: what kMaxLobbyData bounds.
    std::size_t DataBytesWith(const std::string& key, const std::string& value) const;
    // The value of key; null when it is not set.
    const std::string* FindData(const std::string& key) const;
    bool HasMember(uint64_t user) const;
    void Put(WireWriter& message) const;
    // False (the reader failed) for a bad record.
    bool Take(WireReader& message);
};

} // namespace Online
