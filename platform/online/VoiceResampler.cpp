/*
 * Interpolates between neighbouring input samples, carrying the read position and the last sample
 * over between Run calls.
 */
#include "platform/online/VoiceResampler.h"

#include <cmath>

namespace Online {

void VoiceResampler::Reset(uint32_t from, uint32_t to)
{
    to_ = to;
    step_ = to == 0 ? 1.0 : double(from) / double(to);
    position_ = 1.0;
    previous_ = 0;
}

std::size_t VoiceResampler::MaxOutput(std::size_t count) const
{
    return std::size_t(double(count) / step_) + 2;
}

std::size_t VoiceResampler::Run(const int16_t* in, std::size_t count, int16_t* out)
{
    std::size_t written = 0;
    while (position_ < double(count)) {
        const std::size_t at = std::size_t(position_);
        const double fraction = position_ - double(at);
        const double a = at == 0 ? double(previous_) : double(in[at - 1]);
        const double b = double(in[at]);
        out[written++] = int16_t(std::lround(a + (b - a) * fraction));
        position_ += step_;
    }
    // Rebases the position onto the next call's input: from 1.0 with step 0.5, four samples give
    // six outputs and leave 4.0, which becomes 0, the sample kept in previous_.
    position_ -= double(count);
    if (count > 0)
        previous_ = in[count - 1];
    return written;
}

} // namespace Online
