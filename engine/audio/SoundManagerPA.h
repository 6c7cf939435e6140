// The sound manager the game runs: it plays through the audio layer. Once the plug-ins are
// initialised it opens the OpenAL device (128 MiB of buffers, 63 sources) with the update thread
// and points the layer's file functions at the engine's file system; Uninit closes the device and
// gives the layer back the file functions it had before. Each frame it places the listener at the
// active camera, hands a changed time factor (pitch, pause) and roll-off factor to every sound,
// then runs the resource step. Without a device nothing plays.
#pragma once
#include "engine/audio/SoundManager.h"
#include "engine/audio/VoiceStream.h"
#include "engine/audio/paudio/FileCallbacks.h"

#include <optional>

namespace PAudio {
class Audio;
class IDevice;
}

namespace Tessaly {

class ICriticalSection;

class SoundManagerPA : public SoundManager {
    TESSALY_CLASS_AS(SoundManagerPA, "SoundManager")

public:
    static constexpr uint32_t kMemoryLimit = 134217728;
    static constexpr uint32_t kSourceLimit = 63;

    ~SoundManagerPA() override;

    const char* GetTypeName() const override { return "SoundManagerPA"; }
    // Registers SoundPA under "Sound" and SoundInstancePA under "SoundInstance".
    void RegisterPlugins() override;
    void onAllPluginsInit() override;
    void Update() override;
    // Stops every sound, then closes the device and ends the update thread.
    void Uninit() override;
    // A PCM stream of the device at gain min(1, MainVolume); null without a device or a free source.
    std::unique_ptr<VoiceStream> OpenVoiceStream(uint32_t sampleRate) override;
    bool HasVoiceOutput() const override { return device_ != nullptr; }

    // The device every sound calls; null before onAllPluginsInit, after Uninit, or with no device.
    PAudio::IDevice* GetDevice() const { return device_; }
    // The time factor last handed to the sounds.
    float GetAppliedTimeFactor() const { return appliedTimeFactor_; }
    // The back end's process-wide lock around device calls and voice lists (the named process lock
    // of the audio layer's sound objects).
    static ICriticalSection& SoundLock();
    // The running manager of this back end; null when the manager is another kind.
    static SoundManagerPA* Running();

private:
    void PlaceListener();
    // Closes the device and deletes the audio-layer sounds.
    void TearDownLayer();

    PAudio::Audio* audio_ = nullptr;
    PAudio::IDevice* device_ = nullptr;
    // What voice streams hold: the device while it is open, null once it has closed.
    VoiceStream::DeviceHandle voiceDevice_ = std::make_shared<std::atomic<PAudio::IDevice*>>(nullptr);
    // The layer's file functions before onAllPluginsInit replaced them; restored by TearDownLayer.
    std::optional<PAudio::FileCallbacks> replacedCallbacks_;
    float appliedTimeFactor_ = 1.0f;
    float appliedRolloff_ = 1.0f;
};

} // namespace Tessaly
