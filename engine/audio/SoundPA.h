// The sound and sound instance of the back end over the audio layer. A sound owns one decodable
// audio-layer sound (made when the resource loads) and the voices it has started, its instances'
// voices included; an instance owns at most one voice, which follows its world position. Gains
// come from the category, main, sound and instance volumes (at most 1), pitch from Speed times
// the application's time factor (0 pauses). A play request on a sound not loaded yet queues the
// load and is replayed when it completes. Main thread, except onLoad (a loader thread).
#pragma once
#include "engine/audio/Sound.h"
#include "engine/resource/INotify.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace PAudio {
class IDevice;
class Sound;
}

namespace Tessaly {

class SoundInstancePA;

class SoundPA : public Sound {
    TESSALY_CLASS_AS(SoundPA, "Sound")

public:
    ~SoundPA() override;

    const char* GetTypeName() const override { return "SoundPA"; }
    // Makes the audio-layer sound from FileName (the file opens at the first play) and registers
    // with the manager's volume list.
    bool onLoad() override;
    bool onUnload() override;
    // Drops finished voices, moves instance voices with their instances, then the resource step.
    void Update() override;
    void ApplyVolume() override;

    void Play(bool loop) override;
    void Play3D(const Vector3& position, bool loop) override;
    void PlayInstance(SoundInstance* instance, bool loop) override;
    void Stop() override;
    // Marks the sound paused: its voices play on, but no longer resume on their own.
    void Pause() override;
    void PauseInstance(SoundInstance* instance) override;
    void StopInstance(SoundInstance* instance, float fade) override;
    void ApplySpeed() override;
    float GetLength() override;
    void ApplyRolloff() override;

    // Load state past "none" and an audio-layer sound made.
    bool IsReady() const;
    std::vector<int32_t> GetVoices();
    bool IsPlaying() const override { return playing_; }
    PAudio::Sound* GetDecoded() const { return decoded_.load(); }
    // Deletes the audio-layer sound (the manager's Uninit, after the device let go of everything).
    void DeleteDecoded();

private:
    // Starts a voice (position: Play3D, else Play), sets looping and runs the starting tail; the
    // new voice or -1.
    int32_t StartVoice(const Vector3* position, bool loop);
    // Hands the request to the loader, replayed when the load completes.
    void QueueLoad(SoundInstance* instance, const Vector3* position, bool loop);
    float Pitch() const;
    void ApplyPitch(PAudio::IDevice* device, int32_t voice, float pitch);
    // The instances' voices, applying each instance's gain; false when the list was busy.
    bool ApplyInstanceVolumes(std::vector<int32_t>& voices);

    std::atomic<PAudio::Sound*> decoded_{nullptr};
    // Guarded by the sound lock.
    std::vector<int32_t> voices_;
    bool playing_ = false;
    bool paused_ = false;
};

class SoundInstancePA : public SoundInstance {
    TESSALY_CLASS_AS(SoundInstancePA, "SoundInstance")

public:
    const char* GetTypeName() const override { return "SoundInstancePA"; }
    // The transform step, then the voice follows the world position.
    void Update() override;
    // Re-gains its own voice.
    void ApplyVolume() override;
    bool IsPlaying() override { return voice != -1; }
    Vector3 WorldPosition() const;

    int32_t voice = -1;
    bool paused = false;
};

// Replays a play request once its sound has loaded. It holds a reference to the sound and to the
// instance, and plays nothing when either has been deleted meanwhile, nor when the instance has been
// given back to its sound's spares (its use has changed: a spare plays for no one).
class ISoundNotify : public INotify {
public:
    // Position x of exactly this value means "no position".
    static constexpr float kNoPosition = 100000.0f;

    ISoundNotify(Sound* sound, SoundInstance* instance, const Vector3* position);
    ~ISoundNotify() override;
    // Runs once on the main thread with the loop flag, then deletes itself.
    void Notify(uint32_t data) override;

private:
    Sound* sound_;
    SoundInstance* instance_;
    uint32_t instanceUse_ = 0;
    float position_[3];
};

} // namespace Tessaly
