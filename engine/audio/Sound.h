// A sound resource (one sound file with its volume, speed, category and priority) and its
// per-use instance, attached to an entity and positioned with it. Here every play, pause and stop
// does nothing and lengths are 0: a back end derives from both classes and does the playing.
// Every operation is called on the main thread.
#pragma once
#include "engine/audio/IAudioResource.h"
#include "engine/resource/EntityResource.h"

#include <cstdint>

namespace Tessaly {

class SoundInstance;
class SoundManager;

class Sound : public EntityResource, public IAudioResource {
    TESSALY_CLASS_AS(Sound, "Sound")

public:
    Sound();

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "SoundBase"; }
    const char* GetInstanceTypeKey() const override { return "SoundInstance"; }
    void ApplyVolume() override {}

    // A new voice beside the listener.
    virtual void Play(bool loop) { (void)loop; }
    // A new voice at a world position.
    virtual void Play3D(const Vector3& position, bool loop) { (void)position; (void)loop; }
    // Starts, or resumes, the instance's voice.
    virtual void PlayInstance(SoundInstance* instance, bool loop) { (void)instance; (void)loop; }
    // Stops every voice of the sound.
    virtual void Stop() {}
    // A voice of the sound is playing; false here.
    virtual bool IsPlaying() const { return false; }
    virtual void Pause() {}
    virtual void PauseInstance(SoundInstance* instance) { (void)instance; }
    // The fade is accepted and the stop is immediate.
    virtual void StopInstance(SoundInstance* instance, float fade) { (void)instance; (void)fade; }
    // Re-applies the pitch (Speed times the time factor) to every voice.
    virtual void ApplySpeed() {}
    // Hands the manager's RolloffFactor to every voice.
    virtual void ApplyRolloff() {}
    // Seconds; 0 here.
    virtual float GetLength() { return 0.0f; }

    // The manager this sound belongs to as a sound manager; null without one.
    SoundManager* GetSoundManager() const;
    // min(1, category volume x main volume x Volume): the gain of a voice started by Play or Play3D.
    float SoundGain() const;

    void SetFileNameCB(const SValue& value, int index);
    void SetVolumeCB(const SValue& value, int index);
    void SetSpeedCB(const SValue& value, int index);
    void SetCategoryCB(const SValue& value, int index);
    SValue Play_f(int argc, SValue* argv);
    SValue PlayLoop_f(int argc, SValue* argv);
    SValue Play3D_f(int argc, SValue* argv);
    SValue PlayLoop3D_f(int argc, SValue* argv);
    SValue Pause_f(int argc, SValue* argv);
    SValue Stop_f(int argc, SValue* argv);

    EngineString FileName;
    float Volume = 1.0f;
    float Speed = 1.0f;
    int32_t Category = 0;
    int32_t Priority = 0;
};

class SoundInstance : public TransformableEntityResourceInstance, public IAudioResource {
    TESSALY_CLASS_AS(SoundInstance, "SoundInstance")

public:
    // Keeps "Pos" of its base and drops "Rot" and "Scale": a sound has no orientation or size.
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "SoundInstance"; }
    void ApplyVolume() override {}
    // An owner drops the instance, or its entity does: the instance falls silent.
    void onRelease() override { Stop(0.0f); }
    void onDetach(Entity* entity) override;
    // A sound has no size: the eight corners of its box are one point, transformed once.
    void UpdateWorldCorners() override;

    virtual void Play(bool loop);
    // A voice of the sound at the position, not bound to this instance.
    virtual void PlayAt(const Vector3& position);
    virtual void Pause();
    virtual void Stop(float fade);
    // Whether the instance holds a voice; false here.
    virtual bool IsPlaying() { return false; }

    // The master as a sound; null when it has none.
    Sound* GetSound() const;
    // min(1, category volume x main volume x instance Volume x sound Volume).
    float InstanceGain() const;

    void SetVolumeCB(const SValue& value, int index);
    SValue Play_f(int argc, SValue* argv);
    SValue PlayLoop_f(int argc, SValue* argv);
    SValue Pause_f(int argc, SValue* argv);
    SValue Stop_f(int argc, SValue* argv);

    float Volume = 1.0f;
};

} // namespace Tessaly
