// One talker's decompression: an Opus decoder at 16,000 Hz and a linear resampler to the asked
// rate, whose states both run on from packet to packet.
#pragma once
#include "platform/online/VoiceResampler.h"
#include "platform/online/VoiceResult.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct OpusDecoder;

namespace Online {

class VoiceDecoder {
public:
    static constexpr uint32_t kRate = 16000;
    static constexpr uint32_t kMinOutputRate = 8000;
    static constexpr uint32_t kMaxOutputRate = 48000;
    // The longest Opus packet: 120 ms.
    static constexpr uint32_t kMaxFrameSamples = 1920;

    VoiceDecoder();
    ~VoiceDecoder();
    VoiceDecoder(const VoiceDecoder&) = delete;
    VoiceDecoder& operator=(const VoiceDecoder&) = delete;

    bool IsReady() const { return decoder_ != nullptr; }
    // Decodes the frames of `compressed` and resamples them to `rate` into `out` (replaced). Every
    // frame is checked before any is decoded: DataCorrupted for a length past the data or a frame
    // that is no Opus packet; BufferTooSmall when the output could pass `maxSamples`;
    // NotInitialized for a rate outside 8,000-48,000. `out` is empty unless the answer is OK.
    VoiceResult Decompress(const uint8_t* compressed, uint32_t size, std::size_t maxSamples, uint32_t rate,
                           std::vector<int16_t>& out);

private:
    OpusDecoder* decoder_ = nullptr;
    VoiceResampler resampler_;
    std::vector<int16_t> decoded_;
};

} // namespace Online
