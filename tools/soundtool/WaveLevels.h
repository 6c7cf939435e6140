// Reading a 16-bit PCM WAVE file (plain or WAVE_FORMAT_EXTENSIBLE, as OpenAL Soft's wave writer
// makes it) and measuring it: RMS per channel over a frame range, and the runs of frames that are
// not silent. Shared by soundtool's "levels" and the sound tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace SoundTool {

struct Wave {
    uint16_t formatTag = 0;  // 1 PCM, 0xFFFE extensible
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    // The RIFF size field and the file's length, to check that the writer closed the file.
    uint32_t riffSize = 0;
    uint64_t fileLength = 0;
    // Interleaved samples scaled to -1..1.
    std::vector<float> samples;

    uint64_t Frames() const { return channels ? samples.size() / channels : 0; }
};

// Reads the file; false with a reason in `error` when it is not a 16-bit PCM WAVE file.
bool ReadWave(const std::string& path, Wave& wave, std::string& error);

// RMS of one channel over frames [first, first + count), clipped to the file.
double ChannelRms(const Wave& wave, int channel, uint64_t first, uint64_t count);

struct Run {
    uint64_t first = 0;
    uint64_t frames = 0;
};

// Runs of frames in which some channel's 5 ms window RMS is above `threshold`; gaps shorter than
// `bridgeMs` join two runs.
std::vector<Run> NonSilentRuns(const Wave& wave, double threshold = 0.01, double bridgeMs = 20.0);

// The report of "soundtool levels": format, frames, RMS per channel and the non-silent runs.
std::string LevelsReport(const Wave& wave);

} // namespace SoundTool
