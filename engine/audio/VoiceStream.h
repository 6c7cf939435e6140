// One talker's voice playback: a PCM stream of the audio layer (16-bit mono, beside the listener)
// that the sound manager hands out. The stream closes when the object goes, or earlier when the
// sound manager closes its device (later calls then do nothing). Main thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace PAudio {
class IDevice;
}

namespace Tessaly {

class VoiceStream {
public:
    // The device as the sound manager keeps it: null once it has closed.
    using DeviceHandle = std::shared_ptr<std::atomic<PAudio::IDevice*>>;

    VoiceStream(DeviceHandle device, int32_t voice);
    ~VoiceStream();
    VoiceStream(const VoiceStream&) = delete;
    VoiceStream& operator=(const VoiceStream&) = delete;

    // Queues the samples (see PAudio::IDevice::QueuePcm); false when they were dropped.
    bool Queue(const int16_t* samples, uint32_t count);
    // The audio layer's voice the stream holds.
    int32_t GetVoice() const { return voice_; }

private:
    DeviceHandle device_;
    int32_t voice_;
};

} // namespace Tessaly
