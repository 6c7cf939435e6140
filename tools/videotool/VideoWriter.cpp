/*
 * Renders computed pictures, optionally with a sine tone, into an AVI file through FFmpeg. The two
 * public writers describe their output as a Video, whose pixel function gives the colour for a
 * frame and position, and hand it to AviWriter. That class opens encoders, streams and file in a
 * fixed order, alternates one picture with the sound due by its end, then flushes the encoders and
 * writes the trailer. The colour functions depend on their arguments alone, so an expected pixel
 * can be computed again without the file.
 */
#include "VideoWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace VideoTool {

namespace {

// 50 frames at 25 per second last two seconds, and 22050 / 25 gives 882 whole samples per frame.
constexpr int kIntroWidth = 160;
constexpr int kIntroHeight = 90;
constexpr int kIntroFrames = 50;
constexpr int kIntroFps = 25;
constexpr int kIntroSoundRate = 22050;
constexpr double kToneFrequency = 440.0;
constexpr double kToneAmplitude = 0.5;

using PixelFunction = std::function<Colour(int frame, int x, int y)>;

// A request for one file. WriteIntro and WritePattern fill the fields by position, so their order
// matters. A sound rate of 0 means no sound stream.
struct Video {
    std::string codec;
    int width = 0;
    int height = 0;
    int frames = 0;
    int fps = 0;
    int soundRate = 0;
    PixelFunction pixel;
};

std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Doubles as the list of accepted codecs: a name without an entry gives AV_PIX_FMT_NONE, which
// Open rejects. ffv1 and rawvideo keep RGB samples, while mpeg4 takes planar 4:2:0, which halves
// the colour resolution in both directions.
AVPixelFormat EncoderFormat(const std::string& codec)
{
    if (codec == "ffv1")
        return AV_PIX_FMT_BGR0;
    if (codec == "mpeg4")
        return AV_PIX_FMT_YUV420P;
    if (codec == "rawvideo")
        return AV_PIX_FMT_BGR24;
    return AV_PIX_FMT_NONE;
}

// One output file with a video encoder and, when asked, a PCM sound encoder; everything it opened
// is released by the destructor.
class AviWriter {
public:
    ~AviWriter()
    {
        // The FFmpeg free calls accept null, so this also works after Open stopped halfway. The
        // file is closed before the format context that holds its handle; freeing that context
        // frees the streams too.
        avcodec_free_context(&video_);
        avcodec_free_context(&audio_);
        av_frame_free(&frame_);
        av_frame_free(&sound_);
        av_packet_free(&packet_);
        sws_freeContext(scaler_);
        if (output_ && output_->pb)
            avio_closep(&output_->pb);
        avformat_free_context(output_);
    }

    bool Write(const std::string& path, const Video& video, std::string& error)
    {
        request_ = video;
        if (!Open(path, error))
            return false;
        int64_t samplesWritten = 0;
        for (int i = 0; i < video.frames; ++i) {
            if (!WriteFrame(i, error))
                return false;
            if (audio_) {
                // Taken from the running total, so rounding does not add up: 22050 Hz at 24 frames
                // a second makes 918 samples due after the first frame and 1837 after the second,
                // so the second chunk has 919.
                const int64_t due = int64_t(i + 1) * video.soundRate / video.fps;
                if (!WriteSound(samplesWritten, int(due - samplesWritten), error))
                    return false;
                samplesWritten = due;
            }
        }
        // Packets still held by the encoders must reach the file before the trailer completes it.
        if (!Encode(video_, videoStream_, nullptr, error) || (audio_ && !Encode(audio_, audioStream_, nullptr, error)))
            return false;
        const int result = av_write_trailer(output_);
        if (result < 0)
            error = "cannot finish " + path + ": " + ErrorText(result);
        return result >= 0;
    }

private:
    bool Open(const std::string& path, std::string& error)
    {
        const Video& video = request_;
        const AVPixelFormat format = EncoderFormat(video.codec);
        const AVCodec* codec = avcodec_find_encoder_by_name(video.codec.c_str());
        if (format == AV_PIX_FMT_NONE || !codec) {
            error = "unknown video codec " + video.codec;
            return false;
        }
        if (video.width <= 0 || video.height <= 0 || video.frames < 0 || video.fps <= 0 || video.soundRate < 0) {
            error = "bad video size, frame count, rate or sound rate";
            return false;
        }
        int result = avformat_alloc_output_context2(&output_, nullptr, "avi", path.c_str());
        if (result < 0)
            return Fail("cannot make the AVI output", result, error);
        video_ = avcodec_alloc_context3(codec);
        video_->width = video.width;
        video_->height = video.height;
        video_->pix_fmt = format;
        video_->time_base = AVRational{1, video.fps};
        video_->framerate = AVRational{video.fps, 1};
        video_->gop_size = 12;
        video_->max_b_frames = 0;
        if (video.codec == "mpeg4") {
            // A fine fixed quantiser: the decoded colours stay within a few steps of the source.
            video_->flags |= AV_CODEC_FLAG_QSCALE;
            // FF_QP2LAMBDA times 1 asks for quantiser 1, and qmin drops with it because the
            // libavcodec default is 2.
            video_->global_quality = FF_QP2LAMBDA;
            video_->qmin = 1;
        }
        if (output_->oformat->flags & AVFMT_GLOBALHEADER)
            video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // The flags must be set before this call, and the stream parameters copied after it, since
        // opening the encoder can produce extra data the stream needs.
        if ((result = avcodec_open2(video_, codec, nullptr)) < 0)
            return Fail("cannot open the " + video.codec + " encoder", result, error);
        videoStream_ = avformat_new_stream(output_, nullptr);
        videoStream_->time_base = video_->time_base;
        avcodec_parameters_from_context(videoStream_->codecpar, video_);
        if (video.soundRate > 0 && !OpenSound(error))
            return false;
        // The streams have to exist by now, because the header written next describes them.
        if ((result = avio_open(&output_->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
            return Fail("cannot create " + path, result, error);
        if ((result = avformat_write_header(output_, nullptr)) < 0)
            return Fail("cannot write the header of " + path, result, error);
        frame_ = av_frame_alloc();
        frame_->format = format;
        frame_->width = video.width;
        frame_->height = video.height;
        packet_ = av_packet_alloc();
        // Source and target sizes are equal, so the scaler only converts the pixel format.
        scaler_ = sws_getContext(video.width, video.height, AV_PIX_FMT_BGR24, video.width, video.height, format,
                                 SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
        if ((result = av_frame_get_buffer(frame_, 0)) < 0 || !scaler_)
            return Fail("cannot make a frame", result < 0 ? result : AVERROR(ENOMEM), error);
        source_.resize(std::size_t(video.width) * std::size_t(video.height) * 3);
        return true;
    }

    bool OpenSound(std::string& error)
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        audio_ = avcodec_alloc_context3(codec);
        audio_->sample_fmt = AV_SAMPLE_FMT_S16;
        audio_->sample_rate = request_.soundRate;
        // One tick per sample, so WriteSound can use a sample index as the timestamp.
        audio_->time_base = AVRational{1, request_.soundRate};
        av_channel_layout_default(&audio_->ch_layout, 1);
        int result = avcodec_open2(audio_, codec, nullptr);
        if (result < 0)
            return Fail("cannot open the PCM encoder", result, error);
        audioStream_ = avformat_new_stream(output_, nullptr);
        audioStream_->time_base = audio_->time_base;
        avcodec_parameters_from_context(audioStream_->codecpar, audio_);
        sound_ = av_frame_alloc();
        return true;
    }

    bool WriteFrame(int index, std::string& error)
    {
        const Video& video = request_;
        for (int y = 0; y < video.height; ++y)
            for (int x = 0; x < video.width; ++x) {
                const Colour colour = video.pixel(index, x, y);
                uint8_t* pixel = &source_[(std::size_t(y) * std::size_t(video.width) + std::size_t(x)) * 3];
                pixel[0] = colour.blue;
                pixel[1] = colour.green;
                pixel[2] = colour.red;
            }
        // The encoder may still hold the previous picture's buffer; this gives the frame a buffer
        // of its own before it is overwritten.
        int result = av_frame_make_writable(frame_);
        if (result < 0)
            return Fail("cannot write a frame", result, error);
        const uint8_t* planes[1] = {source_.data()};
        const int strides[1] = {video.width * 3};
        sws_scale(scaler_, planes, strides, 0, video.height, frame_->data, frame_->linesize);
        frame_->pts = index;
        return Encode(video_, videoStream_, frame_, error);
    }

    bool WriteSound(int64_t first, int count, std::string& error)
    {
        // With a sound rate below the frame rate some frames bring no new sample: 10 Hz at 25 fps
        // has 0 due after the first.
        if (count <= 0)
            return true;
        // Chunk lengths can vary, so the old buffer is dropped and a fitting one allocated.
        av_frame_unref(sound_);
        sound_->format = AV_SAMPLE_FMT_S16;
        sound_->sample_rate = audio_->sample_rate;
        sound_->nb_samples = count;
        av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout);
        int result = av_frame_get_buffer(sound_, 0);
        if (result < 0)
            return Fail("cannot make a sound frame", result, error);
        auto* samples = reinterpret_cast<int16_t*>(sound_->data[0]);
        for (int i = 0; i < count; ++i) {
            // Time runs from the start of the file, not of the chunk, so the sine has no jumps
            // between chunks.
            const double t = double(first + i) / audio_->sample_rate;
            samples[i] = int16_t(std::lround(32767.0 * kToneAmplitude * std::sin(2.0 * M_PI * kToneFrequency * t)));
        }
        sound_->pts = first;
        return Encode(audio_, audioStream_, sound_, error);
    }

    // Sends the frame (null flushes) and writes every packet the encoder gives back.
    bool Encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame, std::string& error)
    {
        // Earlier calls drained the encoder until it asked for input, so it can take the next
        // frame. After a null frame it takes no more.
        int result = avcodec_send_frame(encoder, frame);
        if (result < 0)
            return Fail("cannot encode", result, error);
        while ((result = avcodec_receive_packet(encoder, packet_)) >= 0) {
            // avformat_write_header may have changed the stream's time base, so timestamps are
            // converted from the encoder's.
            av_packet_rescale_ts(packet_, encoder->time_base, stream->time_base);
            packet_->stream_index = stream->index;
            // Takes over the packet's data and leaves packet_ blank for the next round.
            if ((result = av_interleaved_write_frame(output_, packet_)) < 0)
                return Fail("cannot write a packet", result, error);
        }
        // EAGAIN means more input is needed and EOF that flushing is done; both are success.
        return result == AVERROR(EAGAIN) || result == AVERROR_EOF || Fail("cannot encode", result, error);
    }

    static bool Fail(const std::string& what, int code, std::string& error)
    {
        error = what + ": " + ErrorText(code);
        return false;
    }

    Video request_;
    AVFormatContext* output_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* sound_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    std::vector<uint8_t> source_;
};

bool WriteVideo(const std::string& path, const Video& video, std::string& error)
{
    AviWriter writer;
    return writer.Write(path, video, error);
}

} // namespace

Colour IntroColour(int frame)
{
    // Frames 0 to 50 stay within a byte: frame 0 gives 0, 250, 128 and frame 49 gives 245, 5, 128.
    return Colour{uint8_t(5 * frame), uint8_t(250 - 5 * frame), 128};
}

bool WriteIntro(const std::string& path, std::string& error)
{
    Video video{"ffv1", kIntroWidth, kIntroHeight, kIntroFrames, kIntroFps, kIntroSoundRate,
                [](int frame, int, int) { return IntroColour(frame); }};
    return WriteVideo(path, video, error);
}

int PatternBandRows(int height)
{
    // An eighth of the height, rounded down but at least one row: 90 gives 11, 5 gives 1.
    return height / 8 > 0 ? height / 8 : 1;
}

Colour BandColour(int frame)
{
    // Each component lies between 30 and 229 and differs from one frame to the next: frame 0 is
    // 30, 30, 30 and frame 1 is 67, 101, 43.
    return Colour{uint8_t(30 + frame * 37 % 200), uint8_t(30 + frame * 71 % 200), uint8_t(30 + frame * 13 % 200)};
}

Colour PatternColour(int x, int y)
{
    // Red rises and falls along a row and green down the picture, in gentle slopes that lossy
    // codecs keep: a sheared row or a flipped picture shows.
    const auto ramp = [](int at) {
        // A triangle wave with period 512: 0 gives 40, 255 and 256 both give 199, 511 gives 40
        // again.
        const int t = at % 512;
        return uint8_t(40 + (t < 256 ? t : 511 - t) * 160 / 256);
    };
    return Colour{ramp(x), ramp(y + 64), 90};
}

Colour PatternPixel(int frame, int x, int y, int height)
{
    return y < PatternBandRows(height) ? BandColour(frame) : PatternColour(x, y);
}

bool WritePattern(const std::string& path, const PatternVideo& pattern, std::string& error)
{
    const int height = pattern.height;
    // The height is captured by value, as the pixel function receives the frame and position
    // alone.
    Video video{pattern.codec, pattern.width, pattern.height, pattern.frames, pattern.fps, pattern.soundRate,
                [height](int frame, int x, int y) { return PatternPixel(frame, x, y, height); }};
    return WriteVideo(path, video, error);
}

} // namespace VideoTool
