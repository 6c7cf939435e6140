// The voice chat's own playback device, for a game whose sound manager plays no voice (a game run
// with "-nosound", whose sound manager is the silent base): the audio layer over the default
// OpenAL output, used for PCM voice streams only. Main thread; the layer's update thread frees
// the buffers the streams have played. Without an output device it stays closed and hands out no
// stream.
#pragma once
#include "engine/audio/VoiceStream.h"

#include <cstdint>
#include <memory>

namespace PAudio {
class Audio;
}

namespace Tessaly {

class VoiceOutput {
public:
    // The layer's limits: a game has at most three other talkers, each on one source; the PCM a
    // stream may hold waiting (2 s at 11,025 Hz) is far below the memory limit.
    static constexpr uint32_t kSourceLimit = 8;
    static constexpr uint32_t kMemoryLimit = 16u << 20;

    // Opens the default output (one ERROR line when there is none).
    VoiceOutput();
    // Closes the device: the streams it handed out do nothing from then on.
    ~VoiceOutput();
    VoiceOutput(const VoiceOutput&) = delete;
    VoiceOutput& operator=(const VoiceOutput&) = delete;

    bool IsOpen() const;
    // A stream of 16-bit mono samples at `sampleRate`, at full gain; null when closed or no source is free.
    std::unique_ptr<VoiceStream> OpenVoiceStream(uint32_t sampleRate);

private:
    std::unique_ptr<PAudio::Audio> audio_;
    VoiceStream::DeviceHandle device_ = std::make_shared<std::atomic<PAudio::IDevice*>>(nullptr);
};

} // namespace Tessaly
