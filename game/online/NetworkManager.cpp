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

void NetworkManager::SendActionState(int32_t actorId, const Actions::ActionSet&, uint64_t runningMask)
{
    sent_.push_back({3, actorId, runningMask, 0});
}

void NetworkManager::SendGameEvent(uint32_t kind, uint64_t argument)
{
    sent_.push_back({10, 0, argument, kind});
}

void NetworkManager::SendActorMovement(int32_t actorId)
{
    sent_.push_back({1, actorId, 0, 0});
}
