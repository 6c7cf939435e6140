// The sound and sound instance of the direct OpenAL back end. A sound decodes its file through the
// manager's stream decoders when it loads: a short sound goes whole into one OpenAL buffer and
// plays on any number of voices; a long one keeps its decoder and plays on one voice whose two
// buffers the manager's streaming thread refills. An instance holds at most one voice, which
// follows its world position (mono sounds only). Gains come from the category, main, sound and
// instance volumes (at most 1), pitch from Speed times the application's time factor. A play
// request on a sound not loaded yet goes to the loader and is replayed when the load completes.
// Main thread, except onLoad (a loader thread) and Refill (the streaming thread).
#pragma once
#include "engine/audio/Sound.h"

#include <AL/al.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace Tessaly {

class IAudioStream;
class SoundManagerAL;

class SoundAL : public Sound {
    TESSALY_CLASS_AS(SoundAL, "Sound")

public:
    ~SoundAL() override;

    const char* GetTypeName() const override { return "SoundAL"; }
    bool onLoad() override;
    bool onUnload() override;
    // Frees finished voices, moves instance voices with their instances, then the resource step.
    void Update() override;
    void ApplyVolume() override;
    // Besides the resource's own test: only without a stream.
    bool IsIdle() const override;

    void Play(bool loop) override;
    void Play3D(const Vector3& position, bool loop) override;
    void PlayInstance(SoundInstance* instance, bool loop) override;
    // Frees every voice; a streamed sound seeks back to its start.
    void Stop() override;
    // Only a playing streamed sound pauses; the next play resumes it.
    void Pause() override;
    void PauseInstance(SoundInstance* instance) override;
    void StopInstance(SoundInstance* instance, float fade) override;
    void ApplySpeed() override;
    void ApplyRolloff() override;
    // Seconds of the decoded PCM; 0 without a stream.
    float GetLength() override;
    bool IsPlaying() const override { return playing_; }

    // Streaming thread, with the streaming list locked: queues the next piece of PCM once OpenAL
    // has played a buffer out.
    void Refill();
    // Deletes the OpenAL buffers; the manager calls it, under the audio lock, before it closes.
    void DeleteBuffers();

    // Load state past "none" and a stream made.
    bool IsReady() const;
    bool IsStreamed() const;
    bool IsStereo() const;
    std::vector<uint32_t> GetVoices();
    uint32_t GetStreamVoice();
    bool IsRegistered() const { return registered_.load(); }
    // The decoder made when the sound loaded; null before, or when the file gave none.
    IAudioStream* GetStream() const { return stream_.load(); }

private:
    // Play and Play3D of a loaded sound: the new voice, or 0.
    uint32_t StartPlay(bool loop);
    uint32_t StartPlay3D(const Vector3& position, bool loop);
    // Play's work under the audio lock: the new voice, or 0.
    uint32_t StartVoice(SoundManagerAL& manager, bool loop);
    uint32_t StartStream(SoundManagerAL& manager, bool loop);
    // Fills the staging block from the stream; a looping stream starts over at its end.
    uint32_t ReadStream(IAudioStream& stream, bool loop);
    static void Upload(ALuint buffer, const IAudioStream& stream, const void* data, uint32_t size);
    // Makes the stream's buffers (uploading a buffered sound's PCM), then sets it as the sound's:
    // the sound is ready once its stream is set.
    void TakeStream(IAudioStream* stream);
    // Hands the request to the loader, replayed when the load completes.
    void QueueLoad(SoundInstance* instance, const Vector3* position, bool loop);
    void ApplyStartValues(SoundManagerAL& manager, uint32_t voice, float gain);
    void StopStream(SoundManagerAL& manager);
    void TryUnregister();
    // Under the audio lock: frees the voices of instances whose voice has ended and moves the
    // others with their instances.
    void FollowInstances(SoundManagerAL& manager);

    std::vector<uint32_t> voices_;
    std::atomic<IAudioStream*> stream_{nullptr};
    ALuint buffer_ = 0;
    ALuint bufferA_ = 0;
    ALuint bufferB_ = 0;
    uint32_t streamVoice_ = 0;
    bool playing_ = false;
    bool paused_ = false;
    bool looping_ = false;
    std::atomic<bool> registered_{false};
};

class SoundInstanceAL : public SoundInstance {
    TESSALY_CLASS_AS(SoundInstanceAL, "SoundInstance")

public:
    const char* GetTypeName() const override { return "SoundInstanceAL"; }
    // The transform step, then a mono sound's voice follows the world position.
    void Update() override;
    // Re-gains its own voice.
    void ApplyVolume() override;
    bool IsPlaying() override { return voice != 0; }
    Vector3 WorldPosition() const;

    uint32_t voice = 0;
    bool paused = false;
};

} // namespace Tessaly
