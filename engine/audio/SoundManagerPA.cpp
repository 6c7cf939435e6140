/*
 * Connects the engine's sound manager to the audio layer. Initialisation creates the layer and
 * keeps its device only if it opened; the sounds then play through that device. Each update places
 * the listener and passes on changed factors before the resource step. Uninit and the destructor
 * share one teardown, which can run twice because it clears what it has released.
 */
#include "engine/audio/SoundManagerPA.h"

#include "engine/audio/EngineFileCallbacks.h"
#include "engine/audio/ListenerCamera.h"
#include "engine/audio/paudio/Audio.h"
#include "engine/audio/paudio/DeviceAL.h"
#include "engine/audio/paudio/FileCallbacks.h"
#include "engine/audio/SoundPA.h"
#include "engine/resource/Camera.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessLocks.h"
#include "engine/runtime/threads/CriticalSection.h"

#include <algorithm>

namespace Tessaly {
namespace {

// Row vector v (w = 0) through the upper three rows: a direction in the matrix's space.
Vector3 Direction(const Matrix4& m, float x, float y, float z)
{
    // Row 3, the translation, is left out, so a camera's place does not affect its axes.
    return {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0], x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1],
            x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2]};
}

} // namespace

SoundManagerPA::~SoundManagerPA()
{
    TearDownLayer();
}

ICriticalSection& SoundManagerPA::SoundLock()
{
    return GetProcessLock(ProcessLock::SoundLayer);
}

SoundManagerPA* SoundManagerPA::Running()
{
    return dynamic_cast<SoundManagerPA*>(SoundManager::Instance());
}

void SoundManagerPA::RegisterPlugins()
{
    RegisterPlugin<SoundPA>(this);
    RegisterPlugin<SoundInstancePA>(this);
}

void SoundManagerPA::onAllPluginsInit()
{
    audio_ = new PAudio::Audio(new PAudio::DeviceAL(), kMemoryLimit, kSourceLimit);
    if (audio_->IsDeviceOpen()) {
        device_ = audio_->GetDevice();
        voiceDevice_->store(device_);
    } else {
        delete audio_;
        audio_ = nullptr;
    }
    // Saved only once, so that a repeated initialisation cannot store the engine's own callbacks
    // as the ones to restore.
    if (!replacedCallbacks_)
        replacedCallbacks_ = PAudio::GetFileCallbacks();
    PAudio::SetFileCallbacks(EngineFileCallbacks());
    SoundManager::onAllPluginsInit();
}

void SoundManagerPA::PlaceListener()
{
    Camera* camera = ListenerCamera();
    if (!camera || !device_)
        return;
    Matrix4 world;
    world.SetInverse(camera->GetViewMatrix());
    // Unlike the direct OpenAL back end, this one passes the +Z axis as forward and a negated up:
    // an unturned camera gives (0, 0, 1) and (0, -1, 0).
    const Vector3 at = Direction(world, 0.0f, 0.0f, 1.0f);
    const Vector3 up = Direction(world, 0.0f, 1.0f, 0.0f);
    const float position[3] = {world.m[3][0], world.m[3][1], world.m[3][2]};
    const float atValues[3] = {at.x, at.y, at.z};
    const float upValues[3] = {-up.x, -up.y, -up.z};
    device_->SetListenerPosition(position);
    device_->SetListenerOrientation(atValues, upValues);
}

void SoundManagerPA::Update()
{
    PlaceListener();
    // Until there is a device, a changed roll-off is not handed on.
    HandChangedFactors(appliedTimeFactor_, appliedRolloff_, device_ != nullptr);
    SoundManager::Update();
}

void SoundManagerPA::Uninit()
{
    SoundManager::Uninit();
    TearDownLayer();
}

std::unique_ptr<VoiceStream> SoundManagerPA::OpenVoiceStream(uint32_t sampleRate)
{
    if (!device_)
        return nullptr;
    const int32_t voice = device_->OpenPcmStream(sampleRate);
    if (voice < 0)
        return nullptr;
    device_->SetGain(voice, std::min(1.0f, MainVolume));
    return std::make_unique<VoiceStream>(voiceDevice_, voice);
}

void SoundManagerPA::TearDownLayer()
{
    // Open voice streams share this cell and may outlive the manager, so it turns null before the
    // device goes away. DeleteAll comes before the decoded sounds are freed, since the device was
    // given pointers to them.
    voiceDevice_->store(nullptr);
    if (device_)
        device_->DeleteAll();
    {
        ScopedFreeze hold(*this);
        for (Resource* resource : m_resources)
            if (auto* sound = dynamic_cast<SoundPA*>(resource))
                sound->DeleteDecoded();
    }
    delete audio_;
    audio_ = nullptr;
    device_ = nullptr;
    if (replacedCallbacks_)
        PAudio::SetFileCallbacks(*replacedCallbacks_);
    replacedCallbacks_.reset();
}

} // namespace Tessaly
