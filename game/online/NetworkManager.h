// Stand-in for online play until it exists: an offline network manager (never the host, never
// connected) that keeps the real next network id, the counter from which the game gives actors
// their network ids. Registered under "NetworkManager" at priority 30. Main thread only.
#pragma once
#include "engine/runtime/PluginNode.h"

#include <cstdint>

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

    bool IsHost() const { return false; }
    bool IsConnected() const { return false; }
    // This machine decides the game's logic: hosting, or not connected.
    bool HasAuthority() const { return IsHost() || !IsConnected(); }

    uint32_t GetNextNetworkID() const { return nextNetworkId_; }
    void SetNextNetworkID(uint32_t id) { nextNetworkId_ = id; }
    // The id for a new actor; the counter moves on by one.
    uint32_t TakeNextNetworkID() { return nextNetworkId_++; }
    // Keeps the counter past `id` (unsigned comparison; it never goes down); nothing for id 0.
    void RaisePast(uint32_t id);

private:
    uint32_t nextNetworkId_ = 1;
};
