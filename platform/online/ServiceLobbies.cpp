// The service's lobbies: made by their owner, joined by id, listed by type and friendship, their
// data set by the owner only; the earliest remaining member takes over from a leaving owner and an
// empty lobby is gone.
#include "platform/online/Service.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace Online {

namespace {

constexpr uint64_t kLobbyIdBase = 0x0180000000000000ull;
constexpr uint32_t kMaxMembers = kMaxLobbyMembers;
constexpr std::size_t kMaxListed = 50;
// Every frame the service sends fits what its clients accept: a list of kMaxListed lobbies of the
// largest state, with its call and count.
static_assert(8 + 4 + kMaxListed * kMaxLobbyStateBytes <= kMaxFrame, "a lobby list must fit one frame");
constexpr uint8_t kPrivate = 0;
constexpr uint8_t kFriendsOnly = 1;
constexpr uint8_t kPublic = 2;

// LobbyEnter responses.
constexpr uint32_t kEntered = 1;
constexpr uint32_t kNoSuchLobby = 2;
constexpr uint32_t kNotAllowed = 3;
constexpr uint32_t kFull = 4;
// The user is in as many lobbies as it may be.
constexpr uint32_t kLimited = 6;

// Appends a lobby of each group in turn (each group's first, then each one's second...) until
// `listed` holds kMaxListed: no group's lobbies push another group's out of the list.
void TakeInTurn(const std::vector<std::vector<const LobbyRecord*>>& groups, std::vector<const LobbyRecord*>& listed)
{
    for (std::size_t round = 0;; ++round) {
        bool more = false;
        for (const auto& group : groups) {
            if (listed.size() == kMaxListed)
                return;
            if (round < group.size()) {
                listed.push_back(group[round]);
                more = true;
            }
        }
        if (!more)
            return;
    }
}

} // namespace

bool Service::HandleLobby(Connection& connection, Message type, WireReader& reader)
{
    switch (type) {
    case Message::CreateLobby:
        CreateLobby(connection, reader);
        break;
    case Message::JoinLobby:
        JoinLobby(connection, reader);
        break;
    case Message::LeaveLobby: {
        const uint64_t lobby = reader.U64();
        if (reader.Done())
            LeaveLobby(connection.id, lobby);
        break;
    }
    case Message::SetLobbyData:
        SetLobbyData(connection, reader);
        break;
    case Message::SetLobbyJoinable:
        SetLobbyJoinable(connection, reader);
        break;
    case Message::ListLobbies:
        ListLobbies(connection, reader);
        break;
    default:
        return HandleStats(connection, type, reader);
    }
    return reader.Done();
}

void Service::CreateLobby(Connection& connection, WireReader& reader)
{
    const uint64_t call = reader.U64();
    const uint8_t type = reader.U8();
    const uint32_t maxMembers = reader.U32();
    if (!reader.Done() || type > kPublic || maxMembers < 1 || maxMembers > kMaxMembers) {
        reader.Fail();
        return;
    }
    if (LobbiesOf(connection.id) >= kMaxLobbiesPerUser ||
        (type != kPrivate && ListedLobbiesFrom(connection.addressKey) >= limits_.listedLobbiesPerAddress)) {
        WireWriter refused;
        refused.U64(call);
        refused.U8(0);
        refused.U64(0);
        Send(connection, Message::LobbyCreated, refused);
        return;
    }
    Lobby lobby;
    lobby.id = kLobbyIdBase + ++lobbiesMade_;
    lobby.owner = connection.id;
    lobby.type = type;
    lobby.maxMembers = maxMembers;
    lobby.members.push_back(connection.id);
    lobbies_.push_back(lobby);
    SendLobbyToMembers(lobby);
    WireWriter created;
    created.U64(call);
    created.U8(1);
    created.U64(lobby.id);
    Send(connection, Message::LobbyCreated, created);
    WireWriter entered;
    entered.U64(0);
    entered.U64(lobby.id);
    entered.U32(kEntered);
    Send(connection, Message::LobbyEntered, entered);
}

void Service::JoinLobby(Connection& connection, WireReader& reader)
{
    const uint64_t call = reader.U64();
    const uint64_t id = reader.U64();
    if (!reader.Done())
        return;
    Lobby* lobby = FindLobby(id);
    uint32_t response = kEntered;
    if (!lobby)
        response = kNoSuchLobby;
    else if (lobby->HasMember(connection.id))
        response = kEntered;
    else if (!MayJoin(connection, *lobby))
        response = kNotAllowed;
    else if (lobby->members.size() >= lobby->maxMembers)
        response = kFull;
    else if (LobbiesOf(connection.id) >= kMaxLobbiesPerUser)
        response = kLimited;
    else {
        lobby->members.push_back(connection.id);
        SendLobbyToMembers(*lobby);
    }
    WireWriter entered;
    entered.U64(call);
    entered.U64(id);
    entered.U32(response);
    Send(connection, Message::LobbyEntered, entered);
}

void Service::LeaveLobby(uint64_t user, uint64_t lobbyId)
{
    Lobby* lobby = FindLobby(lobbyId);
    if (!lobby || !lobby->HasMember(user))
        return;
    lobby->members.erase(std::find(lobby->members.begin(), lobby->members.end(), user));
    if (Connection* leaving = FindUser(user)) {
        auto& held = leaving->lobbyStates;
        held.erase(std::remove_if(held.begin(), held.end(),
                                  [lobbyId](const auto& entry) { return entry.first == lobbyId; }),
                   held.end());
    }
    if (lobby->members.empty()) {
        lobbies_.erase(lobbies_.begin() + (lobby - lobbies_.data()));
        return;
    }
    if (lobby->owner == user)
        lobby->owner = lobby->members.front();
    SendLobbyToMembers(*lobby);
}

void Service::SetLobbyData(Connection& connection, WireReader& reader)
{
    const uint64_t id = reader.U64();
    const std::string key = reader.Text(kMaxLobbyKey);
    const std::string value = reader.Text(kMaxLobbyValue);
    Lobby* lobby = FindLobby(id);
    if (key.empty())
        reader.Fail();
    if (!reader.Done() || !lobby || lobby->owner != connection.id)
        return;
    if (lobby->DataBytesWith(key, value) > kMaxLobbyData) {
        WireWriter refused;
        refused.U64(id);
        refused.Text(key);
        Send(connection, Message::LobbyDataRefused, refused);
        // The owner's copy took the value already: the lobby as it is puts it right.
        WireWriter state;
        lobby->Put(state);
        Send(connection, Message::LobbyState, state);
        return;
    }
    lobby->SetData(key, value);
    SendLobbyToMembers(*lobby);
}

std::size_t Service::LobbiesOf(uint64_t user) const
{
    return static_cast<std::size_t>(
        std::count_if(lobbies_.begin(), lobbies_.end(), [user](const Lobby& lobby) { return lobby.HasMember(user); }));
}

void Service::SetLobbyJoinable(Connection& connection, WireReader& reader)
{
    const uint64_t id = reader.U64();
    const bool joinable = reader.U8() != 0;
    Lobby* lobby = FindLobby(id);
    if (!reader.Done() || !lobby || lobby->owner != connection.id)
        return;
    lobby->joinable = joinable;
    SendLobbyToMembers(*lobby);
}

void Service::ListLobbies(Connection& connection, WireReader& reader)
{
    const uint64_t call = reader.U64();
    if (!reader.Done())
        return;
    const std::vector<const Lobby*> listed = ListedFor(connection);
    WireWriter list;
    list.U64(call);
    list.U32(static_cast<uint32_t>(listed.size()));
    for (const Lobby* lobby : listed)
        lobby->Put(list);
    Send(connection, Message::LobbyList, list);
}

std::vector<const Service::Lobby*> Service::ListedFor(const Connection& connection) const
{
    std::unordered_map<uint64_t, const std::string*> addresses;
    for (const auto& user : connections_) {
        if (user->signedIn)
            addresses[user->id] = &user->addressKey;
    }
    // Lobbies with room, then full ones; in each, one group per owner address, taken in turn, the
    // groups in the order of their oldest lobby and each group in the order its lobbies were made
    // (lobbies_'s own): one address's batch of lobbies takes one place a turn, however many it made.
    std::vector<std::vector<const Lobby*>> tiers[2];
    std::unordered_map<std::string_view, std::size_t> groupOf[2];
    for (auto lobby = lobbies_.begin(); lobby != lobbies_.end(); ++lobby) {
        if (lobby->type == kPrivate || !MayJoin(connection, *lobby))
            continue;
        const auto owner = addresses.find(lobby->owner);
        const std::string_view address = owner == addresses.end() ? std::string_view() : *owner->second;
        const int tier = lobby->members.size() < lobby->maxMembers ? 0 : 1;
        const auto [group, added] = groupOf[tier].try_emplace(address, tiers[tier].size());
        if (added)
            tiers[tier].emplace_back();
        tiers[tier][group->second].push_back(&*lobby);
    }
    std::vector<const Lobby*> listed;
    for (const auto& groups : tiers)
        TakeInTurn(groups, listed);
    return listed;
}

std::size_t Service::ListedLobbiesFrom(const std::string& addressKey) const
{
    // The users of that address first: few, so that the count stays short however many lobbies
    // and connections there are.
    std::vector<uint64_t> users;
    for (const auto& user : connections_) {
        if (user->signedIn && user->addressKey == addressKey)
            users.push_back(user->id);
    }
    return static_cast<std::size_t>(std::count_if(lobbies_.begin(), lobbies_.end(), [&](const Lobby& lobby) {
        return lobby.type != kPrivate && std::find(users.begin(), users.end(), lobby.owner) != users.end();
    }));
}

Service::Lobby* Service::FindLobby(uint64_t id)
{
    for (Lobby& lobby : lobbies_) {
        if (lobby.id == id)
            return &lobby;
    }
    return nullptr;
}

bool Service::MayJoin(const Connection& connection, const Lobby& lobby) const
{
    if (!lobby.joinable)
        return false;
    if (lobby.type == kPublic)
        return true;
    if (lobby.type != kFriendsOnly)
        return false;
    for (const auto& owner : connections_) {
        if (owner->signedIn && owner->id == lobby.owner)
            return AreFriends(connection.id, owner->id);
    }
    return false;
}

void Service::SendLobbyToMembers(const Lobby& lobby)
{
    WireWriter state;
    lobby.Put(state);
    for (uint64_t member : lobby.members) {
        if (Connection* connection = FindUser(member))
            SendLobbyState(*connection, lobby.id, state);
    }
}

} // namespace Online
