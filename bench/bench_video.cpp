// Video and content-check costs in CPU time: (a) VideoPlayer::Update over a 640 x 360 MPEG-4 video of
// 250 frames, each call due one frame later, against a plain FFmpeg loop that reads, decodes and
// converts the same frames into the same buffer (goal 1.2 or less); (b) the content check's sampled
// digest of a 64 MiB file against a plain read of it in 64 KiB blocks (goal 1.5 or less). Each side
// is timed a few times and the best kept. Prints both ratios, the digest's last; exits 1 above
// either goal.
#include "game/screens/VideoPlayer.h"
#include "game/session/ContentCheck.h"

#include "BenchFolder.h"
#include "RatioGoal.h"
#include "VideoWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrames = 250;
constexpr int kFps = 25;
constexpr std::size_t kDigestFileBytes = 64u << 20;
const int kRounds = BenchShort::Count(3, 1);

double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The best CPU time of a few runs of `work`.
double Best(const std::function<void()>& work)
{
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const double start = CpuSeconds();
        work();
        best = std::min(best, CpuSeconds() - start);
    }
    return best;
}

uint64_t g_now = 0;

uint64_t Clock()
{
    return g_now;
}

// The player, one Update per frame time.
int PlayerFrames(const std::string& path, std::vector<uint8_t>& pixels)
{
    Tessaly::VideoPlayer player;
    g_now = 0;
    if (!player.Open(path, nullptr))
        return 0;
    const uint64_t frameMs = player.GetPlayTimeMs() / player.GetFrameCount();
    int drawn = 0;
    while (!player.Update(pixels.data())) {
        ++drawn;
        g_now += frameMs;
    }
    return drawn;
}

// Plain FFmpeg: read, decode and convert every frame into the same buffer.
int PlainFrames(const std::string& path, std::vector<uint8_t>& pixels)
{
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0)
        return 0;
    avformat_find_stream_info(input, nullptr);
    const int stream = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(input->streams[stream]->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, input->streams[stream]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    int drawn = 0;
    const auto drain = [&] {
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), kWidth,
                                          kHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr,
                                          nullptr);
            uint8_t* planes[1] = {pixels.data()};
            const int strides[1] = {kWidth * 4};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
            ++drawn;
        }
    };
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0)
            drain();
        av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    drain();
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return drawn;
}

uint64_t PlainRead(const std::string& path)
{
    std::vector<uint8_t> block(ContentCheck::kReadBlock);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    uint64_t sum = 0;
    ssize_t got = 0;
    while (fd >= 0 && (got = read(fd, block.data(), block.size())) > 0)
        sum += block[0];
    if (fd >= 0)
        close(fd);
    return sum;
}

// The digest's file: kDigestFileBytes of a repeated pseudo-random block; false when it cannot be
// written whole.
bool WriteDigestFile(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = char(i * 2654435761u >> 13);
    for (std::size_t written = 0; written < kDigestFileBytes; written += block.size())
        out.write(block.data(), std::streamsize(block.size()));
    out.close();
    return bool(out);
}

} // namespace

int main()
{
    const std::string folder = MakeBenchFolder("tessaly-bench-video-");
    if (folder.empty()) {
        std::printf("no folder for the video and the digest's file: nothing measured\n");
        return 1;
    }
    const std::string video = folder + "/pattern.avi";
    VideoTool::PatternVideo pattern;
    pattern.codec = "mpeg4";
    pattern.width = kWidth;
    pattern.height = kHeight;
    pattern.frames = kFrames;
    pattern.fps = kFps;
    std::string error;
    if (!VideoTool::WritePattern(video, pattern, error)) {
        std::printf("the pattern video could not be written (%s): nothing measured\n", error.c_str());
        RemoveBenchFolder(folder);
        return 1;
    }
    const std::string digestFile = folder + "/data.pak";
    if (!WriteDigestFile(digestFile)) {
        std::printf("the digest's file %s could not be written: nothing measured\n", digestFile.c_str());
        RemoveBenchFolder(folder);
        return 1;
    }

    Tessaly::VideoPlayer::SetClock(Clock);
    std::vector<uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
    int playerDrawn = 0;
    int plainDrawn = 0;
    const double player = Best([&] { playerDrawn = PlayerFrames(video, pixels); });
    const double plain = Best([&] { plainDrawn = PlainFrames(video, pixels); });
    std::printf("video: player %.3f s for %d frames, plain loop %.3f s for %d frames\n", player, playerDrawn, plain,
                plainDrawn);
    uint64_t sink = 0;
    const double digest = Best([&] { sink += ContentCheck::SampledDigest(digestFile.c_str()).has_value(); });
    const double read = Best([&] { sink += PlainRead(digestFile); });
    std::printf("content digest: %.3f s, plain read %.3f s (%llu)\n", digest, read, static_cast<unsigned long long>(sink));
    RemoveBenchFolder(folder);
    if (playerDrawn != kFrames || plainDrawn != kFrames)
        std::printf("frames drawn: player %d, plain loop %d, of %d\n", playerDrawn, plainDrawn, kFrames);
    const int videoStatus = ReportRatioGoal("(a) player update / plain FFmpeg loop", player / plain, 1.2);
    const int digestStatus = ReportRatioGoal("(b) sampled digest / plain read", digest / read, 1.5);
    return videoStatus | digestStatus | (playerDrawn != kFrames || plainDrawn != kFrames);
}
