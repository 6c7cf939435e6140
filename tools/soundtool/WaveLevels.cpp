/*
 * Loads a WAVE file whole, turns its data chunk into interleaved float samples and measures how
 * loud they are. ReadWave walks the chunks and stops at the first data chunk. RMS over a frame
 * range is the one measure: the run finder applies it to short windows, and the report to whole
 * channels and to each run found.
 */
#include "WaveLevels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace SoundTool {
namespace {

uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

bool ReadWave(const std::string& path, Wave& wave, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Clearing first keeps samples of an earlier file out of a reused Wave. After a failed read,
    // header fields may still be filled in.
    wave = Wave{};
    wave.fileLength = bytes.size();
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = "not a RIFF WAVE file";
        return false;
    }
    wave.riffSize = U32(bytes.data() + 4);
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + at;
        const std::size_t size = U32(chunk + 4);
        const std::size_t body = at + 8;
        // A chunk can claim more bytes than the file holds, so reading is held to what is there.
        const std::size_t present = std::min(size, bytes.size() - body);
        // Only the first 16 bytes of the body are read, so longer format chunks pass too. Offsets
        // count from the chunk's tag, which puts the body at 8.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && present >= 16) {
            wave.formatTag = U16(chunk + 8);
            wave.channels = U16(chunk + 10);
            wave.rate = U32(chunk + 12);
            wave.bits = U16(chunk + 22);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The samples can't be split into frames without the format, so its chunk has to come
            // first.
            if (!haveFormat || wave.bits != 16 || wave.channels == 0) {
                error = "only 16-bit PCM is read";
                return false;
            }
            // An odd last byte is dropped. Dividing by 32768 maps -32768 to exactly -1 and 16384
            // to 0.5.
            for (std::size_t i = 0; i + 1 < present; i += 2)
                wave.samples.push_back(float(int16_t(U16(chunk + 8 + i))) / 32768.0f);
            return true;
        }
        // Chunks are padded to an even length that the size leaves out: a size of 15 moves on by 8
        // + 16 bytes.
        at = body + size + (size & 1);
    }
    error = "no data chunk";
    return false;
}

double ChannelRms(const Wave& wave, int channel, uint64_t first, uint64_t count)
{
    // A range that is empty or starts past the end gives 0, which also keeps the division below
    // from seeing zero frames.
    const uint64_t end = std::min(first + count, wave.Frames());
    if (first >= end)
        return 0.0;
    double sum = 0.0;
    for (uint64_t frame = first; frame < end; ++frame) {
        const double value = wave.samples[frame * wave.channels + uint64_t(channel)];
        sum += value * value;
    }
    return std::sqrt(sum / double(end - first));
}

std::vector<Run> NonSilentRuns(const Wave& wave, double threshold, double bridgeMs)
{
    std::vector<Run> runs;
    if (wave.rate == 0)
        return runs;
    // A 200th of a second is 5 ms, 110 frames at 22050 Hz. The minimum of 1 keeps the loop moving
    // at rates below 200.
    const uint64_t window = std::max<uint64_t>(1, wave.rate / 200);
    const uint64_t bridge = uint64_t(bridgeMs * wave.rate / 1000.0);
    for (uint64_t first = 0; first < wave.Frames(); first += window) {
        bool loud = false;
        for (int c = 0; c < wave.channels; ++c)
            loud = loud || ChannelRms(wave, c, first, window) > threshold;
        if (!loud)
            continue;
        const uint64_t end = std::min(first + window, wave.Frames());
        // Neighbouring loud windows have no gap and so join. With a bridge of 441 frames, a run
        // ending at 1100 takes in a window starting at 1540, but one at 1650 starts a new run.
        if (!runs.empty() && first <= runs.back().first + runs.back().frames + bridge)
            runs.back().frames = end - runs.back().first;
        else
            runs.push_back({first, end - first});
    }
    return runs;
}

std::string LevelsReport(const Wave& wave)
{
    std::ostringstream out;
    out << "format " << (wave.formatTag == 0xFFFE ? "extensible" : "pcm") << ", " << wave.channels << " channels, "
        << wave.rate << " Hz, " << wave.bits << " bits\n";
    out << "frames " << wave.Frames() << " (" << (wave.rate ? double(wave.Frames()) / wave.rate : 0.0) << " s)\n";
    out << "riff size " << wave.riffSize << ", file " << wave.fileLength << " bytes\n";
    for (int c = 0; c < wave.channels; ++c)
        out << "rms channel " << c << " " << ChannelRms(wave, c, 0, wave.Frames()) << "\n";
    // No runs come back when the rate is 0, so the divisions by it below are not reached.
    for (const Run& run : NonSilentRuns(wave)) {
        out << "run at " << double(run.first) / wave.rate << " s for " << double(run.frames) / wave.rate << " s:";
        for (int c = 0; c < wave.channels; ++c)
            out << " rms " << ChannelRms(wave, c, run.first, run.frames);
        out << "\n";
    }
    return out.str();
}

} // namespace SoundTool
