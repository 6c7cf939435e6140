/*
 * Holds a lobby's data as a list searched from the front, which keeps the order its keys were
 * first set in, and turns the record into a message and back. Put and Take must go through the
 * same fields in the same order and widths. SetData applies no limit itself; DataBytesWith gives
 * the size to hold against kMaxLobbyData beforehand.
 */
#include "platform/online/LobbyRecord.h"

#include <algorithm>

namespace Online {

void LobbyRecord::SetData(const std::string& key, const std::string& value)
{
    auto entry = std::find_if(data.begin(), data.end(), [&key](const auto& pair) { return pair.first == key; });
    if (entry == data.end())
        data.emplace_back(key, value);
    else
        entry->second = value;
}

std::size_t LobbyRecord::DataBytesWith(const std::string& key, const std::string& value) const
{
    // The key's old value is left out of the sum: with only map=dust held (15 bytes), setting map
    // to ice gives 3 + 3 + 8 = 14, not 29.
    std::size_t bytes = key.size() + value.size() + 8;
    for (const auto& [name, held] : data) {
        if (name != key)
            bytes += name.size() + held.size() + 8;
    }
    return bytes;
}

// The pointer leads into data, so it must not be used after a SetData that adds a key, or after a
// Take.
const std::string* LobbyRecord::FindData(const std::string& key) const
{
    for (const auto& [name, value] : data) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

bool LobbyRecord::HasMember(uint64_t user) const
{
    return std::find(members.begin(), members.end(), user) != members.end();
}

void LobbyRecord::Put(WireWriter& message) const
{
    message.U64(id);
    message.U64(owner);
    message.U8(type);
    message.U32(maxMembers);
    message.U8(joinable);
    message.U32(static_cast<uint32_t>(members.size()));
    for (uint64_t member : members)
        message.U64(member);
    message.U32(static_cast<uint32_t>(data.size()));
    for (const auto& [key, value] : data) {
        message.Text(key);
        message.Text(value);
    }
}

bool LobbyRecord::Take(WireReader& message)
{
    *this = LobbyRecord();
    id = message.U64();
    owner = message.U64();
    type = message.U8();
    maxMembers = message.U32();
    joinable = message.U8() != 0;
    const uint32_t memberCount = message.U32();
    if (memberCount > kMaxLobbyMembers)
        message.Fail();
    for (uint32_t i = 0; i < memberCount && !message.Failed(); ++i)
        members.push_back(message.U64());
    const uint32_t entries = message.U32();
    std::size_t bytes = 0;
    for (uint32_t i = 0; i < entries && !message.Failed(); ++i) {
        std::string key = message.Text(kMaxLobbyKey);
        std::string value = message.Text(kMaxLobbyValue);
        bytes += key.size() + value.size() + 8;
        data.emplace_back(std::move(key), std::move(value));
    }
    // Counted as in DataBytesWith, so a record its sender kept within the bound passes here.
    if (bytes > kMaxLobbyData)
        message.Fail();
    return !message.Failed();
}

} // namespace Online
