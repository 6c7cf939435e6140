// Has a test peer join the network manager's lobby, as a player's program does before it sends
// anything: a host takes the sessions of its lobby's members alone.
#pragma once
#include "game/online/NetworkManager.h"
#include "platform/online/Client.h"

namespace TestSupport {

// The peer joins the manager's lobby (none: nothing to join, true); `until` runs the manager's
// frames and the peers' callbacks until its condition holds, here until the manager sees the member.
template <typename Until>
bool JoinManagersLobby(NetworkManager& manager, Online::Client& peer, Until until)
{
    const uint64_t lobby = manager.GetLobbyId();
    if (lobby == 0)
        return true;
    peer.Matchmaking()->JoinLobby(lobby);
    const uint64_t id = peer.User()->GetSteamID();
    return until([&] {
        const Online::Matchmaking* seen = manager.GetOnline() ? manager.GetOnline()->Matchmaking() : nullptr;
        for (int i = 0; seen && i < seen->GetNumLobbyMembers(lobby); ++i)
            if (seen->GetLobbyMemberByIndex(lobby, i) == id)
                return true;
        return false;
    });
}

} // namespace TestSupport
