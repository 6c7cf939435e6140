// Voice through the online layer against the plainest code that does the same job: 10 s of a
// 16,000 Hz tone, fed 20 ms at a time, through GetAvailableVoice, GetVoice (1,024-byte buffer) and
// DecompressVoice to 11,025 Hz, against libopus encoding and decoding the same frames directly
// plus a plain linear resampling loop. Best of five runs each; prints the ratio last and exits 1
// above its goal.
#include "RatioGoal.h"
#include "platform/online/Voice.h"

#include <opus.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kRate = 16000;
constexpr uint32_t kOutRate = 11025;
constexpr uint32_t kFrame = 320;
constexpr double kSeconds = 10.0;
const int kRuns = BenchShort::Count(5, 1);
constexpr double kGoal = 1.2;

std::vector<int16_t> Tone()
{
    std::vector<int16_t> samples(std::size_t(kSeconds * kRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(std::lround(16383.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / kRate)));
    return samples;
}

// Hands out the tone one frame per read, as a capture device read each game frame would.
class ToneSource : public Online::VoiceSource {
public:
    explicit ToneSource(const std::vector<int16_t>& tone) : tone_(tone) {}
    bool Open(std::string&) override { return true; }
    void SetCapturing(bool) override {}
    void Take(std::vector<int16_t>& samples) override
    {
        const std::size_t end = std::min(at_ + kFrame, tone_.size());
        samples.insert(samples.end(), tone_.begin() + std::ptrdiff_t(at_), tone_.begin() + std::ptrdiff_t(end));
        at_ = end;
    }
    bool Done() const { return at_ >= tone_.size(); }

private:
    const std::vector<int16_t>& tone_;
    std::size_t at_ = 0;
};

template <typename Work>
double BestSeconds(Work work)
{
    double best = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Through the layer; answers the samples decompressed.
std::size_t ThroughTheLayer(const std::vector<int16_t>& tone)
{
    auto owned = std::make_unique<ToneSource>(tone);
    ToneSource* source = owned.get();
    Online::Voice voice(std::move(owned));
    voice.StartRecording();
    std::vector<uint8_t> compressed(1024);
    std::vector<int16_t> pcm(22050 / 2);
    std::size_t out = 0;
    while (!source->Done()) {
        uint32_t available = 0, written = 0, decompressed = 0;
        if (voice.GetAvailable(&available) != Online::VoiceResult::OK || available == 0)
            continue;
        if (voice.Get(compressed.data(), uint32_t(compressed.size()), &written) != Online::VoiceResult::OK)
            continue;
        voice.Decompress(1, compressed.data(), written, pcm.data(), 22050, &decompressed, kOutRate);
        out += decompressed / 2;
    }
    return out;
}

// libopus directly and a plain resampling loop; answers the samples resampled.
std::size_t Plain(const std::vector<int16_t>& tone)
{
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(int32_t(kRate), 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(24000));
    OpusDecoder* decoder = opus_decoder_create(int32_t(kRate), 1, &error);
    uint8_t packet[1275];
    int16_t decoded[kFrame + 1];
    std::vector<int16_t> pcm(kFrame);
    const double step = double(kRate) / kOutRate;
    double position = 1.0;
    std::size_t out = 0;
    decoded[0] = 0;
    for (std::size_t at = 0; at + kFrame <= tone.size(); at += kFrame) {
        const int bytes = opus_encode(encoder, tone.data() + at, int(kFrame), packet, int32_t(sizeof packet));
        const int got = opus_decode(decoder, packet, bytes, decoded + 1, int(kFrame), 0);
        std::size_t n = 0;
        for (; position < double(got); position += step) {
            const std::size_t i = std::size_t(position);
            const double f = position - double(i);
            pcm[n++] = int16_t(std::lround(decoded[i] + (decoded[i + 1] - decoded[i]) * f));
        }
        position -= double(got);
        decoded[0] = decoded[got];
        out += n;
    }
    opus_encoder_destroy(encoder);
    opus_decoder_destroy(decoder);
    return out;
}

} // namespace

int main()
{
    const std::vector<int16_t> tone = Tone();
    std::size_t layerSamples = 0, plainSamples = 0;
    const double layer = BestSeconds([&] { layerSamples = ThroughTheLayer(tone); });
    const double plain = BestSeconds([&] { plainSamples = Plain(tone); });
    std::printf("layer: %.1f ms for %zu samples at 11,025 Hz\n", layer * 1000.0, layerSamples);
    std::printf("libopus and a plain loop: %.1f ms for %zu samples\n", plain * 1000.0, plainSamples);
    return ReportRatioGoal("voice layer / plain libopus and resampling", layer / plain, kGoal);
}
