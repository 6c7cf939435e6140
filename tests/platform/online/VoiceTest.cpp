// The online layer's voice calls with the capture fed through SDL's "disk" driver (the program's
// audio driver from its start): a 440 Hz tone (and a 660 Hz one for a second talker) the test
// writes is captured, handed out in whole compressed frames and decompressed to 11,025 Hz; corrupt
// data and small buffers write nothing.
#include "platform/online/Voice.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ToneMeasure.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Online::VoiceResult;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kCaptureRate = 16000;
constexpr uint32_t kPlayRate = 11025;
constexpr uint32_t kFrameSamples = 320;
constexpr double kAmplitude = 0.5;
constexpr double kToneSeconds = 1.5;
// The frames of the tone's length.
constexpr uint32_t kToneFrames = uint32_t(kToneSeconds * kCaptureRate) / kFrameSamples;
constexpr uint32_t kGetBuffer = 1024;
constexpr uint64_t kTalkerA = 11, kTalkerB = 22;

// The frame lengths of compressed voice (each a 16-bit length and that many bytes); nullopt when a
// length runs past the data.
std::optional<std::vector<uint32_t>> FrameLengths(const Bytes& voice)
{
    std::vector<uint32_t> lengths;
    for (std::size_t at = 0; at < voice.size();) {
        if (at + 2 > voice.size())
            return std::nullopt;
        const uint32_t length = voice[at] | uint32_t(voice[at + 1]) << 8;
        if (at + 2 + length > voice.size())
            return std::nullopt;
        lengths.push_back(length);
        at += 2 + length;
    }
    return lengths;
}

// SDL's "disk" driver captures from the file that SDL_DISKAUDIOFILEIN names, which it reads from the
// real environment: the program names one file of its own from its start, and each capture writes
// its tone there first. The folder goes when the program ends.
class CaptureFile {
public:
    CaptureFile()
    {
        char pattern[] = "/tmp/tessaly-voice-XXXXXX";
        if (mkdtemp(pattern))
            folder_ = pattern;
    }
    ~CaptureFile()
    {
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }
    std::string Path() const { return folder_ + "/capture.raw"; }

private:
    std::string folder_;
};

const CaptureFile& Capture()
{
    static const CaptureFile file;
    return file;
}

const TestSupport::StartEnvironment g_diskCapture{{"SDL_AUDIODRIVER", "disk"},
                                                  {"SDL_DISKAUDIOFILEIN", Capture().Path()}};

// What one talker's capture handed out: each GetVoice's bytes.
struct Recording {
    std::vector<Bytes> gets;
    uint32_t frames = 0;
    // The first GetVoice, into kGetBuffer bytes, once more than that was waiting.
    uint32_t firstWritten = 0;
    uint32_t firstNextFrame = 0;
    VoiceResult tinyBuffer = VoiceResult::OK;
    uint32_t tinyWritten = 1;
    VoiceResult afterDrain = VoiceResult::OK;
};

class VoiceCapture : public testing::Test {
protected:
    // Each tone is captured in turn (the disk driver has one capture device).
    static void SetUpTestSuite() { recordings_ = {Record(440.0, true), Record(660.0, false)}; }
    static Recording Record(double hz, bool checkFirst)
    {
        Recording recording;
        EXPECT_TRUE(TestSupport::WriteRaw(Capture().Path(),
                                          TestSupport::SineSamples(hz, kToneSeconds, kCaptureRate, kAmplitude)));
        Online::Voice voice;
        voice.StartRecording();
        EXPECT_TRUE(voice.IsRecording());
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            Collect(voice, recording, checkFirst);
            return recording.frames >= kToneFrames;
        })) << hz << " Hz: " << recording.frames << " frames";
        voice.StopRecording();
        while (Collect(voice, recording, false)) {
        }
        uint32_t bytes = 1;
        recording.afterDrain = voice.GetAvailable(&bytes);
        EXPECT_EQ(bytes, 0u);
        return recording;
    }
    static void TearDownTestSuite() { std::filesystem::remove(Capture().Path()); }

    // One GetVoice into kGetBuffer bytes; the first one (of the checked talker) waits until more
    // than that is ready and first tries a buffer too small for any frame.
    static bool Collect(Online::Voice& voice, Recording& recording, bool checkFirst)
    {
        uint32_t available = 0;
        if (voice.GetAvailable(&available) != VoiceResult::OK)
            return false;
        const bool first = checkFirst && recording.gets.empty();
        if (first && available <= kGetBuffer)
            return true;
        Bytes buffer(kGetBuffer, 0);
        uint32_t written = 0;
        if (first)
            recording.tinyBuffer = voice.Get(buffer.data(), 2, &recording.tinyWritten);
        if (voice.Get(buffer.data(), kGetBuffer, &written) != VoiceResult::OK)
            return false;
        buffer.resize(written);
        const auto lengths = FrameLengths(buffer);
        EXPECT_TRUE(lengths.has_value()) << "GetVoice handed out part of a frame";
        recording.frames += lengths ? uint32_t(lengths->size()) : 0;
        if (first) {
            recording.firstWritten = written;
            Bytes next(kGetBuffer);
            uint32_t nextWritten = 0;
            voice.Get(next.data(), 2 + 1275, &nextWritten);
            next.resize(nextWritten);
            recording.firstNextFrame = nextWritten >= 2 ? 2u + (next[0] | uint32_t(next[1]) << 8) : 0u;
            recording.gets.push_back(std::move(buffer));
            const auto more = FrameLengths(next);
            recording.frames += more ? uint32_t(more->size()) : 0;
            recording.gets.push_back(std::move(next));
            return true;
        }
        recording.gets.push_back(std::move(buffer));
        return true;
    }
    // Decompresses a talker's GetVoice outputs one by one (as packets) with `into`.
    static std::vector<int16_t> Decompress(Online::Voice& into, uint64_t talker, const Bytes& packet)
    {
        std::vector<int16_t> pcm(22050 / 2);
        uint32_t written = 0;
        EXPECT_EQ(into.Decompress(talker, packet.data(), uint32_t(packet.size()), pcm.data(), 22050, &written, kPlayRate),
                  VoiceResult::OK);
        pcm.resize(written / 2);
        return pcm;
    }
    static void Append(std::vector<int16_t>& to, const std::vector<int16_t>& more)
    {
        to.insert(to.end(), more.begin(), more.end());
    }
    // The tone's part of decompressed voice: its length, past the codec's first 20 ms.
    static std::vector<float> TonePart(const std::vector<int16_t>& pcm)
    {
        const std::size_t start = kPlayRate / 50;
        return TestSupport::Scaled(pcm, start, std::size_t(kToneSeconds * kPlayRate) - start);
    }

    static inline std::vector<Recording> recordings_;
};

TEST_F(VoiceCapture, GetVoiceGivesWholeFramesThatFitAndTheirLengthsAddUp)
{
    const Recording& recording = recordings_[0];
    ASSERT_GE(recording.gets.size(), 2u);
    EXPECT_EQ(recording.tinyBuffer, VoiceResult::BufferTooSmall);
    EXPECT_EQ(recording.tinyWritten, 0u);
    // The first get filled the buffer as far as whole frames go: the next frame would not fit.
    EXPECT_LE(recording.firstWritten, kGetBuffer);
    EXPECT_GT(recording.firstWritten + recording.firstNextFrame, kGetBuffer);
    EXPECT_EQ(recording.gets[0].size(), recording.firstWritten);
    for (const Bytes& get : recording.gets) {
        const auto lengths = FrameLengths(get);
        ASSERT_TRUE(lengths.has_value());
        uint32_t sum = 0;
        for (uint32_t length : *lengths)
            sum += 2 + length;
        EXPECT_EQ(sum, get.size());
    }
    EXPECT_EQ(recording.afterDrain, VoiceResult::NotRecording) << "after the stop, once all is handed out";
}

TEST_F(VoiceCapture, DecompressedToneKeepsItsRateLevelAndPitch)
{
    const Recording& recording = recordings_[0];
    Online::Voice listener;
    std::vector<int16_t> pcm;
    for (const Bytes& get : recording.gets)
        Append(pcm, Decompress(listener, kTalkerA, get));
    const double expected = double(recording.frames) * kFrameSamples * kPlayRate / kCaptureRate;
    EXPECT_NEAR(double(pcm.size()), expected, kPlayRate / 50.0) << recording.frames << " frames";
    const std::vector<float> tone = TonePart(pcm);
    const double toneRms = kAmplitude / std::sqrt(2.0);
    EXPECT_NEAR(TestSupport::Rms(tone), toneRms, 0.05 * toneRms);
    EXPECT_GE(TestSupport::ToneStrength(tone, 440.0, kPlayRate),
              10.0 * TestSupport::ToneStrength(tone, 880.0, kPlayRate));
}

TEST_F(VoiceCapture, TwoTalkersInterleavedEachDecodeClean)
{
    Online::Voice listener;
    std::vector<int16_t> a, b;
    const std::size_t packets = std::max(recordings_[0].gets.size(), recordings_[1].gets.size());
    for (std::size_t i = 0; i < packets; ++i) {
        if (i < recordings_[0].gets.size())
            Append(a, Decompress(listener, kTalkerA, recordings_[0].gets[i]));
        if (i < recordings_[1].gets.size())
            Append(b, Decompress(listener, kTalkerB, recordings_[1].gets[i]));
    }
    EXPECT_EQ(listener.DecoderCount(), 2u);
    const double toneRms = kAmplitude / std::sqrt(2.0);
    for (auto [pcm, hz, other] : {std::tuple{&a, 440.0, 660.0}, std::tuple{&b, 660.0, 440.0}}) {
        const std::vector<float> tone = TonePart(*pcm);
        EXPECT_NEAR(TestSupport::Rms(tone), toneRms, 0.05 * toneRms) << hz;
        EXPECT_GE(TestSupport::ToneStrength(tone, hz, kPlayRate), 10.0 * TestSupport::ToneStrength(tone, other, kPlayRate))
            << hz;
    }
    listener.ReleaseDecoders();
    EXPECT_EQ(listener.DecoderCount(), 0u);
}

TEST_F(VoiceCapture, CorruptDataAndSmallBuffersWriteNothing)
{
    const Bytes& good = recordings_[0].gets[0];
    const auto lengths = FrameLengths(good);
    ASSERT_TRUE(lengths && lengths->size() >= 2);
    const std::size_t last = good.size() - 2 - lengths->back();
    struct Case {
        const char* what;
        Bytes data;
        uint32_t destinationBytes;
        VoiceResult expected;
    };
    auto withLength = [&](std::size_t at, uint32_t length) {
        Bytes bytes = good;
        bytes[at] = uint8_t(length);
        bytes[at + 1] = uint8_t(length >> 8);
        return bytes;
    };
    Bytes trailing = good;
    trailing.push_back(3);
    const Case cases[] = {
        {"the first frame's length past the data", withLength(0, uint32_t(good.size())), 22050,
         VoiceResult::DataCorrupted},
        {"the last frame's length one past the data", withLength(last, lengths->back() + 1), 22050,
         VoiceResult::DataCorrupted},
        {"a lone byte after the last frame", trailing, 22050, VoiceResult::DataCorrupted},
        {"room for one sample", good, 2, VoiceResult::BufferTooSmall},
        {"the intact data", good, 22050, VoiceResult::OK},
    };
    for (const Case& c : cases) {
        Online::Voice listener;
        std::vector<uint8_t> destination(22050, 0x5A);
        uint32_t written = 7;
        EXPECT_EQ(listener.Decompress(kTalkerA, c.data.data(), uint32_t(c.data.size()), destination.data(),
                                      c.destinationBytes, &written, kPlayRate),
                  c.expected)
            << c.what;
        if (c.expected == VoiceResult::OK) {
            EXPECT_GT(written, 0u);
            continue;
        }
        EXPECT_EQ(written, 0u) << c.what;
        EXPECT_EQ(std::count(destination.begin(), destination.end(), 0x5A), 22050) << c.what;
    }
}

TEST(Voice, WithoutRecordingNothingIsAvailable)
{
    Online::Voice voice;
    uint32_t bytes = 5;
    EXPECT_EQ(voice.GetAvailable(&bytes), VoiceResult::NotRecording);
    EXPECT_EQ(bytes, 0u);
    uint8_t buffer[64];
    uint32_t written = 5;
    EXPECT_EQ(voice.Get(buffer, sizeof buffer, &written), VoiceResult::NotRecording);
    EXPECT_EQ(written, 0u);
}

TEST(Voice, NoCaptureDeviceWarnsOnceAndRecordingStaysOff)
{
    std::filesystem::remove(Capture().Path());
    TestSupport::LogCapture log;
    Online::Voice voice;
    voice.StartRecording();
    voice.StartRecording();
    EXPECT_FALSE(voice.IsRecording());
    uint32_t bytes = 0;
    EXPECT_EQ(voice.GetAvailable(&bytes), VoiceResult::NotRecording);
    int warnings = 0;
    for (const std::string& line : log.Lines())
        warnings += line.find("Warning: Voice: no capture device (") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

} // namespace
