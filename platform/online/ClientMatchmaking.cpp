// The client's lobbies: requests to the service, and the copies of every listed or joined lobby
// from which the reads answer at once.
#include "platform/online/Client.h"

#include <algorithm>

namespace Online {

ApiCall Matchmaking::CreateLobby(int type, int maxMembers)
{
    if (!client_.Connected())
        return 0;
    const ApiCall call = client_.NextCall();
    WireWriter message;
    message.U64(call);
    message.U8(static_cast<uint8_t>(type));
    message.U32(static_cast<uint32_t>(maxMembers));
    client_.Post(Message::CreateLobby, message);
    return call;
}

ApiCall Matchmaking::JoinLobby(uint64_t lobby)
{
    if (!client_.Connected())
        return 0;
    const ApiCall call = client_.NextCall();
    WireWriter message;
    message.U64(call);
    message.U64(lobby);
    client_.Post(Message::JoinLobby, message);
    return call;
}

void Matchmaking::LeaveLobby(uint64_t lobby)
{
    client_.lobbies_.erase(lobby);
    WireWriter message;
    message.U64(lobby);
    client_.Post(Message::LeaveLobby, message);
}

bool Matchmaking::SetLobbyJoinable(uint64_t lobby, bool joinable)
{
    auto copy = client_.lobbies_.find(lobby);
    if (!client_.Connected() || copy == client_.lobbies_.end() || copy->second.owner != client_.id_)
        return false;
    copy->second.joinable = joinable;
    WireWriter message;
    message.U64(lobby);
    message.U8(joinable);
    client_.Post(Message::SetLobbyJoinable, message);
    return true;
}

int Matchmaking::GetNumLobbyMembers(uint64_t lobby) const
{
    auto copy = client_.lobbies_.find(lobby);
    return copy == client_.lobbies_.end() ? 0 : static_cast<int>(copy->second.members.size());
}

uint64_t Matchmaking::GetLobbyMemberByIndex(uint64_t lobby, int index) const
{
    auto copy = client_.lobbies_.find(lobby);
    if (copy == client_.lobbies_.end() || index < 0 || index >= static_cast<int>(copy->second.members.size()))
        return 0;
    return copy->second.members[static_cast<std::size_t>(index)];
}

uint64_t Matchmaking::GetLobbyOwner(uint64_t lobby) const
{
    auto copy = client_.lobbies_.find(lobby);
    return copy == client_.lobbies_.end() ? 0 : copy->second.owner;
}

const char* Matchmaking::GetLobbyData(uint64_t lobby, const char* key) const
{
    auto copy = client_.lobbies_.find(lobby);
    if (copy == client_.lobbies_.end() || !key)
        return "";
    for (const auto& [name, value] : copy->second.data) {
        if (name == key)
            return value.c_str();
    }
    return "";
}

bool Matchmaking::SetLobbyData(uint64_t lobby, const char* key, const char* value)
{
    auto copy = client_.lobbies_.find(lobby);
    if (!client_.Connected() || copy == client_.lobbies_.end() || copy->second.owner != client_.id_ || !key ||
        !*key || !value)
        return false;
    const std::string name = key, text = value;
    if (name.size() > kMaxLobbyKey || text.size() > kMaxLobbyValue)
        return false;
    auto& data = copy->second.data;
    auto entry = std::find_if(data.begin(), data.end(), [&name](const auto& pair) { return pair.first == name; });
    if (entry == data.end())
        data.emplace_back(name, text);
    else
        entry->second = text;
    WireWriter message;
    message.U64(lobby);
    message.Text(name);
    message.Text(text);
    client_.Post(Message::SetLobbyData, message);
    return true;
}

ApiCall Matchmaking::RequestLobbyList()
{
    if (!client_.Connected())
        return 0;
    const ApiCall call = client_.NextCall();
    WireWriter message;
    message.U64(call);
    client_.Post(Message::ListLobbies, message);
    return call;
}

uint64_t Matchmaking::GetLobbyByIndex(int index) const
{
    if (index < 0 || index >= static_cast<int>(client_.listed_.size()))
        return 0;
    return client_.listed_[static_cast<std::size_t>(index)];
}

void Client::HandleLobbyState(WireReader& reader, uint64_t* id)
{
    const uint64_t lobby = reader.U64();
    LobbyCopy copy;
    copy.owner = reader.U64();
    copy.type = reader.U8();
    copy.maxMembers = reader.U32();
    copy.joinable = reader.U8() != 0;
    const uint32_t members = reader.U32();
    for (uint32_t i = 0; i < members && !reader.Failed(); ++i)
        copy.members.push_back(reader.U64());
    const uint32_t entries = reader.U32();
    for (uint32_t i = 0; i < entries && !reader.Failed(); ++i) {
        std::string key = reader.Text(kMaxLobbyKey);
        std::string value = reader.Text(kMaxLobbyValue);
        copy.data.emplace_back(std::move(key), std::move(value));
    }
    if (reader.Failed())
        return;
    lobbies_[lobby] = std::move(copy);
    if (id)
        *id = lobby;
}

} // namespace Online
