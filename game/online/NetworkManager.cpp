/*
 * Makes the process's network manager reachable through Instance() from its constructor to its
 * destructor, and wraps bit streams into packets. SendMessage puts the id byte ahead of the
 * stream's bytes and hands them to Send, but only for a host or connected client in a started
 * game.
 */
#include "game/online/NetworkManager.h"

#include "engine/runtime/app/OnlineLogHook.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "game/online/BitStream.h"
#include "game/online/SignInRetry.h"
#include "game/online/VoiceChat.h"
#include "platform/online/Client.h"

#include <algorithm>

namespace {
Tessaly::ProcessInstance<NetworkManager> g_network;
} // namespace

NetworkManager::NetworkManager()
{
    g_network.Set(this);
    // The online layer's warnings and errors go to the engine's log.
    Tessaly::InstallOnlineLogHook();
    SignIn();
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
    // The counter only rises: after id 7 it is at least 8, and id 0 leaves it alone.
    if (id != 0 && id + 1u > nextNetworkId_)
        nextNetworkId_ = id + 1u;
}

void NetworkManager::SendMessage(uint8_t id, BitStream& stream)
{
    stream.Flush();
    const uint8_t* bytes = stream.Data();
    // Capped one below the buffer size to leave room for the id byte.
    const int32_t count = std::max(std::min<int32_t>(stream.ByteCount(), int32_t(kPacketBufferSize) - 1), 0);
    if ((host_ || connected_) && gameStarted_) {
        std::vector<uint8_t> packet(std::size_t(count) + 1);
        packet[0] = id;
        std::copy_n(bytes, count, packet.begin() + 1);
        Send(packet.data(), uint32_t(packet.size()), 0, true);
    }
}

