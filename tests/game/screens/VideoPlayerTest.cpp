// The intro video's player over test videos that videotool's library writes into a temporary
// folder: the frame due at a test clock's times, the pixels of each codec, the refused files, a
// truncated file, and the sound on OpenAL Soft's wave writer.
#include "AudioTestSupport.h"
#include "VideoWriter.h"

#include "engine/audio/paudio/DeviceAL.h"
#include "game/screens/VideoPlayer.h"
#include "platform/Thread.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using Tessaly::VideoPlayer;

namespace {

uint64_t g_now = 0;

uint64_t TestClock()
{
    return g_now;
}

class VideoPlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/tessaly-video-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        g_now = 1000;
        VideoPlayer::SetClock(TestClock);
    }
    void TearDown() override
    {
        player.Close();
        VideoPlayer::SetClock(nullptr);
        std::filesystem::remove_all(folder);
    }
    std::string WritePattern(const VideoTool::PatternVideo& video, const char* name = "pattern.avi")
    {
        const std::string path = folder + "/" + name;
        std::string error;
        EXPECT_TRUE(VideoTool::WritePattern(path, video, error)) << error;
        return path;
    }
    // Opens silent and makes the frame buffer of the video's size.
    bool Open(const std::string& path)
    {
        g_now = 1000;
        if (!player.Open(path, nullptr))
            return false;
        pixels.assign(std::size_t(player.GetWidth()) * player.GetHeight() * 4, 0);
        return true;
    }
    bool UpdateAt(uint64_t ms)
    {
        g_now = 1000 + ms;
        return player.Update(pixels.data());
    }
    // The pixel at (x, y) of the frame buffer as red, green, blue; its alpha must be 255.
    VideoTool::Colour Pixel(int x, int y) const
    {
        const uint8_t* p = &pixels[(std::size_t(y) * player.GetWidth() + std::size_t(x)) * 4];
        EXPECT_EQ(p[3], 255) << x << "," << y;
        return VideoTool::Colour{p[2], p[1], p[0]};
    }

    std::string folder;
    VideoPlayer player;
    std::vector<uint8_t> pixels;
};

bool Near(const VideoTool::Colour& a, const VideoTool::Colour& b, int tolerance)
{
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

std::string Text(const VideoTool::Colour& c)
{
    return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + ")";
}

TEST_F(VideoPlayerTest, DrawsTheFrameDueAndEndsAtThePlayTime)
{
    VideoTool::PatternVideo video;
    video.width = 32;
    video.height = 16;
    video.frames = 100;
    video.fps = 25;
    ASSERT_TRUE(Open(WritePattern(video)));
    EXPECT_EQ(player.GetFrameCount(), 100u);
    EXPECT_EQ(player.GetPlayTimeMs(), 4000u);
    const struct {
        uint64_t ms;
        int frame;
    } cases[] = {{0, 0}, {130, 3}, {135, 3}, {900, 22}, {3990, 99}};
    for (const auto& c : cases) {
        EXPECT_FALSE(UpdateAt(c.ms)) << c.ms;
        EXPECT_EQ(player.GetDrawnFrame(), c.frame) << c.ms;
        EXPECT_TRUE(Near(Pixel(16, 0), VideoTool::BandColour(c.frame), 0)) << c.ms << " " << Text(Pixel(16, 0));
    }
    EXPECT_TRUE(UpdateAt(4000));
    EXPECT_FALSE(player.IsOpen());
}

TEST_F(VideoPlayerTest, EachCodecGivesTheFramePixelsTopRowFirst)
{
    // The band's flat colour within `band` steps; the pattern of x and y within `pattern` steps (MPEG-4's
    // 4:2:0 colour and its blocks blur the slopes a little, a sheared or flipped picture far more).
    const struct {
        const char* codec;
        int width;
        int height;
        int band;
        int pattern;
    } cases[] = {{"ffv1", 40, 24, 0, 0}, {"mpeg4", 64, 128, 3, 8}, {"rawvideo", 30, 20, 0, 0}};
    for (const auto& c : cases) {
        VideoTool::PatternVideo video;
        video.codec = c.codec;
        video.width = c.width;
        video.height = c.height;
        video.frames = 10;
        ASSERT_TRUE(Open(WritePattern(video))) << c.codec;
        ASSERT_EQ(player.GetWidth(), uint32_t(c.width));
        ASSERT_FALSE(UpdateAt(5 * 40)) << c.codec;
        ASSERT_EQ(player.GetDrawnFrame(), 5) << c.codec;
        // A lossy codec blurs the band's edge: the rows of the block around it are left out there.
        const int band = VideoTool::PatternBandRows(c.height);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                if (c.pattern > 0 && std::abs(y - band) <= 8)
                    continue;
                const VideoTool::Colour expected = VideoTool::PatternPixel(5, x, y, c.height);
                if (!Near(Pixel(x, y), expected, y < band ? c.band : c.pattern) && ++wrong <= 3)
                    ADD_FAILURE() << c.codec << " at " << x << "," << y << ": " << Text(Pixel(x, y)) << " not "
                                  << Text(expected);
            }
        EXPECT_EQ(wrong, 0) << c.codec;
        player.Close();
    }
}

TEST_F(VideoPlayerTest, RawRowsArePaddedInTheFile)
{
    // 30 pixels of 3 bytes are 90 bytes, kept in the file as rows of 92.
    VideoTool::PatternVideo video;
    video.codec = "rawvideo";
    video.width = 30;
    video.height = 20;
    video.frames = 2;
    const std::string path = WritePattern(video);
    AVFormatContext* input = nullptr;
    ASSERT_EQ(avformat_open_input(&input, path.c_str(), nullptr, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    ASSERT_EQ(av_read_frame(input, packet), 0);
    EXPECT_EQ(packet->size, 92 * 20);
    av_packet_free(&packet);
    avformat_close_input(&input);
}

TEST_F(VideoPlayerTest, UnplayableFilesAreRefusedWithTheirLines)
{
    const std::string text = folder + "/notes.avi";
    std::ofstream(text) << "This is a text file, not a video.\n";
    VideoTool::PatternVideo empty;
    empty.frames = 0;
    const std::string noFrames = WritePattern(empty, "empty.avi");
    const struct {
        std::string path;
        const char* line;
    } cases[] = {{folder + "/missing.avi", "VideoPlayeR: AVIERR_FILEOPEN\n"},
                 {text, "VideoPlayeR: BAD AVIERR_BADFORMAT\n"},
                 {noFrames, "VideoPlayeR: BAD AVIERR_BADFORMAT\n"}};
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(player.Open(c.path, nullptr)) << c.path;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.path;
        EXPECT_FALSE(player.IsOpen());
    }
}

TEST_F(VideoPlayerTest, TruncatedFilePlaysWhatItHasAndEnds)
{
    VideoTool::PatternVideo video;
    video.width = 48;
    video.height = 32;
    video.frames = 50;
    const std::string path = WritePattern(video);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) * 3 / 5);
    ASSERT_TRUE(Open(path));
    int64_t last = -1;
    uint64_t ms = 0;
    for (; ms <= 2000 && !UpdateAt(ms); ms += 40)
        last = player.GetDrawnFrame();
    EXPECT_EQ(ms, 2000u);
    EXPECT_GT(last, 10);
    EXPECT_FALSE(player.IsOpen());
}

TEST_F(VideoPlayerTest, WithoutADeviceNoVoiceOpens)
{
    std::string error;
    ASSERT_TRUE(VideoTool::WriteIntro(folder + "/intro.avi", error)) << error;
    ASSERT_TRUE(Open(folder + "/intro.avi"));
    EXPECT_EQ(player.GetSoundRate(), 22050u);
    EXPECT_FALSE(player.HasSoundVoice());
    EXPECT_FALSE(UpdateAt(0));
    EXPECT_EQ(player.GetQueuedBuffers(), 0u);
}

// The mix file's length in milliseconds of 44100 Hz stereo 16-bit sound: the clock of the sound test.
std::string g_mixPath;

uint64_t MixedClock()
{
    std::error_code ignored;
    const std::uintmax_t size = std::filesystem::file_size(g_mixPath, ignored);
    return ignored ? 0 : uint64_t(size) * 1000 / (44100 * 4);
}

TEST_F(VideoPlayerTest, SoundPlaysForTheVideosLengthOneBufferAnUpdateAtMost)
{
    std::string error;
    const std::string path = folder + "/intro.avi";
    ASSERT_TRUE(VideoTool::WriteIntro(path, error)) << error;
    AudioTest::WaveOutput output;
    g_mixPath = output.MixPath();
    {
        PAudio::DeviceAL device;
        ASSERT_TRUE(device.Init(1u << 20, 8));
        // The video's time is the mixed time, so that the sound it queued has been heard when it ends.
        VideoPlayer::SetClock(MixedClock);
        ASSERT_TRUE(player.Open(path, &device));
        EXPECT_TRUE(player.HasSoundVoice());
        pixels.assign(std::size_t(player.GetWidth()) * player.GetHeight() * 4, 0);
        uint32_t queued = 0;
        while (!player.Update(pixels.data())) {
            platform::SwitchToOtherThread();
            EXPECT_LE(player.GetQueuedBuffers(), queued + 1);
            queued = player.GetQueuedBuffers();
        }
        EXPECT_EQ(queued, 3u);
    }
    const SoundTool::Wave mix = output.ReadMix();
    const std::vector<SoundTool::Run> runs = SoundTool::NonSilentRuns(mix);
    ASSERT_EQ(runs.size(), 1u) << SoundTool::LevelsReport(mix);
    EXPECT_NEAR(double(runs[0].frames) / mix.rate, 2.0, 0.15) << SoundTool::LevelsReport(mix);
}

} // namespace
