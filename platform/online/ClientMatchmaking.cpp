// The client's lobbies: requests to the service, and the copies of every listed or joined lobby
// from which the reads answer at once.
#include "platform/online/Client.h"

namespace Online {

// Call numbers start at 1, so 0 can stand for "not sent". A nonzero result means only that the
// request was queued; the outcome comes later as a LobbyCreated callback.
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

// Makes no local copy: the lobby's contents become readable when its state arrives, and LobbyEnter
// reports the outcome.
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

// The copy goes at once, without waiting for the service, so reads of this lobby answer 0 or an
// empty string right away. Post ignores the message when there is no connection.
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
    // Changed locally before the service hears of it, so that the owner's copy is current at once.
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

// With three members, indices 0 to 2 give ids; -1 and 3 give 0, as does an unknown lobby.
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

// The pointer refers into the local copy, which a new state from the service replaces and
// LeaveLobby erases, so it should not be kept across RunCallbacks.
const char* Matchmaking::GetLobbyData(uint64_t lobby, const char* key) const
{
    auto copy = client_.lobbies_.find(lobby);
    if (copy == client_.lobbies_.end() || !key)
        return "";
    const std::string* value = copy->second.FindData(key);
    return value ? value->c_str() : "";
}

bool Matchmaking::SetLobbyData(uint64_t lobby, const char* key, const char* value)
{
    auto copy = client_.lobbies_.find(lobby);
    if (!client_.Connected() || copy == client_.lobbies_.end() || copy->second.owner != client_.id_ || !key ||
        !*key || !value)
        return false;
    const std::string name = key, text = value;
    // All limits are checked before anything changes, and the total is the one the lobby would
    // have with this entry in place. A rejected call leaves both the copy and the service
    // untouched.
    if (name.size() > kMaxLobbyKey || text.size() > kMaxLobbyValue ||
        copy->second.DataBytesWith(name, text) > kMaxLobbyData)
        return false;
    copy->second.SetData(name, text);
    WireWriter message;
    message.U64(lobby);
    message.Text(name);
    message.Text(text);
    client_.Post(Message::SetLobbyData, message);
    return true;
}

// The previous list stays readable until the new one arrives; by the time the call's result is
// delivered, listed_ holds the new ids.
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

// Serves both single state messages and list entries, which pass an id to fill. When the record
// cannot be read, neither the id nor lobbies_ is changed.
void Client::HandleLobbyState(WireReader& reader, uint64_t* id)
{
    LobbyRecord copy;
    if (!copy.Take(reader))
        return;
    if (id)
        *id = copy.id;
    // Replaces the whole record, so the service's state overrides whatever the owner had set
    // locally.
    lobbies_[copy.id] = std::move(copy);
}

} // namespace Online
