#include "game/online/NetworkManager.h"

#include "engine/runtime/ProcessInstance.h"

namespace {
Tessaly::ProcessInstance<NetworkManager> g_network;
} // namespace

NetworkManager::NetworkManager()
{
    g_network.Set(this);
}

NetworkManager::~NetworkManager()
{
    g_network.Clear(this);
}

NetworkManager* NetworkManager::Instance()
{
    return g_network.Get();
}

void NetworkManager::RaisePast(uint32_t id)
{
    if (id != 0 && id + 1u > nextNetworkId_)
        nextNetworkId_ = id + 1u;
}
