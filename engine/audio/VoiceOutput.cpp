/*
 * Runs a private audio layer and publishes its device in a shared handle only when the device
 * opened, so a null handle means closed and yields no stream.
 */
#include "engine/audio/VoiceOutput.h"

#include "engine/audio/paudio/Audio.h"
#include "engine/audio/paudio/DeviceAL.h"

namespace Tessaly {

VoiceOutput::VoiceOutput() : audio_(std::make_unique<PAudio::Audio>(new PAudio::DeviceAL(), kMemoryLimit, kSourceLimit))
{
    if (audio_->IsDeviceOpen())
        device_->store(audio_->GetDevice());
}

VoiceOutput::~VoiceOutput()
{
    // Cleared before the audio layer goes, because streams still holding the handle would
    // otherwise call a deleted device.
    device_->store(nullptr);
    audio_.reset();
}

bool VoiceOutput::IsOpen() const
{
    return device_->load() != nullptr;
}

std::unique_ptr<VoiceStream> VoiceOutput::OpenVoiceStream(uint32_t sampleRate)
{
    PAudio::IDevice* device = device_->load();
    const int32_t voice = device ? device->OpenPcmStream(sampleRate) : -1;
    if (voice < 0)
        return nullptr;
    device->SetGain(voice, 1.0f);
    return std::make_unique<VoiceStream>(device_, voice);
}

} // namespace Tessaly
