/*
 * Turns a stream of 16-bit samples into length-prefixed Opus packets. Add cuts the samples into
 * 320-sample frames and keeps a short tail in remainder_; EncodeFrame appends each packet to
 * pending_, and Take drains that from the front. Opus carries state from frame to frame, so
 * samples must be added in stream order.
 */
#include "platform/online/VoiceEncoder.h"

#include <opus.h>

#include <algorithm>
#include <cstring>

namespace Online {

VoiceEncoder::VoiceEncoder()
{
    int error = OPUS_OK;
    encoder_ = opus_encoder_create(int32_t(kRate), 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK) {
        encoder_ = nullptr;
        return;
    }
    opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(kBitrate));
}

VoiceEncoder::~VoiceEncoder()
{
    if (encoder_)
        opus_encoder_destroy(encoder_);
}

void VoiceEncoder::Add(const int16_t* samples, std::size_t count)
{
    if (!encoder_)
        return;
    std::size_t at = 0;
    if (!remainder_.empty()) {
        // Tops the waiting tail up to one frame: with 300 waiting and 500 added, 20 complete the
        // first frame, 320 make a second and 160 wait.
        const std::size_t taken = std::min<std::size_t>(kFrameSamples - remainder_.size(), count);
        remainder_.insert(remainder_.end(), samples, samples + taken);
        at = taken;
        if (remainder_.size() < kFrameSamples)
            return;
        EncodeFrame(remainder_.data());
        remainder_.clear();
    }
    for (; at + kFrameSamples <= count; at += kFrameSamples)
        EncodeFrame(samples + at);
    remainder_.assign(samples + at, samples + count);
}

void VoiceEncoder::Flush()
{
    if (remainder_.empty() || !encoder_)
        return;
    // Opus accepts only fixed frame lengths, so a short tail must be filled up before encoding.
    remainder_.resize(kFrameSamples, 0);
    EncodeFrame(remainder_.data());
    remainder_.clear();
}

void VoiceEncoder::EncodeFrame(const int16_t* frame)
{
    uint8_t packet[kMaxPacket];
    const int32_t bytes = opus_encode(encoder_, frame, int(kFrameSamples), packet, int32_t(kMaxPacket));
    if (bytes <= 0)
        return;
    // Low byte first: a 300-byte packet gets the prefix 44, 1.
    pending_.push_back(uint8_t(bytes));
    pending_.push_back(uint8_t(bytes >> 8));
    pending_.insert(pending_.end(), packet, packet + bytes);
}

VoiceResult VoiceEncoder::Take(uint8_t* destination, uint32_t size, uint32_t* written)
{
    if (written)
        *written = 0;
    if (pending_.empty())
        return VoiceResult::NoData;
    std::size_t end = 0;
    // With frames of 62 and 72 bytes and a size of 100, end stops at 62.
    while (end + 2 <= pending_.size()) {
        const std::size_t frame = 2 + (pending_[end] | std::size_t(pending_[end + 1]) << 8);
        if (end + frame > size)
            break;
        end += frame;
    }
    if (end == 0)
        return VoiceResult::BufferTooSmall;
    std::memcpy(destination, pending_.data(), end);
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(end));
    if (written)
        *written = uint32_t(end);
    return VoiceResult::OK;
}

} // namespace Online
