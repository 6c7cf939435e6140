/*
 * Forwards samples and the final close to the device, loading the shared handle anew on each call
 * because the device may go while the stream lives on.
 */
#include "engine/audio/VoiceStream.h"

#include "engine/audio/paudio/Device.h"

namespace Tessaly {

VoiceStream::VoiceStream(DeviceHandle device, int32_t voice) : device_(std::move(device)), voice_(voice) {}

VoiceStream::~VoiceStream()
{
    if (PAudio::IDevice* device = device_ ? device_->load() : nullptr)
        device->ClosePcmStream(voice_);
}

bool VoiceStream::Queue(const int16_t* samples, uint32_t count)
{
    PAudio::IDevice* device = device_ ? device_->load() : nullptr;
    return device && device->QueuePcm(voice_, samples, count);
}

} // namespace Tessaly
