// The engine's direct OpenAL sound back end: the manager opens the default device, maps up to 255
// voices onto a pool of 31 OpenAL sources by priority and refills streamed sounds on a thread of
// its own every 16 ms. A program uses it when nothing registers another back end over the
// "SoundManager" key (the game registers its own). Without a device, or once Uninit has closed
// it, every voice call does nothing and no OpenAL call is made.
#pragma once
#include "engine/audio/SoundManager.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "platform/Thread.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Tessaly {

class SoundAL;
struct Vector3;

// Reads OpenAL's error state and logs one ERROR line for each of the five known errors.
void alCheckError();

class SoundManagerAL : public SoundManager {
    TESSALY_CLASS_AS(SoundManagerAL, "SoundManager")

public:
    static constexpr uint32_t kVoiceSlots = 256;
    static constexpr uint32_t kSourceRecords = 32;
    static constexpr uint32_t kStagingBytes = 65536;
    static constexpr int32_t kStreamPriority = 100000;
    static constexpr uint32_t kStreamPeriodMs = 16;

    ~SoundManagerAL() override;

    const char* GetTypeName() const override { return "SoundManagerAL"; }
    // Registers SoundAL under "Sound" and SoundInstanceAL under "SoundInstance".
    void RegisterPlugins() override;
    // Opens the device and its context, makes the voice slots and the source pool, then starts
    // the streaming thread.
    void onAllPluginsInit() override;
    // The listener at the active camera, a changed time factor or roll-off handed to every sound,
    // stray voices freed, then the resource step.
    void Update() override;
    // Wakes the streaming thread and waits for it to end.
    void Stop() override;
    // Stops every sound, deletes the sounds' buffers and the sources, then closes the device.
    void Uninit() override;

    // The process-wide lock held around every group of OpenAL calls of this back end.
    static ICriticalSection& AudioLock();
    // The running manager of this back end; null when the manager is another kind.
    static SoundManagerAL* Running();
    // The 65,536-byte block that carries PCM to OpenAL; used only under the audio lock.
    static uint8_t* StagingBlock();
    // Whether a context is open: OpenAL may be called.
    bool IsOpen() const { return context_ != nullptr; }
    bool IsStreamingThreadRunning() const { return thread_ != nullptr; }
    float GetAppliedTimeFactor() const { return appliedTimeFactor_; }

    // Voices; every one of these is called under the audio lock. A new voice handle (a source
    // taken by priority when one can be had), 0 when every slot is in use.
    uint32_t AllocVoice(int32_t priority);
    // The source record index for the voice: a free record, else the first whose owner's priority
    // is at most `priority` (that owner loses it); 0 when none.
    uint32_t AcquireSource(int32_t priority, uint32_t voice);
    void FreeVoices(uint32_t count, const uint32_t* voices);
    void ReleaseSource(uint32_t index);
    // The source record of a voice, 0 for none or a handle beyond the table.
    uint32_t VoiceSource(uint32_t voice) const;
    // The OpenAL source of a voice; 0 without one.
    ALuint SourceOf(uint32_t voice) const;

    // One OpenAL call on the voice's source; nothing for a voice without a source.
    void UnqueueBuffers(uint32_t voice, ALsizei count, ALuint* buffers);
    void QueueBuffers(uint32_t voice, ALsizei count, const ALuint* buffers);
    // AL_STOPPED for AL_SOURCE_STATE of a voice without a source, 0 for other queries.
    ALint GetInteger(uint32_t voice, ALenum parameter);
    void StopVoice(uint32_t voice);
    void PlayVoice(uint32_t voice);
    void SetPosition(uint32_t voice, const Vector3& position);
    void SetFloat(uint32_t voice, ALenum parameter, float value);
    void SetInteger(uint32_t voice, ALenum parameter, ALint value);

    // The streaming list, guarded by the streaming lock. Registering twice keeps one entry.
    void RegisterStreaming(SoundAL* sound);
    // Tries the lock for up to 1 ms; false when it stayed busy (the caller tries again later).
    bool UnregisterStreaming(SoundAL* sound);
    // Waits for the lock: a sound that goes away is off the list before its stream is freed.
    void RemoveStreaming(SoundAL* sound);
    bool IsStreaming(SoundAL* sound);

private:
    struct VoiceSlot {
        uint8_t inUse = 0;
        uint32_t source = 0;
        int32_t priority = 0;
    };
    struct SourceRecord {
        uint8_t inUse = 0;
        ALuint source = 0;
        uint32_t owner = 0;
    };

    void PlaceListener();
    void StreamingLoop();
    void RefillStreams();
    void EndStreamingThread();
    void FreeStrayVoices();
    void CloseDevice();

    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    // The streaming list has a lock of its own rather than the manager's: sounds register while
    // the main thread holds the manager's lock in its resource step.
    ICriticalSection streamingLock_;
    std::vector<SoundAL*> streaming_;
    std::vector<VoiceSlot> voices_;
    std::vector<SourceRecord> sources_;
    std::unique_ptr<platform::Thread> thread_;
    std::atomic<bool> streamingRunning_{false};
    std::mutex wakeLock_;
    std::condition_variable wake_;
    float appliedTimeFactor_ = 1.0f;
    float appliedRolloff_ = 1.0f;
};

} // namespace Tessaly
