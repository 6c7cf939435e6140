/*
 * Holds what sound back ends share: volumes and rolloff, the category names, the choice of a
 * decoder and the list of loaded audio resources. A changed volume is clamped, stored and passed
 * to each registered resource, while time factor and rolloff changes are noticed by comparison in
 * HandChangedFactors. The resource list has its own mutex, and loops over the manager's resources
 * run, or take their copy, inside a ScopedFreeze. Categories must exist before Start reads the
 * resource file and are freed in Uninit.
 */
#include "engine/audio/SoundManager.h"

#include "engine/audio/IAudioResource.h"
#include "engine/audio/IAudioStream.h"
#include "engine/audio/Sound.h"
#include "engine/audio/SoundCategories.h"
#include "engine/audio/VoiceStream.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"

#include <algorithm>
#include <atomic>

namespace Tessaly {
namespace {

std::atomic<SoundManager*> g_soundManager{nullptr};

float Clamp(float value, float low, float high)
{
    return std::min(std::max(value, low), high);
}

} // namespace

SoundManager::SoundManager()
{
    // The manager built last becomes the one Instance returns.
    g_soundManager.store(this);
}

SoundManager::~SoundManager()
{
    SoundManager* self = this;
    // Clears the pointer only if it still names this manager, so destroying an older one does not
    // unset its successor.
    g_soundManager.compare_exchange_strong(self, nullptr);
}

SoundManager* SoundManager::Instance()
{
    return g_soundManager.load();
}

// The base opens no voice stream; callers must expect null.
std::unique_ptr<VoiceStream> SoundManager::OpenVoiceStream(uint32_t)
{
    return nullptr;
}

// Does nothing without a manager, or when the name finds no resource that is a Sound.
void SoundManager::PlayAt(const char* name, const Vector3& position)
{
    SoundManager* sounds = Instance();
    if (auto* sound = sounds ? dynamic_cast<Sound*>(sounds->FindResource(name)) : nullptr)
        sound->Play3D(position, false);
}

void SoundManager::RegisterMembers(const char* key)
{
    EntityResourceManager::RegisterMembers(key);
    Declare(key, "MainVolume", MainVolume, &SoundManager::SetMainVolumeCB);
    Declare(key, "Volume", Volume, &SoundManager::SetVolumeCB);
    Declare(key, "RolloffFactor", RolloffFactor, &SoundManager::SetRolloffFactorCB);
    DeclareMethod(key, "StopAll", "(FLOAT)", "VOID", 1, &SoundManager::StopAll_f);
}

void SoundManager::RegisterPlugins()
{
    RegisterPlugin<Sound>(this);
    RegisterPlugin<SoundInstance>(this);
}

void SoundManager::AddCategories()
{
    // Both Start and onAllPluginsInit call this; the test keeps the second call from adding the
    // names twice.
    if (SoundCategories::Count() > 0)
        return;
    SoundCategories::Add("Sound");
    SoundCategories::Add("Music");
    SoundCategories::Add("Voice");
}

void SoundManager::Start()
{
    // The resource file names categories ("Music"): they must be known before it is read.
    AddCategories();
    EntityResourceManager::Start();
}

void SoundManager::onAllPluginsInit()
{
    AddCategories();
    EntityResourceManager::onAllPluginsInit();
}

void SoundManager::Uninit()
{
    StopAll(0.0f);
    SoundCategories::Clear();
    running_ = false;
}

// The copy lets callers run resource code without holding the mutex, which registering and
// unregistering also take.
std::vector<IAudioResource*> SoundManager::CopyAudioResources()
{
    std::lock_guard<std::mutex> hold(m_audioResourcesLock);
    return m_audioResources;
}

void SoundManager::ApplyVolumes()
{
    for (IAudioResource* resource : CopyAudioResources())
        resource->ApplyVolume();
}

// Walks the update list while it is frozen, skipping empty entries. The fade time is not used
// here.
void SoundManager::StopAll(float)
{
    ScopedFreeze hold(*this);
    for (Resource* resource : m_updateList) {
        if (!resource)
            continue;
        if (auto* sound = dynamic_cast<Sound*>(resource))
            sound->Stop();
    }
}

// The first child decoder that handles the name acts as a prototype: Create makes a fresh stream,
// which the caller then owns. A stream comes back even if loading gave no PCM, so the caller
// checks its size. The low-memory profile gets null without a log entry.
IAudioStream* SoundManager::LoadStream(const char* name)
{
    Application* application = Application::Instance();
    if (application && application->LowMemoryProfile)
        return nullptr;
    const char* text = name ? name : "";
    for (const auto& [key, child] : children_) {
        auto* decoder = dynamic_cast<IAudioStream*>(child);
        if (!decoder || !decoder->Handles(text))
            continue;
        auto* stream = dynamic_cast<IAudioStream*>(decoder->Create());
        if (!stream)
            break;
        stream->Load(text);
        return stream;
    }
    TESSALY_LOG_ERROR_AT("Tessaly::SoundManager::LoadStream(379)", "Unsupported file format: %s", text);
    return nullptr;
}

void SoundManager::RegisterAudioResource(IAudioResource* resource)
{
    std::lock_guard<std::mutex> hold(m_audioResourcesLock);
    // A sound registers on each load, so a resource already listed is not added again.
    if (std::find(m_audioResources.begin(), m_audioResources.end(), resource) == m_audioResources.end())
        m_audioResources.push_back(resource);
}

void SoundManager::UnregisterAudioResource(IAudioResource* resource)
{
    std::lock_guard<std::mutex> hold(m_audioResourcesLock);
    auto at = std::find(m_audioResources.begin(), m_audioResources.end(), resource);
    if (at != m_audioResources.end())
        m_audioResources.erase(at);
}

std::size_t SoundManager::AudioResourceCount()
{
    std::lock_guard<std::mutex> hold(m_audioResourcesLock);
    return m_audioResources.size();
}

void SoundManager::SetVolume(unsigned index, const SValue& value)
{
    // A negative index from SetVolumeCB turns into a huge unsigned number, so this one test
    // rejects both ends of the range.
    if (index > 7)
        return;
    // Clamped to 0..1, so a value of 1.5 is stored as 1.
    Volume[index] = Clamp(value.ToFloat(), 0.0f, 1.0f);
    ApplyVolumes();
}

void SoundManager::SetMainVolumeCB(const SValue& value, int)
{
    MainVolume = Clamp(value.ToFloat(), 0.0f, 100000.0f);
    ApplyVolumes();
}

void SoundManager::SetVolumeCB(const SValue& value, int index)
{
    SetVolume(unsigned(index), value);
}

void SoundManager::SetRolloffFactorCB(const SValue& value, int)
{
    RolloffFactor = Clamp(value.ToFloat(), 0.0f, 1000.0f);
    OnRolloffChanged();
}

// The caller keeps the applied values and passes them by reference; a difference from the current
// ones means the sounds need updating. Calls without a change touch no sound.
void SoundManager::HandChangedFactors(float& appliedTimeFactor, float& appliedRolloff, bool rolloffReady)
{
    Application* application = Application::Instance();
    const float timeFactor = application ? application->GetTimeFactor() : 1.0f;
    if (timeFactor != appliedTimeFactor) {
        appliedTimeFactor = timeFactor;
        ScopedFreeze hold(*this);
        for (Resource* resource : m_resources)
            if (auto* sound = dynamic_cast<Sound*>(resource))
                sound->ApplySpeed();
    }
    // While the back end is not ready the applied value stays old, so the change is still seen on
    // a later call.
    if (RolloffFactor != appliedRolloff && rolloffReady) {
        appliedRolloff = RolloffFactor;
        std::vector<Resource*> resources;
        {
            ScopedFreeze hold(*this);
            resources = m_resources;
        }
        for (Resource* resource : resources)
            if (auto* sound = dynamic_cast<Sound*>(resource))
                sound->ApplyRolloff();
    }
}

SValue SoundManager::StopAll_f(int argc, SValue* argv)
{
    // Called without an argument, the fade time is 0.
    StopAll(argc > 0 ? argv[0].ToFloat() : 0.0f);
    return SValue();
}

} // namespace Tessaly
