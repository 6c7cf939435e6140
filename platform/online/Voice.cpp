/*
 * Runs two separate voice paths. For sending, GetAvailable and Get both call Gather, which moves
 * samples from the source into the encoder, so captured sound advances only when one of them is
 * called. For receiving, Decompress keeps a decoder per talker, because each one's state runs on
 * between calls.
 */
#include "platform/online/Voice.h"

#include "platform/online/OnlineLog.h"

#include <cstring>

namespace Online {

Voice::Voice(std::unique_ptr<VoiceSource> source) : source_(std::move(source))
{
    if (!source_)
        source_ = std::make_unique<SdlVoiceSource>();
}

Voice::~Voice() = default;

void Voice::StartRecording()
{
    // Opening is tried once: a failure is remembered, so later calls neither try the device again
    // nor repeat the warning.
    if (!opened_ && !openFailed_) {
        std::string reason;
        opened_ = source_->Open(reason);
        if (!opened_) {
            openFailed_ = true;
            LogWarning("Voice: no capture device (%s)", reason.c_str());
        }
    }
    if (!opened_)
        return;
    source_->SetCapturing(true);
    recording_ = true;
}

void Voice::StopRecording()
{
    if (opened_)
        source_->SetCapturing(false);
    recording_ = false;
}

VoiceResult Voice::Gather()
{
    if (!encoder_.IsReady())
        return VoiceResult::NotInitialized;
    // This asks for an opened source, not a running recording, so samples captured just before
    // StopRecording still reach the encoder ahead of the flush below.
    if (opened_) {
        source_->Take(captured_);
        encoder_.Add(captured_.data(), captured_.size());
        captured_.clear();
    }
    if (!recording_)
        encoder_.Flush();
    if (encoder_.Available() > 0)
        return VoiceResult::OK;
    return recording_ ? VoiceResult::NoData : VoiceResult::NotRecording;
}

VoiceResult Voice::GetAvailable(uint32_t* compressedBytes)
{
    const VoiceResult result = Gather();
    if (compressedBytes)
        *compressedBytes = result == VoiceResult::OK ? encoder_.Available() : 0;
    return result;
}

VoiceResult Voice::Get(void* destination, uint32_t size, uint32_t* written)
{
    if (written)
        *written = 0;
    const VoiceResult result = Gather();
    if (result != VoiceResult::OK)
        return result;
    return encoder_.Take(static_cast<uint8_t*>(destination), size, written);
}

VoiceResult Voice::Decompress(uint64_t talker, const void* compressed, uint32_t size, void* destination,
                              uint32_t destinationSize, uint32_t* written, uint32_t sampleRate)
{
    if (written)
        *written = 0;
    if (!destination || (!compressed && size > 0))
        return VoiceResult::DataCorrupted;
    std::unique_ptr<VoiceDecoder>& decoder = decoders_[talker];
    if (!decoder)
        decoder = std::make_unique<VoiceDecoder>();
    // Sizes are in bytes outside and in 16-bit samples inside: 1001 bytes of room hold 500
    // samples. Decoding goes to a buffer of our own first, so a failure leaves the destination
    // untouched.
    const VoiceResult result = decoder->Decompress(static_cast<const uint8_t*>(compressed), size,
                                                   destinationSize / 2, sampleRate, decompressed_);
    if (result != VoiceResult::OK)
        return result;
    const std::size_t bytes = decompressed_.size() * 2;
    std::memcpy(destination, decompressed_.data(), bytes);
    if (written)
        *written = uint32_t(bytes);
    return VoiceResult::OK;
}

} // namespace Online
