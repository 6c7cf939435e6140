// Test peers that own lobbies: each signs in to the test process's online service and makes a
// public lobby with the data a host writes ("name", "map", "mode" and the description keys the
// lobby list reads); further peers can join a lobby to fill it. A friend of the local player is
// written into the service's "friends.txt" by id before it signs in.
#pragma once
#include "platform/online/Identity.h"
#include "tests/game/online/NetworkPeer.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

class LobbyOwners {
public:
    using Data = std::map<std::string, std::string>;

    ~LobbyOwners()
    {
        for (auto& member : members_)
            member->Shutdown();
        for (Owner& owner : owners_)
            owner.client->Shutdown();
    }

    // A new owner signed in as `account`, its lobby made with `data` (and its name as "name");
    // answers the lobby id. A friend of the user with id `friendOf` when that is not 0.
    uint64_t Add(const std::string& account, const Data& data, uint64_t friendOf = 0)
    {
        const Online::Identity key = Online::Identity::Generate();
        if (friendOf != 0) {
            // The key's first id: the one a service gives it unless another key holds it.
            char line[80];
            std::snprintf(line, sizeof line, "%016" PRIx64 " %016" PRIx64 "\n", friendOf,
                          Online::Identity::UserIdOf(key.PublicKey()));
            std::ofstream(NetworkPeer::ServiceFolder() / "friends.txt", std::ios::app) << line;
        }
        Owner owner;
        owner.client = SignIn(account, key);
        if (!owner.client)
            return 0;
        uint64_t lobby = 0;
        auto handle = owner.client->Register<Online::LobbyCreated>(
            [&lobby](const Online::LobbyCreated& created) { lobby = created.lobby; });
        owner.client->Matchmaking()->CreateLobby(2, 5);
        EXPECT_TRUE(WaitUntil([&] {
            owner.client->RunCallbacks();
            return lobby != 0;
        }));
        Online::Matchmaking& matchmaking = *owner.client->Matchmaking();
        matchmaking.SetLobbyData(lobby, "name", account.c_str());
        for (const auto& [key, value] : data)
            matchmaking.SetLobbyData(lobby, key.c_str(), value.c_str());
        owner.lobby = lobby;
        owner.account = account;
        owners_.push_back(std::move(owner));
        return lobby;
    }
    // `count` more members join the lobby.
    void Fill(uint64_t lobby, int count)
    {
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<Online::Client> member =
                SignIn("member" + std::to_string(members_.size()), Online::Identity::Generate());
            if (!member)
                return;
            uint32_t response = 0;
            auto handle = member->Register<Online::LobbyEnter>(
                [&response](const Online::LobbyEnter& entered) { response = entered.response; });
            member->Matchmaking()->JoinLobby(lobby);
            EXPECT_TRUE(WaitUntil([&] {
                member->RunCallbacks();
                return response != 0;
            }));
            members_.push_back(std::move(member));
        }
    }
    // The owner of the lobby leaves it (the lobby goes when it was alone).
    void Leave(uint64_t lobby)
    {
        for (Owner& owner : owners_)
            if (owner.lobby == lobby)
                owner.client->Matchmaking()->LeaveLobby(lobby);
    }
    // The owner's client (to read what the manager sent it); null for an unknown lobby.
    Online::Client* OwnerOf(uint64_t lobby)
    {
        for (Owner& owner : owners_)
            if (owner.lobby == lobby)
                return owner.client.get();
        return nullptr;
    }
    // The name the owner of the lobby signed in with.
    std::string NameOf(uint64_t lobby) const
    {
        for (const Owner& owner : owners_)
            if (owner.lobby == lobby)
                return owner.account;
        return "";
    }
    void RunCallbacks()
    {
        for (Owner& owner : owners_)
            owner.client->RunCallbacks();
        for (auto& member : members_)
            member->RunCallbacks();
    }

private:
    struct Owner {
        std::unique_ptr<Online::Client> client;
        std::string account;
        uint64_t lobby = 0;
    };
    static std::unique_ptr<Online::Client> SignIn(const std::string& account, const Online::Identity& key)
    {
        auto client = std::make_unique<Online::Client>();
        std::string reason;
        const auto result = client->Init("127.0.0.1", NetworkPeer::ServicePort(), account.c_str(), key, reason);
        EXPECT_EQ(result, Online::Client::InitResult::SignedIn) << reason;
        return result == Online::Client::InitResult::SignedIn ? std::move(client) : nullptr;
    }

    std::vector<Owner> owners_;
    std::vector<std::unique_ptr<Online::Client>> members_;
};

} // namespace TestSupport
