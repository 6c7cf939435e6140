// The client's peer packets: sessions opened by sending or accepting, requests from unknown users
// with their packets held until accepted, and the per-channel queues of readable packets.
#include "platform/online/Client.h"

#include "platform/online/OnlineLog.h"

#include <algorithm>
#include <cstring>

namespace Online {

namespace {

// Both limits count per unknown user, and a packet that would pass either one is dropped, so a
// user nobody has accepted can take up only a bounded amount of memory.
constexpr std::size_t kMaxHeldPackets = 256;
constexpr std::size_t kMaxHeldBytes = 1024 * 1024;

// The channel comes from callers and from the wire and is used as an index into readable_, so it
// has to pass here before any such use.
bool ValidChannel(int channel)
{
    return channel >= 0 && channel < kPeerChannels;
}

} // namespace

// True means only that the connection was still up after the message was posted, not that the
// remote user got the packet. The unnamed parameter is ignored.
bool Networking::SendP2PPacket(uint64_t remote, const void* data, uint32_t size, int, int channel)
{
    if (!client_.Connected() || !ValidChannel(channel) || size == 0 || size > kMaxPeerPacket || !data)
        return false;
    // Sending counts as agreeing to talk: from here on HandlePeerData queues this user's packets
    // at once instead of holding them and raising a request.
    client_.sessions_.insert(remote);
    WireWriter message;
    // HandlePeerData reads the same order of user, channel and data. The data goes last and
    // carries no length, since the reader takes all that remains as the packet.
    message.U64(remote);
    message.U8(static_cast<uint8_t>(channel));
    message.Raw(data, size);
    client_.Post(Message::SendPeer, message);
    return client_.Connected();
}

bool Networking::IsP2PPacketAvailable(uint32_t* size, int channel)
{
    if (!ValidChannel(channel))
        return false;
    // The socket is read only once what was read is taken: a caller reading in a loop cannot make
    // the queue outgrow what it takes.
    if (client_.readable_[channel].empty())
        client_.Pump();
    if (client_.readable_[channel].empty())
        return false;
    if (size)
        *size = static_cast<uint32_t>(client_.readable_[channel].front().data.size());
    return true;
}

// Reads only what is queued already and does not pump the socket; IsP2PPacketAvailable does that.
// The packet is removed even when it did not fit: with a capacity of 100 and a packet of 300
// bytes, 100 are copied, size says 100 and the other 200 are gone.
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
    // Takes the packet off its sender's count, which covers all channels together. This must come
    // before pop_front, because packet refers into the queue. The min keeps the unsigned byte
    // count from wrapping below zero, and an entry with no packets left is erased.
    if (auto queued = client_.queued_.find(packet.remote); queued != client_.queued_.end()) {
        queued->second.bytes -= std::min(queued->second.bytes, packet.data.size());
        if (--queued->second.packets == 0)
            client_.queued_.erase(queued);
    }
    client_.readable_[channel].pop_front();
    return true;
}

bool Networking::AcceptP2PSessionWithUser(uint64_t remote)
{
    if (!client_.Connected())
        return false;
    client_.sessions_.insert(remote);
    // Forgetting the request lets a later packet raise a new one, should this session be closed
    // again.
    client_.requested_.erase(remote);
    auto held = client_.held_.find(remote);
    if (held != client_.held_.end()) {
        // Held packets go on in the order they came, each through Queue, so the sender's limits on
        // waiting packets apply to them too and may drop some.
        for (Client::Packet& packet : held->second.packets)
            client_.Queue(std::move(packet));
        client_.held_.erase(held);
    }
    return true;
}

// Forgets the user entirely, unread packets included, even without a connection; the result only
// tells whether there is one. The next packet from this user is again one from an unknown user and
// raises a new request.
bool Networking::CloseP2PSessionWithUser(uint64_t remote)
{
    client_.sessions_.erase(remote);
    client_.requested_.erase(remote);
    client_.held_.erase(remote);
    client_.DropQueued(remote);
    return client_.Connected();
}

void Client::HandlePeerData(WireReader& reader)
{
    Packet packet;
    packet.remote = reader.U64();
    packet.channel = reader.U8();
    packet.data = reader.Rest();
    // An empty packet or a channel out of range is treated like a message cut short: the reader is
    // marked failed and nothing is kept.
    if (reader.Failed() || !ValidChannel(packet.channel) || packet.data.empty()) {
        reader.Fail();
        return;
    }
    if (sessions_.count(packet.remote)) {
        Queue(std::move(packet));
        return;
    }
    // insert reports true only for a user not in the set yet, so many packets raise one request
    // until the user is accepted, closed or gone.
    if (requested_.insert(packet.remote).second)
        Raise(P2PSessionRequest{packet.remote});
    HeldPackets& held = held_[packet.remote];
    // With 1,048,000 bytes held, a packet of 1,000 makes 1,049,000, over the 1,048,576 allowed,
    // and is dropped; a smaller one may still fit afterwards.
    if (held.packets.size() >= kMaxHeldPackets || held.bytes + packet.data.size() > kMaxHeldBytes) {
        faults_.Note(packet.remote, "packets dropped while the session waits to be accepted",
                     std::to_string(packet.data.size()) + " bytes");
        return;
    }
    held.bytes += packet.data.size();
    held.packets.push_back(std::move(packet));
}

// Puts a packet where ReadP2PPacket finds it, unless its sender already has too much unread. The
// limits are per sender over all channels, so one busy sender does not use up the room of another.
void Client::Queue(Packet&& packet)
{
    Waiting& queued = queued_[packet.remote];
    if (queued.bytes + packet.data.size() > kMaxQueuedPerSender || queued.packets >= kMaxQueuedPacketsPerSender) {
        faults_.Note(packet.remote, "packets dropped: the sender has too much waiting to be read",
                     std::to_string(queued.packets) + " packets of " + std::to_string(queued.bytes) + " bytes waiting");
        return;
    }
    // The size is counted before the move below, which leaves the packet's data unspecified.
    queued.bytes += packet.data.size();
    ++queued.packets;
    readable_[packet.channel].push_back(std::move(packet));
}

void Client::DropQueued(uint64_t remote)
{
    // A sender without a count has nothing waiting, which spares the walk through every channel.
    // Otherwise the count goes first and the packets after it; those of other senders keep their
    // order.
    if (queued_.erase(remote) == 0)
        return;
    for (auto& channel : readable_)
        channel.erase(std::remove_if(channel.begin(), channel.end(),
                                     [remote](const Packet& packet) { return packet.remote == remote; }),
                      channel.end());
}

// Drops requests and held packets silently and reports a failure only if a session was open.
// Packets already queued stay readable.
void Client::HandlePeerGone(uint64_t remote)
{
    requested_.erase(remote);
    held_.erase(remote);
    if (sessions_.erase(remote))
        Raise(P2PSessionConnectFail{remote, 3});
}

} // namespace Online
