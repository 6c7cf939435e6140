/*
 * Decodes a run of frames, each a two-byte length followed by one Opus packet, in two passes. The
 * first only checks the frames and adds up their samples; the second decodes them into one buffer,
 * which is then resampled.
 */
#include "platform/online/VoiceDecoder.h"

#include <opus.h>

namespace Online {

VoiceDecoder::VoiceDecoder()
{
    int error = OPUS_OK;
    decoder_ = opus_decoder_create(int32_t(kRate), 1, &error);
    if (error != OPUS_OK)
        decoder_ = nullptr;
}

VoiceDecoder::~VoiceDecoder()
{
    if (decoder_)
        opus_decoder_destroy(decoder_);
}

VoiceResult VoiceDecoder::Decompress(const uint8_t* compressed, uint32_t size, std::size_t maxSamples, uint32_t rate,
                                     std::vector<int16_t>& out)
{
    out.clear();
    if (!decoder_ || rate < kMinOutputRate || rate > kMaxOutputRate)
        return VoiceResult::NotInitialized;
    std::size_t samples = 0;
    for (uint32_t at = 0; at < size;) {
        if (size - at < 2)
            return VoiceResult::DataCorrupted;
        // The low byte comes first: 0x2C 0x01 is 0x012C, a packet of 300 bytes.
        const uint32_t length = compressed[at] | uint32_t(compressed[at + 1]) << 8;
        at += 2;
        if (length == 0 || length > size - at)
            return VoiceResult::DataCorrupted;
        const int frame = opus_packet_get_nb_samples(compressed + at, int32_t(length), int32_t(kRate));
        if (frame <= 0 || uint32_t(frame) > kMaxFrameSamples)
            return VoiceResult::DataCorrupted;
        samples += std::size_t(frame);
        at += length;
    }
    // Reset only when the rate changes, so the resampler's state carries on between calls at the
    // same rate.
    if (resampler_.To() != rate)
        resampler_.Reset(kRate, rate);
    // Tested before any decoding, so the Opus decoder has not moved on when the room is too small.
    if (resampler_.MaxOutput(samples) > maxSamples)
        return VoiceResult::BufferTooSmall;
    decoded_.resize(samples);
    std::size_t filled = 0;
    for (uint32_t at = 0; at < size;) {
        const uint32_t length = compressed[at] | uint32_t(compressed[at + 1]) << 8;
        at += 2;
        const int got = opus_decode(decoder_, compressed + at, int32_t(length), decoded_.data() + filled,
                                    int(samples - filled), 0);
        if (got < 0)
            return VoiceResult::DataCorrupted;
        filled += std::size_t(got);
        at += length;
    }
    // Sized for the most Run could write, then cut to the count it answers.
    out.resize(resampler_.MaxOutput(filled));
    out.resize(resampler_.Run(decoded_.data(), filled, out.data()));
    return VoiceResult::OK;
}

} // namespace Online
