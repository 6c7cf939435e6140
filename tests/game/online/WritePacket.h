// A game packet written with the bit stream for a test to send: the id, then what `write` packs.
#pragma once
#include "game/online/BitStream.h"
#include "game/online/NetworkManager.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace TestSupport {

inline std::vector<uint8_t> WritePacket(uint8_t id, const std::function<void(BitStream&)>& write)
{
    std::vector<uint8_t> buffer(NetworkManager::kPacketBufferSize);
    BitStream stream = BitStream::PacketWriter(id, buffer.data(), int32_t(buffer.size()));
    write(stream);
    stream.Flush();
    buffer.resize(std::size_t(stream.ByteCount()));
    return buffer;
}

} // namespace TestSupport
