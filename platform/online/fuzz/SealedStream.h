// A fuzz input as a sealed connection's stream: the bytes are read as plain frames (length, type,
// payload), each sealed through the channel, so that the fuzzed frames reach the frame handling
// behind the sealing; what does not split into frames (a length of 0 or above the bound, a cut
// frame) follows them as it is, and the reader finds that it does not open.
#pragma once
#include "platform/online/SecureChannel.h"
#include "platform/online/Wire.h"

#include <cstdint>
#include <string>

namespace OnlineFuzz {

inline std::string SealFrames(Online::SecureChannel& channel, const std::string& bytes)
{
    std::string sealed;
    std::size_t at = 0;
    while (bytes.size() - at >= 5) {
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
        if (length == 0 || length > Online::kMaxFrame || bytes.size() - at - 4 < length)
            break;
        Online::WireWriter payload;
        payload.Raw(bytes.data() + at + 5, length - 1);
        Online::SecureChannel::Append(&channel, static_cast<Online::Message>(uint8_t(bytes[at + 4])), payload, sealed);
        at += 4 + length;
    }
    return sealed + bytes.substr(at);
}

} // namespace OnlineFuzz
