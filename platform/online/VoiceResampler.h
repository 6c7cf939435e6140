// Linear resampling of one mono 16-bit stream from one rate to another. The position and the last
// sample run on from call to call, so a stream cut into packets resamples as one piece.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Online {

class VoiceResampler {
public:
    // Starts a new stream from `from` to `to` samples a second.
    void Reset(uint32_t from, uint32_t to);
    uint32_t To() const { return to_; }
    // The most samples Run writes for `count` input samples.
    std::size_t MaxOutput(std::size_t count) const;
    // Resamples `count` samples into `out` (room for MaxOutput(count)); answers how many it wrote.
    std::size_t Run(const int16_t* in, std::size_t count, int16_t* out);

private:
    uint32_t to_ = 0;
    // Input samples per output sample.
    double step_ = 1.0;
    // Where the next output sample lies: 0 is the previous call's last sample, 1 the next call's
    // first.
    double position_ = 1.0;
    int16_t previous_ = 0;
};

} // namespace Online
