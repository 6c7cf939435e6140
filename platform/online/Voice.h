// The voice side of the online layer, behind the User interface's voice calls: push-to-talk
// capture from a VoiceSource (opened at the first StartRecording; when it cannot open, one
// Warning "Voice: no capture device (<reason>)" and recording stays off), compression into whole
// Opus frames, and decompression with one decoder and resampler per talker. Main thread only.
#pragma once
#include "platform/online/VoiceDecoder.h"
#include "platform/online/VoiceEncoder.h"
#include "platform/online/VoiceResult.h"
#include "platform/online/VoiceSource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Online {

class Voice {
public:
    // Captures through `source`; null: SDL's default capture device.
    explicit Voice(std::unique_ptr<VoiceSource> source = nullptr);
    ~Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    void StartRecording();
    // Pauses the capture; what was captured up to here is still handed out.
    void StopRecording();
    bool IsRecording() const { return recording_; }
    // Takes in what was captured and answers the bytes of whole compressed frames waiting. OK only
    // with some bytes; else NoData while recording, NotRecording once everything is handed out.
    VoiceResult GetAvailable(uint32_t* compressedBytes);
    // As GetAvailable, then the leading whole frames that fit in `size` bytes (BufferTooSmall,
    // nothing written, when the first does not).
    VoiceResult Get(void* destination, uint32_t size, uint32_t* written);
    // The talker's compressed voice as 16-bit mono PCM at `sampleRate` (8,000-48,000); `written` in
    // bytes. Nothing is written unless the answer is OK.
    VoiceResult Decompress(uint64_t talker, const void* compressed, uint32_t size, void* destination,
                           uint32_t destinationSize, uint32_t* written, uint32_t sampleRate);
    // Forgets every talker's decoder.
    void ReleaseDecoders() { decoders_.clear(); }
    std::size_t DecoderCount() const { return decoders_.size(); }

private:
    // Moves the captured samples into the encoder; when not recording, a last partial frame is
    // padded out.
    VoiceResult Gather();

    std::unique_ptr<VoiceSource> source_;
    bool opened_ = false;
    bool openFailed_ = false;
    bool recording_ = false;
    VoiceEncoder encoder_;
    std::vector<int16_t> captured_;
    std::vector<int16_t> decompressed_;
    std::map<uint64_t, std::unique_ptr<VoiceDecoder>> decoders_;
};

} // namespace Online
