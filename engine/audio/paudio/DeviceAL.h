// The audio layer's device over OpenAL: a pool of at most `sourceLimit` sources, whole decoded
// sounds in shared buffers (up to `memoryLimit` bytes of PCM, larger sounds and those that do not
// fit are streamed), and streams through two rotating 65536-byte buffers that the update thread
// refills. One lock guards the tables and every OpenAL call; the main thread and the update
// thread both use the device.
#pragma once
#include "engine/audio/paudio/Device.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace PAudio {

class DeviceAL : public IDevice {
public:
    static constexpr uint32_t kStreamBufferBytes = 65536;

    DeviceAL();
    ~DeviceAL() override;

    bool Init(uint32_t memoryLimit, uint32_t sourceLimit) override;
    void Shutdown() override;
    int32_t Play(Sound* sound) override;
    int32_t Play3D(Sound* sound, const float* position, float rolloff) override;
    bool StopVoice(int32_t voice) override;
    bool SetLooping(int32_t voice, bool loop) override;
    bool IsActive(int32_t voice) override;
    bool IsPaused(int32_t voice) override;
    bool SetGain(int32_t voice, float gain) override;
    bool SetPitch(int32_t voice, float pitch) override;
    bool SetRolloff(int32_t voice, float factor) override;
    bool Pause(int32_t voice, bool paused) override;
    void OnThreadStart() override {}
    void UpdateStreams() override;
    void OnThreadEnd() override {}
    void DeleteAll() override;
    bool SetPosition(int32_t voice, const float* position) override;
    void SetListenerPosition(const float* position) override;
    void SetListenerOrientation(const float* at, const float* up) override;
    void GetStats(uint32_t* sources, uint32_t* streams, uint32_t* buffers, uint64_t* memory) override;
    int32_t OpenPcmStream(uint32_t sampleRate) override;
    bool QueuePcm(int32_t voice, const int16_t* samples, uint32_t count) override;
    bool ClosePcmStream(int32_t voice) override;

    // Called by a sound as it is destroyed: stops its stream, and stops the voices that play its
    // buffer and deletes that buffer, giving its memory back.
    void ForgetSound(Sound* sound);
    bool IsOpen() const { return context_ != nullptr; }

    // Samples waiting in a PCM stream's queue (played ones included until the update thread frees
    // them); 0 for a voice that is no open stream.
    uint64_t QueuedPcmSamples(int32_t voice);

    // Voices fed by their owner with 16-bit PCM (the intro video's sound): a streaming source with
    // four buffers in rotation, each at most 65535 bytes. Main thread.
    static constexpr uint32_t kPcmBuffers = 4;
    static constexpr uint32_t kMaxPcmBytes = 65535;
    // A voice for `channels` (1 or 2) at `rate` samples a second; -1 without a device.
    int32_t OpenPcmVoice(uint32_t rate, uint32_t channels);
    // Takes back the buffers the source has played; the number of buffers free to queue.
    uint32_t FreePcmBuffers(int32_t voice);
    // Queues `size` bytes (whole samples, at most kMaxPcmBytes) in a free buffer and keeps the
    // source playing; false when no buffer is free or the voice is unknown.
    bool QueuePcm(int32_t voice, const uint8_t* bytes, uint32_t size);
    // Stops the voice and frees its source and buffers.
    void ClosePcmVoice(int32_t voice);

private:
    struct BufferRecord {
        ALuint buffer;
        uint32_t bytes;
        Sound* sound;
    };
    struct SourceSlot {
        ALuint source;
        uint8_t loop;
        uint8_t streaming;
        // Held by an open PCM stream.
        uint8_t pcm;
    };
    // A PCM stream of a pool slot: a buffer per queued block, oldest first, with its samples.
    struct PcmStream {
        uint32_t rate = 0;
        std::deque<std::pair<ALuint, uint32_t>> queued;
        uint64_t queuedSamples = 0;
        bool open = false;
    };
    PcmStream* FindPcmStream(int32_t voice);
    // Unqueues and deletes the buffers the stream's source has played.
    void FreePlayed(int32_t voice, PcmStream& stream);
    struct StreamRecord {
        ALuint bufferA, bufferB;
        uint8_t queuedA, queuedB;
        ALuint source;
        Sound* sound;  // null when the record is free
        uint8_t finished;
    };

    struct PcmVoice {
        ALuint source = 0;
        ALuint buffers[kPcmBuffers] = {};
        bool queued[kPcmBuffers] = {};
        ALenum format = 0;
        uint32_t rate = 0;
        bool open = false;
    };
    PcmVoice* FindPcmVoice(int32_t voice);

    int32_t PlayCore(Sound* sound, const float* position, float rolloff);
    int32_t AllocateSource();
    int32_t CreateBuffer(Sound* sound);
    bool StartStream(Sound* sound, int32_t voice);
    void StopStream(StreamRecord& record);
    // Decodes up to `count` bytes into `block` and uploads them into `buffer`; the bytes uploaded.
    uint32_t Fill(Sound* sound, ALuint buffer, uint8_t* block, uint32_t count);
    void Upload(Sound* sound, ALuint buffer, const uint8_t* data, uint32_t bytes);
    void UnqueueMarked(StreamRecord& record);
    // Refills every buffer the stream's source has played and starts a source that ran dry again.
    void Refill(StreamRecord& record);
    // The buffer at the front of the queue has played: it leaves the queue and, filled with what
    // follows in the sound (from its start again when the voice loops), joins the back. Past the
    // end the stream is marked finished, and the next call stops it.
    void RefillFront(StreamRecord& record);
    bool Loops(ALuint source) const;
    void ClearStreamingFlag(ALuint source);
    void RemoveBuffer(std::size_t index);
    bool Valid(int32_t voice) const;
    ALuint SourceOf(int32_t voice) const { return slots_[std::size_t(voice)].source; }
    ALint SourceState(ALuint source);

    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    std::vector<BufferRecord> buffers_;
    std::vector<SourceSlot> slots_;
    std::vector<StreamRecord> streams_;
    std::vector<PcmVoice> pcmVoices_;
    // By voice; grown as slots are.
    std::vector<PcmStream> pcmStreams_;
    uint64_t memoryInUse_ = 0;
    uint64_t memoryLimit_ = 0;
    uint32_t sourceLimit_ = 0;
    std::recursive_mutex lock_;
    // PCM staging: one block for starting streams (caller's thread), one for the refill pass.
    std::vector<uint8_t> startBlock_;
    std::vector<uint8_t> refillBlock_;
};

} // namespace PAudio
