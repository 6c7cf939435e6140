// The client's peer packets: sessions opened by sending or accepting, requests from unknown users
// with their packets held until accepted, and the per-channel queues of readable packets.
#include "platform/online/Client.h"

#include "platform/online/OnlineLog.h"

#include <algorithm>
#include <cstring>

namespace Online {

namespace {

constexpr std::size_t kMaxHeldPackets = 256;
constexpr std::size_t kMaxHeldBytes = 1024 * 1024;

bool ValidChannel(int channel)
{
    return channel >= 0 && channel < kPeerChannels;
}

} // namespace

bool Networking::SendP2PPacket(uint64_t remote, const void* data, uint32_t size, int, int channel)
{
    if (!client_.Connected() || !ValidChannel(channel) || size == 0 || size > kMaxPeerPacket || !data)
        return false;
    client_.sessions_.insert(remote);
    WireWriter message;
    message.U64(remote);
    message.U8(static_cast<uint8_t>(channel));
    message.Raw(data, size);
    client_.Post(Message::SendPeer, message);
    return client_.Connected();
}

bool Networking::IsP2PPacketAvailable(uint32_t* size, int channel)
{
    client_.Pump();
    if (!ValidChannel(channel) || client_.readable_[channel].empty())
        return false;
    if (size)
        *size = static_cast<uint32_t>(client_.readable_[channel].front().data.size());
    return true;
}

bool Networking::ReadP2PPacket(void* destination, uint32_t capacity, uint32_t* size, uint64_t* remote, int channel)
{
    if (!ValidChannel(channel) || client_.readable_[channel].empty())
        return false;
    Client::Packet& packet = client_.readable_[channel].front();
    const std::size_t copied = std::min<std::size_t>(capacity, packet.data.size());
    if (destination && copied)
        std::memcpy(destination, packet.data.data(), copied);
    if (size)
        *size = static_cast<uint32_t>(copied);
    if (remote)
        *remote = packet.remote;
    client_.readable_[channel].pop_front();
    return true;
}

bool Networking::AcceptP2PSessionWithUser(uint64_t remote)
{
    if (!client_.Connected())
        return false;
    client_.sessions_.insert(remote);
    client_.requested_.erase(remote);
    auto held = client_.held_.find(remote);
    if (held != client_.held_.end()) {
        for (Client::Packet& packet : held->second.packets)
            client_.readable_[packet.channel].push_back(std::move(packet));
        client_.held_.erase(held);
    }
    return true;
}

bool Networking::CloseP2PSessionWithUser(uint64_t remote)
{
    client_.sessions_.erase(remote);
    client_.requested_.erase(remote);
    client_.held_.erase(remote);
    return client_.Connected();
}

void Client::HandlePeerData(WireReader& reader)
{
    Packet packet;
    packet.remote = reader.U64();
    packet.channel = reader.U8();
    packet.data = reader.Rest();
    if (reader.Failed() || !ValidChannel(packet.channel) || packet.data.empty()) {
        reader.Fail();
        return;
    }
    if (sessions_.count(packet.remote)) {
        readable_[packet.channel].push_back(std::move(packet));
        return;
    }
    if (requested_.insert(packet.remote).second)
        Raise(P2PSessionRequest{packet.remote});
    HeldPackets& held = held_[packet.remote];
    if (held.packets.size() >= kMaxHeldPackets || held.bytes + packet.data.size() > kMaxHeldBytes) {
        LogWarning("Online: dropped a packet of %zu bytes from %016llx: too much waits for its "
                   "session to be accepted",
                   packet.data.size(), static_cast<unsigned long long>(packet.remote));
        return;
    }
    held.bytes += packet.data.size();
    held.packets.push_back(std::move(packet));
}

void Client::HandlePeerGone(uint64_t remote)
{
    requested_.erase(remote);
    held_.erase(remote);
    if (sessions_.erase(remote))
        Raise(P2PSessionConnectFail{remote, 3});
}

} // namespace Online
