// Where recorded voice comes from: 16,000 Hz mono signed 16-bit samples, read on the main thread.
// SdlVoiceSource captures SDL's default capture device in queue mode (320-sample buffers); tests
// feed it through SDL's "disk" driver.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Online {

class VoiceSource {
public:
    static constexpr uint32_t kRate = 16000;

    virtual ~VoiceSource() = default;
    // Opens the source, paused; false with the reason when there is none.
    virtual bool Open(std::string& reason) = 0;
    // Starts or pauses the capture; what was captured before a pause stays readable.
    virtual void SetCapturing(bool capturing) = 0;
    // Appends every sample captured since the last call.
    virtual void Take(std::vector<int16_t>& samples) = 0;
};

class SdlVoiceSource : public VoiceSource {
public:
    static constexpr uint16_t kBufferSamples = 320;

    SdlVoiceSource() = default;
    ~SdlVoiceSource() override;
    SdlVoiceSource(const SdlVoiceSource&) = delete;
    SdlVoiceSource& operator=(const SdlVoiceSource&) = delete;

    bool Open(std::string& reason) override;
    void SetCapturing(bool capturing) override;
    void Take(std::vector<int16_t>& samples) override;

private:
    // SDL's device id; 0 none.
    uint32_t device_ = 0;
    bool audioStarted_ = false;
};

} // namespace Online
