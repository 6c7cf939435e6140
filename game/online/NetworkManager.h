// Stand-in for online play until it exists: a network manager without a network that keeps the
// real next network id, the counter from which the game gives actors their network ids. Its host
// and connected flags, the local Steam id and the client records are set by whoever drives it
// (tests); what it would send (player boards rebuilt, player info) is only recorded. Registered
// under "NetworkManager" at priority 30. Main thread only.
#pragma once
#include "engine/runtime/PluginNode.h"

#include <cstdint>
#include <vector>

// One peer of the session as the lobby knows it.
struct ClientRecord {
    uint64_t steamId = 0;
    // Player character 96-104, or 105 for a random one.
    uint8_t playerType = 0;
    // [0] the team of the team modes, [1] the team of a deathmatch.
    uint8_t team[2] = {0, 0};
};

class NetworkManager : public Tessaly::PluginNode {
    TESSALY_CLASS(NetworkManager)

public:
    NetworkManager();
    ~NetworkManager() override;

    // The network manager of the process; null when none exists.
    static NetworkManager* Instance();

    void RegisterPlugins() override { SetPriority(30); }
    const char* GetTypeName() const override { return "NetworkManager"; }
    int GetNodeKind() const override { return Tessaly::KIND_PLUGIN; }

    bool IsHost() const { return host_; }
    bool IsConnected() const { return connected_; }
    void SetHost(bool host) { host_ = host; }
    void SetConnected(bool connected) { connected_ = connected; }
    // This machine decides the game's logic: hosting, or not connected.
    bool HasAuthority() const { return IsHost() || !IsConnected(); }

    uint32_t GetNextNetworkID() const { return nextNetworkId_; }
    void SetNextNetworkID(uint32_t id) { nextNetworkId_ = id; }
    // The id for a new actor; the counter moves on by one.
    uint32_t TakeNextNetworkID() { return nextNetworkId_++; }
    // Keeps the counter past `id` (unsigned comparison; it never goes down); nothing for id 0.
    void RaisePast(uint32_t id);

    uint64_t GetLocalSteamID() const { return localSteamId_; }
    void SetLocalSteamID(uint64_t id) { localSteamId_ = id; }
    std::vector<ClientRecord>& GetClients() { return clients_; }

    // Re-sends the player boards and respawns missing players: counted here.
    void RebuildPlayerBoards() { ++boardRebuilds_; }
    int32_t GetBoardRebuildCount() const { return boardRebuilds_; }
    // Sends a client's player info to the peers: kept here.
    void SendPlayerInfo(const ClientRecord& client) { sentPlayerInfo_.push_back(client); }
    const std::vector<ClientRecord>& GetSentPlayerInfo() const { return sentPlayerInfo_; }

private:
    uint32_t nextNetworkId_ = 1;
    bool host_ = false;
    bool connected_ = false;
    uint64_t localSteamId_ = 0;
    std::vector<ClientRecord> clients_;
    int32_t boardRebuilds_ = 0;
    std::vector<ClientRecord> sentPlayerInfo_;
};
