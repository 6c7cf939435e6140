// The voice resampler over a stream cut into chunks: the sample carried from one chunk to the next
// joins them, so a level stream stays level across the cuts.
#include "platform/online/VoiceResampler.h"

#include <gtest/gtest.h>

#include <vector>

// Three chunks of 320 samples of 1000 from 16,000 to 48,000 Hz: every output sample is 1000 (an
// output that falls between two chunks blends the last sample of one with the first of the next),
// and the three give three outputs an input sample between them, less the one input sample the
// stream lags by (the first output stands on the first input).
TEST(VoiceResampler, ALevelStreamInChunksStaysLevelAcrossTheCuts)
{
    Online::VoiceResampler resampler;
    resampler.Reset(16000, 48000);
    const std::vector<int16_t> chunk(320, 1000);
    std::size_t total = 0;
    for (int part = 0; part < 3; ++part) {
        std::vector<int16_t> out(resampler.MaxOutput(chunk.size()));
        const std::size_t written = resampler.Run(chunk.data(), chunk.size(), out.data());
        ASSERT_LE(written, out.size());
        for (std::size_t i = 0; i < written; ++i)
            ASSERT_EQ(out[i], 1000) << "chunk " << part << ", sample " << i;
        total += written;
    }
    EXPECT_NEAR(double(total), 3.0 * 320.0 * 3.0 - 3.0, 1.0);
}
