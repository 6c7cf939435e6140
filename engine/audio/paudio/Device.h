// The audio layer's device interface: voices are indexes of source slots (0 and up; -1 is no
// voice, and every operation given -1 does nothing and answers false). A voice stays meaningful
// while its source plays or is paused; once it has stopped its slot may serve another sound.
#pragma once
#include <cstdint>

namespace PAudio {

class Sound;

class IDevice {
public:
    virtual ~IDevice() = default;

    // Opens the output; false (with one ERROR line) when there is no device.
    virtual bool Init(uint32_t memoryLimit, uint32_t sourceLimit) = 0;
    virtual void Shutdown() = 0;
    // A voice playing the sound beside the listener, not attenuated by distance; -1 when none.
    virtual int32_t Play(Sound* sound) = 0;
    virtual int32_t Play3D(Sound* sound, const float* position, float rolloff) = 0;
    virtual bool StopVoice(int32_t voice) = 0;
    virtual bool SetLooping(int32_t voice, bool loop) = 0;
    // Playing or paused.
    virtual bool IsActive(int32_t voice) = 0;
    virtual bool IsPaused(int32_t voice) = 0;
    virtual bool SetGain(int32_t voice, float gain) = 0;
    virtual bool SetPitch(int32_t voice, float pitch) = 0;
    virtual bool SetRolloff(int32_t voice, float factor) = 0;
    // Pauses, or resumes a paused voice.
    virtual bool Pause(int32_t voice, bool paused) = 0;
    // Update thread hooks: before the first pass, each 10 ms pass (stream refills), after the last.
    virtual void OnThreadStart() = 0;
    virtual void UpdateStreams() = 0;
    virtual void OnThreadEnd() = 0;
    // Stops every voice and frees every source, stream and buffer.
    virtual void DeleteAll() = 0;
    virtual bool SetPosition(int32_t voice, const float* position) = 0;
    virtual void SetListenerPosition(const float* position) = 0;
    virtual void SetListenerOrientation(const float* at, const float* up) = 0;
    // Source slots, stream records, buffers and bytes of PCM in use; null outputs are skipped.
    virtual void GetStats(uint32_t* sources, uint32_t* streams, uint32_t* buffers, uint64_t* memory) = 0;
    // PCM streams (voice chat): a voice holding a source of the pool while open, fed 16-bit mono
    // samples at `sampleRate` and played beside the listener; -1 when no source is free or there is
    // no device. The update thread frees the buffers the source has played.
    virtual int32_t OpenPcmStream(uint32_t sampleRate) = 0;
    // Queues the samples. The stream starts, and starts again after running dry, once kPcmStartMs
    // are queued; false, with nothing queued, when more than kPcmMaxQueuedMs would wait (or for a
    // voice that is no open stream).
    virtual bool QueuePcm(int32_t voice, const int16_t* samples, uint32_t count) = 0;
    // Stops the stream and frees its buffers; its source goes back to the pool.
    virtual bool ClosePcmStream(int32_t voice) = 0;
    static constexpr uint32_t kPcmStartMs = 60;
    static constexpr uint32_t kPcmMaxQueuedMs = 2000;
};

} // namespace PAudio
