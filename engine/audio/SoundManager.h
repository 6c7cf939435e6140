// The back-end-neutral sound manager: a resource manager (resource type "Sound") that owns the
// sounds, the volumes (one main volume, eight category volumes), the distance roll-off factor and
// the stream decoders registered below it. On its own it plays nothing: back ends derive from it,
// from Sound and from SoundInstance. The last manager constructed is the process's manager.
#pragma once
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Tessaly {

class IAudioResource;
class IAudioStream;
class VoiceStream;

class SoundManager : public EntityResourceManager {
    TESSALY_CLASS(SoundManager)

public:
    SoundManager();
    ~SoundManager() override;

    // The manager constructed last, while it lives; null when none.
    static SoundManager* Instance();
    // The sound of that name played once at the point; nothing without the manager or the sound.
    static void PlayAt(const char* name, const Vector3& position);

    void RegisterMembers(const char* key) override;
    // Registers "Sound" and "SoundInstance" below the manager.
    void RegisterPlugins() override;
    // Adds the categories "Sound", "Music" and "Voice" (when none are registered), then reads the
    // resource file.
    void Start() override;
    // The categories as in Start, then binds what the resource file named.
    void onAllPluginsInit() override;
    // Stops every sound, frees the category names and stops running.
    void Uninit() override;
    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "SoundManagerBase"; }
    const char* GetResourceType() const override { return "Sound"; }
    bool HasResourceFile() const override { return true; }

    // Lets every registered sound apply its volumes, over a copy of the list taken under the lock.
    virtual void ApplyVolumes();
    // Called after "RolloffFactor" changed; back ends notice the change in their Update.
    virtual void OnRolloffChanged() {}
    // Stops every sound on the update list; the fade is accepted and the stop is immediate.
    virtual void StopAll(float fade);
    // A new decoder of the first child decoder that handles the name, loaded from the file (also
    // when that load failed); null, with an ERROR line, when none handles it, and null silently in
    // the low-memory profile.
    virtual IAudioStream* LoadStream(const char* name);
    // A voice chat playback stream of 16-bit mono samples at `sampleRate`, at gain min(1,
    // MainVolume); null when the back end plays nothing (the abstract manager of "-nosound"), has
    // no device or no free source.
    virtual std::unique_ptr<VoiceStream> OpenVoiceStream(uint32_t sampleRate);
    // Whether OpenVoiceStream can give streams at all: a back end with an open device. Where it
    // cannot, the voice chat plays on an output of its own.
    virtual bool HasVoiceOutput() const { return false; }

    // Any thread. Registering twice keeps one entry.
    void RegisterAudioResource(IAudioResource* resource);
    void UnregisterAudioResource(IAudioResource* resource);
    // The "Volume" setter: an index above 7 is ignored, the value clamped to 0..1.
    void SetVolume(unsigned index, const SValue& value);
    // The category volume of a category index (index & 7).
    float CategoryVolume(int32_t category) const { return Volume[uint32_t(category) & 7u]; }
    std::size_t AudioResourceCount();

    void SetMainVolumeCB(const SValue& value, int index);
    void SetVolumeCB(const SValue& value, int index);
    void SetRolloffFactorCB(const SValue& value, int index);
    SValue StopAll_f(int argc, SValue* argv);

    float MainVolume = 1.0f;
    float Volume[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float RolloffFactor = 1.0f;

protected:
    static void AddCategories();
    // A back end's step: a changed application time factor goes to every sound's ApplySpeed, a
    // changed RolloffFactor (once `rolloffReady`) to every sound's ApplyRolloff; the applied values
    // are the back end's own.
    void HandChangedFactors(float& appliedTimeFactor, float& appliedRolloff, bool rolloffReady);
    // A copy of the audio resource list taken under its lock.
    std::vector<IAudioResource*> CopyAudioResources();

    // Loaders append while the main thread applies volumes. The list has a lock of its own, held
    // for the list only: the loader calls onUnload (which unregisters) under its own lock, and the
    // manager's lock is held while its resources ask the loader for loads.
    std::mutex m_audioResourcesLock;
    std::vector<IAudioResource*> m_audioResources;
};

} // namespace Tessaly
