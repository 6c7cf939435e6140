// Measuring a tone: a sine written as 16-bit samples, and over samples scaled to -1..1 their RMS
// and the strength of one frequency (Goertzel's filter, as an amplitude).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace TestSupport {

inline std::vector<int16_t> SineSamples(double hz, double seconds, uint32_t rate, double amplitude)
{
    std::vector<int16_t> samples(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * hz * double(i) / rate)));
    return samples;
}

// Writes the samples as raw signed 16-bit little-endian data; false when the file cannot be written.
inline bool WriteRaw(const std::string& path, const std::vector<int16_t>& samples)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    return bool(out);
}

// Samples [first, first + count) scaled to -1..1, clipped to the vector.
inline std::vector<float> Scaled(const std::vector<int16_t>& samples, std::size_t first = 0,
                                 std::size_t count = std::size_t(-1))
{
    std::vector<float> scaled;
    for (std::size_t i = first; i < samples.size() && i - first < count; ++i)
        scaled.push_back(float(samples[i]) / 32768.0f);
    return scaled;
}

inline double Rms(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float sample : samples)
        sum += double(sample) * sample;
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

// The amplitude of the `hz` component of samples taken at `rate` (a full-scale sine answers about 1).
inline double ToneStrength(const std::vector<float>& samples, double hz, double rate)
{
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (float sample : samples) {
        const double s0 = double(sample) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return samples.empty() ? 0.0 : 2.0 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
}

} // namespace TestSupport
