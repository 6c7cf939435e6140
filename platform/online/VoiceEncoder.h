// Compresses 16,000 Hz mono voice with Opus (VoIP mode, 24 kbit/s) in 20 ms frames of 320 samples.
// The compressed voice is a run of frames, each a 16-bit little-endian length and that many bytes
// of one Opus packet; it is handed out in whole frames only.
#pragma once
#include "platform/online/VoiceResult.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct OpusEncoder;

namespace Online {

class VoiceEncoder {
public:
    static constexpr uint32_t kRate = 16000;
    static constexpr uint32_t kFrameSamples = 320;
    static constexpr int32_t kBitrate = 24000;
    // The largest Opus packet of one frame.
    static constexpr uint32_t kMaxPacket = 1275;

    VoiceEncoder();
    ~VoiceEncoder();
    VoiceEncoder(const VoiceEncoder&) = delete;
    VoiceEncoder& operator=(const VoiceEncoder&) = delete;

    // False when libopus refused the encoder.
    bool IsReady() const { return encoder_ != nullptr; }
    // Encodes every whole frame of what was added so far; a remainder waits for the next samples.
    void Add(const int16_t* samples, std::size_t count);
    // Encodes a waiting remainder as one frame padded with silence.
    void Flush();
    // Bytes of compressed frames waiting.
    uint32_t Available() const { return uint32_t(pending_.size()); }
    // Moves the leading frames that fit in `size` bytes to `destination`. NoData when none waits,
    // BufferTooSmall (nothing written) when the first does not fit.
    VoiceResult Take(uint8_t* destination, uint32_t size, uint32_t* written);

private:
    void EncodeFrame(const int16_t* frame);

    OpusEncoder* encoder_ = nullptr;
    std::vector<int16_t> remainder_;
    std::vector<uint8_t> pending_;
};

} // namespace Online
